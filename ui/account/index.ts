export { type ChipView, chipView, readAccountState, signInAccount, signOutAccount } from './account';
