// An in-memory stand-in for the core's peer link, for tests: copies on one network offer and
// join by address, lines travel between them, and the events follow the core's rules (one
// connected per side, one disconnected when a current link ends). Events are delivered in order
// on later turns of the event loop, and the events a command causes arrive before its reply,
// which is the order that makes a session latch `peer:connected`.

import type { PeerLink, PeerLinkEvents } from '../link';
import type { HostOffer } from '../../host/commands';

const tick = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

export class MemoryNetwork {
  /** Every line sent by any copy, in the order sent. */
  readonly wire: string[] = [];
  readonly offers = new Map<string, MemoryCopy>();
  private nextPort = 47800;

  copy(): MemoryCopy {
    return new MemoryCopy(this);
  }

  port(): number {
    return this.nextPort++;
  }
}

export class MemoryCopy implements PeerLink {
  /** Every line this copy sent, in order. */
  readonly sent: string[] = [];
  /** Every command called, in order. */
  readonly commands: string[] = [];
  /** Rewrites an outgoing line before it travels (a peer that cheats); null drops it. */
  tamper: ((line: string) => string | null) | null = null;
  /** When set, `peer_send` fails with this text. */
  sendFailure: string | null = null;
  private readonly listeners = new Set<PeerLinkEvents>();
  private offerAddress: string | null = null;
  private peer: MemoryCopy | null = null;
  private delivery: Promise<void> = Promise.resolve();

  constructor(private readonly network: MemoryNetwork) {}

  listen(events: PeerLinkEvents): () => void {
    this.listeners.add(events);
    return () => this.listeners.delete(events);
  }

  async call(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.commands.push(command);
    const reply = this.run(command, args);
    // The reply comes after the events the command caused.
    await this.delivery;
    await tick();
    if (reply instanceof Error) throw reply.message;
    return reply;
  }

  /** Resolves once every event emitted so far has reached the listeners. */
  delivered(): Promise<void> {
    return this.delivery;
  }

  /** Delivers a line as if the other copy had sent it. */
  receive(line: string): void {
    this.emit('message', { line });
  }

  /**
   * Delivers many lines in one turn of the event loop, as a core whose queue filled faster than
   * the page read it would; resolves once they are all delivered.
   */
  flood(lines: readonly string[]): Promise<void> {
    this.delivery = this.delivery.then(async () => {
      await tick();
      for (const line of lines) {
        for (const listener of [...this.listeners]) listener.message({ line });
      }
    });
    return this.delivery;
  }

  /** The link ends from the other side or the network. */
  drop(reason: string): void {
    this.finish(reason);
  }

  private run(command: string, args: Record<string, unknown>): unknown {
    switch (command) {
      case 'peer_host': {
        this.disconnect('starting a new game');
        const port = this.network.port();
        this.offerAddress = `127.0.0.1:${port}`;
        this.network.offers.set(this.offerAddress, this);
        return { port, addresses: [this.offerAddress] } satisfies HostOffer;
      }
      case 'peer_join': {
        this.disconnect('joining another game');
        const address = String(args.address).trim();
        const host = this.network.offers.get(address);
        if (!host) return new Error(`Nothing is offering a match at ${address}.`);
        this.network.offers.delete(address);
        host.offerAddress = null;
        host.peer = this;
        this.peer = host;
        host.emit('connected', { address: '127.0.0.1:50000', hosting: true });
        this.emit('connected', { address, hosting: false });
        return null;
      }
      case 'peer_send': {
        const line = String(args.line);
        if (line.includes('\n')) return new Error('a message must not contain a newline; the link frames on one');
        if (this.offerAddress) return new Error('the other player has not connected yet');
        if (!this.peer) return new Error('there is no player connected');
        if (this.sendFailure) return new Error(this.sendFailure);
        this.sent.push(line);
        this.network.wire.push(line);
        const travelled = this.tamper ? this.tamper(line) : line;
        if (travelled !== null) this.peer.receive(travelled);
        return null;
      }
      case 'peer_disconnect':
        this.disconnect('you left the game');
        return null;
      default:
        return new Error(`unknown command ${command}`);
    }
  }

  private disconnect(reason: string): void {
    if (!this.offerAddress && !this.peer) return;
    this.finish(reason);
  }

  private finish(reason: string): void {
    if (this.offerAddress) this.network.offers.delete(this.offerAddress);
    this.offerAddress = null;
    const peer = this.peer;
    this.peer = null;
    this.emit('disconnected', { reason });
    if (peer) {
      peer.peer = null;
      peer.emit('disconnected', { reason: 'the other player closed the connection' });
    }
  }

  private emit(event: keyof PeerLinkEvents, payload: unknown): void {
    this.delivery = this.delivery.then(async () => {
      await tick();
      for (const listener of [...this.listeners]) listener[event](payload);
    });
  }
}
