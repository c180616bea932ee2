// The account commands as the interface calls them, and what the top bar's chip shows.

import { type AccountIdentity, accountCommands, runCommand } from '../host/commands';

export function readAccountState(): Promise<AccountIdentity | null> {
  return runCommand(accountCommands.accountState, {});
}

/** Resolves once the user has finished in the system browser (up to 300 s). */
export function signInAccount(): Promise<AccountIdentity> {
  return runCommand(accountCommands.accountSignIn, {});
}

export async function signOutAccount(): Promise<void> {
  await runCommand(accountCommands.accountSignOut, {});
}

export interface ChipView {
  text: string;
  title: string;
  signedIn: boolean;
}

export function chipView(account: AccountIdentity | null): ChipView {
  if (!account) return { text: 'Sign in', title: 'Sign in to sync matches and use cloud analysis', signedIn: false };
  return { text: account.name, title: `Signed in as ${account.name}`, signedIn: true };
}
