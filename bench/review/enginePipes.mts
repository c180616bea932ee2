/**
 * A pool of engine processes spoken to straight over their pipes, as the core speaks to them
 * but with nothing else around: the engine protocol's frames (`Content-Length` header, JSON-RPC
 * body) written to standard input and read from standard output, one answer matched to its
 * request by id. Requests are handed to the processes by the core's rule: one naming a key goes
 * to the process that took that key last; any other to the first idle process from the cursor
 * on, else to the one with the fewest requests waiting.
 */
import { type ChildProcess, spawn } from 'node:child_process';

/** The keys a pool remembers, as the core's pool does: the newest are kept. */
const KEYS_KEPT = 1024;

/** A request as a run sent it: with its key, and how many of the run's requests were out then, itself counted. */
export interface RecordedRequest {
  method: string;
  params: unknown;
  key: string | undefined;
  out: number;
}

interface Waiting {
  done: (result: unknown) => void;
  failed: (error: Error) => void;
}

/** One engine process: its pipes, the requests it owes and its frame reader. */
class PipedProcess {
  readonly waiting = new Map<number, Waiting>();
  #input: Buffer = Buffer.alloc(0);
  #ended: Error | null = null;

  constructor(readonly child: ChildProcess) {
    child.stdout!.on('data', (chunk: Buffer) => this.#read(chunk));
    child.once('exit', (code, signal) => this.#end(new Error(`the engine process ended (${signal ?? code})`)));
    child.stdin!.on('error', (error: Error) => this.#end(error));
  }

  send(id: number, method: string, params: unknown, waiting: Waiting): void {
    if (this.#ended) {
      waiting.failed(this.#ended);
      return;
    }
    this.waiting.set(id, waiting);
    const body = Buffer.from(JSON.stringify(params === undefined ? { id, jsonrpc: '2.0', method } : { id, jsonrpc: '2.0', method, params }));
    this.child.stdin!.write(Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]));
  }

  #read(chunk: Buffer): void {
    this.#input = this.#input.length === 0 ? chunk : Buffer.concat([this.#input, chunk]);
    for (;;) {
      const headerEnd = this.#input.indexOf('\r\n\r\n');
      if (headerEnd < 0) return;
      const length = /content-length:\s*(\d+)/i.exec(this.#input.subarray(0, headerEnd).toString('ascii'))?.[1];
      if (length === undefined) {
        this.#end(new Error('a frame without Content-Length'));
        return;
      }
      const start = headerEnd + 4;
      const end = start + Number(length);
      if (this.#input.length < end) return;
      const body = this.#input.subarray(start, end).toString('utf8');
      this.#input = this.#input.subarray(end);
      this.#answer(body);
    }
  }

  #answer(body: string): void {
    let message: { id?: unknown; result?: unknown; error?: { message?: unknown } };
    try {
      message = JSON.parse(body) as typeof message;
    } catch {
      return;
    }
    const waiting = typeof message.id === 'number' ? this.waiting.get(message.id) : undefined;
    if (waiting === undefined) return;
    this.waiting.delete(message.id as number);
    if (message.error !== undefined) waiting.failed(new Error(`engine error: ${String(message.error.message)}`));
    else waiting.done(message.result);
  }

  #end(error: Error): void {
    this.#ended ??= error;
    for (const waiting of this.waiting.values()) waiting.failed(error);
    this.waiting.clear();
  }
}

export class EnginePipes {
  readonly #processes: PipedProcess[];
  readonly #keyed = new Map<string, number>();
  #cursor = 0;
  #nextId = 1;

  /** Starts `count` processes of `command`, standard error passed through. */
  constructor(command: string, count: number, env: NodeJS.ProcessEnv) {
    this.#processes = Array.from({ length: count }, () => new PipedProcess(spawn(command, [], { env, stdio: ['pipe', 'pipe', 'inherit'] })));
  }

  /** The engine processes' ids. */
  pids(): number[] {
    return this.#processes.map((process) => process.child.pid!);
  }

  /** One request, answered with its result; an error answer or the process's end rejects it. */
  request(method: string, params?: unknown, sameProcessAs?: string): Promise<unknown> {
    const process = this.#processes[this.#choose(sameProcessAs)]!;
    const id = this.#nextId++;
    return new Promise((done, failed) => process.send(id, method, params, { done, failed }));
  }

  /** One request to each process at once: each answers once it has started. */
  async started(method: string): Promise<void> {
    await Promise.all(this.#processes.map((process) => new Promise((done, failed) => process.send(this.#nextId++, method, undefined, { done, failed }))));
  }

  /**
   * Ends the engines' input, so that each writes down its last request in its busy log and
   * exits; one still running a few seconds later is ended.
   */
  close(): void {
    for (const process of this.#processes) {
      process.child.stdin!.end();
      setTimeout(() => process.child.kill('SIGTERM'), 5000).unref();
    }
  }

  #choose(key: string | undefined): number {
    const known = key === undefined ? undefined : this.#keyed.get(key);
    const chosen = known ?? this.#leastWaiting();
    if (key !== undefined) {
      // Kept newest last, so that the oldest is the first to go.
      this.#keyed.delete(key);
      this.#keyed.set(key, chosen);
      if (this.#keyed.size > KEYS_KEPT) this.#keyed.delete(this.#keyed.keys().next().value!);
    }
    return chosen;
  }

  #leastWaiting(): number {
    const size = this.#processes.length;
    const waiting = (index: number) => this.#processes[index]!.waiting.size;
    let chosen = this.#cursor % size;
    for (let step = 1; step < size && waiting(chosen) > 0; step++) {
      const candidate = (this.#cursor + step) % size;
      if (waiting(candidate) < waiting(chosen)) chosen = candidate;
    }
    this.#cursor = chosen + 1;
    return chosen;
  }
}
