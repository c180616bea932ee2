// The account commands as the interface calls them, and what the top bar's chip shows.

import { callCommand } from '../host/transport';

/** Who is signed in, as the core tells it; `name` is never empty. */
export interface AccountIdentity {
  sub: string;
  name: string;
  email: string;
}

export function readAccountState(): Promise<AccountIdentity | null> {
  return callCommand<AccountIdentity | null>('account_state');
}

/** Resolves once the user has finished in the system browser (up to 300 s). */
export function signInAccount(): Promise<AccountIdentity> {
  return callCommand<AccountIdentity>('account_sign_in');
}

export async function signOutAccount(): Promise<void> {
  await callCommand('account_sign_out');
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
