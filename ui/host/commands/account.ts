// The account commands: who is signed in, signing in through the system browser, signing out.

import { type CoreCommand, type NoArgs, command } from './command';
import { type ReadValue, aText, noReply, nullOr, recordOf } from './reply';

const identity = recordOf({ sub: aText, name: aText, email: aText });

/** Who is signed in, as the core tells it; `name` is never empty. */
export type AccountIdentity = ReadValue<typeof identity>;

export const accountCommands = {
  accountState: command<NoArgs, AccountIdentity | null>('account_state', nullOr(identity)),
  /** Answers once the user has finished in the system browser (up to 300 s). */
  accountSignIn: command<NoArgs, AccountIdentity>('account_sign_in', identity),
  accountSignOut: command<NoArgs, null>('account_sign_out', noReply),
} satisfies Record<string, CoreCommand<never, unknown>>;
