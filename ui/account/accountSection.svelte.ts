// The Account section's state, owned by the Settings screen: made afresh each time the screen
// opens, it reads the account from the core and runs sign-in and sign-out, telling the frame
// (for the top bar's chip) after each change.

import { failureText } from '../host/format';
import { isHostShell } from '../host/transport';
import { uiLogger } from '../host/logger';
import { readAccountState, signInAccount, signOutAccount } from './account';
import type { AccountIdentity } from '../host/commands';

export interface AccountCommands {
  read: () => Promise<AccountIdentity | null>;
  signIn: () => Promise<AccountIdentity>;
  signOut: () => Promise<void>;
}

const CORE: AccountCommands = { read: readAccountState, signIn: signInAccount, signOut: signOutAccount };

export type AccountView = 'browser' | 'loading' | 'signed-in' | 'signed-out';

export class AccountSectionState {
  account = $state.raw<AccountIdentity | null>(null);
  loading = $state(true);
  error = $state('');
  signingIn = $state(false);
  signingOut = $state(false);
  readonly inHost = isHostShell();

  constructor(
    private readonly onAccountChanged: (account: AccountIdentity | null) => void = () => {},
    private readonly commands: AccountCommands = CORE,
  ) {}

  /** What the section shows: the first case that holds. */
  get view(): AccountView {
    if (!this.inHost) return 'browser';
    if (this.loading) return 'loading';
    return this.account ? 'signed-in' : 'signed-out';
  }

  /** The read when the Settings screen opens; outside the desktop host there is no core to ask. */
  async start(): Promise<void> {
    if (this.inHost) {
      this.loading = true;
      await this.attempt(async () => this.show(await this.commands.read()), 'reading the account state failed');
    }
    this.loading = false;
  }

  async signIn(): Promise<void> {
    if (this.signingIn) return;
    this.signingIn = true;
    await this.attempt(async () => this.show(await this.commands.signIn()), 'signing in failed');
    this.signingIn = false;
  }

  async signOut(): Promise<void> {
    if (this.signingOut) return;
    this.signingOut = true;
    // On failure the core is signed out all the same; the section shows the account until it reopens.
    await this.attempt(async () => {
      await this.commands.signOut();
      this.show(null);
    }, 'signing out failed');
    this.signingOut = false;
  }

  private show(account: AccountIdentity | null): void {
    this.account = account;
    this.onAccountChanged(account);
  }

  /** Runs one command's step; its failure becomes the error text and is logged. */
  private async attempt(step: () => Promise<void>, failure: string): Promise<void> {
    this.error = '';
    try {
      await step();
    } catch (error) {
      this.error = failureText(error);
      uiLogger.error(failure, error);
    }
  }
}
