import { mount } from 'svelte';
import '../assets/app.css';
import AppFrame from './AppFrame.svelte';
import { isHostShell } from '../host/transport';
import { hostLogSink, setHostLogSink } from '../host/logger';
import { answerWindowClose } from '../host/windowClose';

if (isHostShell()) {
  setHostLogSink(hostLogSink());
  answerWindowClose();
}
const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
mount(AppFrame, { target });
