// One entry of the command table: the core's command name, the arguments it takes and the
// reader of its reply. Every command the interface sends goes through `runCommand`.

import { type CoreCall, type CoreTextCall, callCommand, callCommandWithText } from '../transport';
import type { JsonText } from '../slices';
import { type Reader, ReplyShapeError } from './reply';

/** A command's arguments, keyed as the core reads them. */
export type CommandArgs = Record<string, unknown>;
export type NoArgs = Record<string, never>;

export interface CoreCommand<A extends CommandArgs, R> {
  readonly name: string;
  readonly read: Reader<R>;
  /** Never set: it carries the argument type so that `runCommand` checks what it is given. */
  readonly takes?: (args: A) => void;
}

export function command<A extends CommandArgs, R>(name: string, read: Reader<R>): CoreCommand<A, R> {
  return { name, read };
}

/** A reply the interface cannot read; its text names the command and what was wrong. */
export class CommandReplyError extends Error {
  override name = 'CommandReplyError';
  constructor(
    readonly command: string,
    problem: string,
  ) {
    super(`The core's reply to ${command} could not be read: ${problem}.`);
  }
}

/** The command's reply read by its reader; a reply of another shape is a CommandReplyError. */
export function readReply<R>(entry: CoreCommand<never, R>, reply: unknown): R {
  try {
    return entry.read(reply, '');
  } catch (error) {
    if (error instanceof ReplyShapeError) throw new CommandReplyError(entry.name, error.message);
    throw error;
  }
}

/**
 * Sends the command and answers its reply, read. A failure of the core rejects with the core's
 * text unchanged; `call` is the transport, which tests replace with a fake core.
 */
export async function runCommand<A extends CommandArgs, R>(entry: CoreCommand<A, R>, args: NoInfer<A>, call: CoreCall = callCommand): Promise<R> {
  return readReply(entry, await call(entry.name, args));
}

/**
 * `runCommand` with the arguments written as JSON text, in the pieces it was written in or
 * still being written, for a document too large to write in one go (it is written in slices
 * between frames).
 */
export async function runCommandWithText<A extends CommandArgs, R>(
  entry: CoreCommand<A, R>,
  argsJson: JsonText,
  call: CoreTextCall = callCommandWithText,
): Promise<R> {
  return readReply(entry, await call(entry.name, argsJson));
}
