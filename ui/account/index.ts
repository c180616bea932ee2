export { type AccountIdentity, type ChipView, chipView, readAccountState, signInAccount, signOutAccount } from './account';
