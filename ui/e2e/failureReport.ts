// A test of the real window that fails prints what its programs logged and showed: their
// folders are removed with the session, and a run elsewhere leaves nothing else to read.
import { beforeEach } from 'vitest';
import { runningSessionsReport } from './harness';

beforeEach(({ onTestFailed }) => {
  onTestFailed(async () => {
    const report = await runningSessionsReport();
    if (report !== '') console.error(report);
  });
});
