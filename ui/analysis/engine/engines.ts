// The interface's engine client: the engine list, the four engine methods with the parameters
// sent and the answer fields read, and the cache of engine descriptions. Every answer is read
// through the shape readers, so a field an engine got wrong arrives here as absent.

import { listen } from '../../host/bridge';
import { type EngineInfo, type EngineRequestArgs, engineCommands, runCommand } from '../../host/commands';
import { isHostShell } from '../../host/transport';
import { booleanOf, listOf, numberOf, objectOf, textOf, type JsonObject } from './shape';

export const EngineMethod = {
  Describe: 'describe',
  EvaluatePosition: 'evaluatePosition',
  EvaluateMoves: 'evaluateMoves',
  EvaluateCube: 'evaluateCube',
} as const;
export type EngineMethod = (typeof EngineMethod)[keyof typeof EngineMethod];

/** The core's word that a request waits on a process of an engine that has stopped answering. */
export const ENGINE_SILENT_EVENT = 'engine:silent';

/**
 * What the core tells of a silent engine process: the request went to another process of the
 * engine (`waitedSeconds` null), or there was none and it has waited that long for an answer.
 * Or, with `failing`, that the engine misbehaves so that its turns cannot be graded: the text
 * that says so, naming the engine.
 */
export interface SilentEngine {
  engineId: string;
  waitedSeconds: number | null;
  failing?: string;
}

/**
 * Calls `handler` each time the core tells of a request waiting on a process of an engine that
 * has stopped answering; returns the function that stops listening.
 */
export function listenSilentEngines(handler: (silent: SilentEngine) => void): () => void {
  if (!isHostShell()) return () => {};
  return listen<unknown>(ENGINE_SILENT_EVENT, (payload) => {
    const told = objectOf(payload);
    const engineId = textOf(told?.engineId);
    if (engineId === null) return;
    const failing = textOf(told?.failing);
    if (failing !== null) {
      handler({ engineId, waitedSeconds: null, failing });
      return;
    }
    const waited = told?.moved === false ? numberOf(told.silentSeconds) : null;
    handler({ engineId, waitedSeconds: waited !== null && waited >= 0 ? Math.floor(waited) : null });
  });
}

export interface EngineLevel {
  id: string;
  /** "ply", "roller", "roller_plus", "rollout", or another kind an engine names. */
  kind: string;
  /** Lookahead in the engine's own counting. */
  plyDepth: number | null;
  displayName?: string;
  /** The methods the level supports; absent means every method. */
  methods?: readonly string[];
}

export interface EngineDescription {
  engine: { family: string; name?: string; version?: string };
  levels: EngineLevel[];
  conventions: { plyBase?: number; plyCounting?: string };
}

/** Probabilities for the side on roll; equities in points. */
export interface PositionEvaluation {
  Equity: number | null;
  CubefulEquity: number | null;
  WinProb: number | null;
  WinGammon: number | null;
  WinBackgammon: number | null;
  LoseGammon: number | null;
  LoseBackgammon: number | null;
}

export interface MoveAlternative {
  Rank: number | null;
  /** The play in move notation; empty when the engine gave none. */
  MoveNotation: string;
  Equity: number | null;
  ErrorVsBest: number | null;
  WinProb: number | null;
  WinGammon: number | null;
  WinBackgammon: number | null;
  LoseGammon: number | null;
  LoseBackgammon: number | null;
  /**
   * The lookahead these figures come from, in the engine's own counting; null when the engine
   * does not say. An engine may look less deeply at the plays it ranks low than at the best.
   */
  PlyDepth: number | null;
}

export interface MoveAnalysis {
  /** Best first, as the engine ranked them. */
  Alternatives: MoveAlternative[];
}

/** For the side that may double. */
export interface CubeAnalysis {
  NoDoubleEquity: number | null;
  TakeEquity: number | null;
  DropEquity: number | null;
  DoubleTakeGain: number | null;
  DoubleDropGain: number | null;
  /** A cube action number of the store's lookup: 0 none, 1 double, 2 take, 3 drop, 4 beaver, 5 raccoon. */
  RecommendedAction: number | null;
  TooGoodToDouble: boolean | null;
  OurWinProb: number | null;
  OurGammonProb: number | null;
  OurBackgammonProb: number | null;
  OppWinProb: number | null;
  OppGammonProb: number | null;
  OppBackgammonProb: number | null;
}

// ---- reading answers ----

function readLevel(value: unknown): EngineLevel | null {
  const entry = objectOf(value);
  const id = textOf(entry?.id);
  // A level without a usable id cannot be asked for, so it is not offered at all.
  if (entry === null || id === null || id === '') return null;
  const level: EngineLevel = { id, kind: textOf(entry.kind) ?? '', plyDepth: numberOf(entry.plyDepth) };
  const displayName = textOf(entry.displayName);
  if (displayName !== null && displayName.trim() !== '') level.displayName = displayName;
  if (Array.isArray(entry.methods)) {
    level.methods = entry.methods.filter((method): method is string => typeof method === 'string');
  }
  return level;
}

export function readDescription(value: unknown): EngineDescription {
  const answer = objectOf(value);
  const engine = objectOf(answer?.engine);
  const conventions = objectOf(answer?.conventions);
  const description: EngineDescription = {
    engine: { family: textOf(engine?.family) ?? '' },
    levels: listOf(answer?.levels)
      .map(readLevel)
      .filter((level): level is EngineLevel => level !== null),
    conventions: {},
  };
  const name = textOf(engine?.name);
  if (name !== null) description.engine.name = name;
  const version = textOf(engine?.version);
  if (version !== null) description.engine.version = version;
  const plyBase = numberOf(conventions?.plyBase);
  if (plyBase !== null) description.conventions.plyBase = plyBase;
  const plyCounting = textOf(conventions?.plyCounting);
  if (plyCounting !== null) description.conventions.plyCounting = plyCounting;
  return description;
}

function numbers<K extends string>(answer: JsonObject | null, keys: readonly K[]): Record<K, number | null> {
  const read = {} as Record<K, number | null>;
  for (const key of keys) read[key] = numberOf(answer?.[key]);
  return read;
}

const OUTCOME_KEYS = ['WinProb', 'WinGammon', 'WinBackgammon', 'LoseGammon', 'LoseBackgammon'] as const;

export function readPositionEvaluation(value: unknown): PositionEvaluation {
  return numbers(objectOf(value), ['Equity', 'CubefulEquity', ...OUTCOME_KEYS]);
}

function readAlternative(value: unknown): MoveAlternative | null {
  const entry = objectOf(value);
  if (entry === null) return null;
  return {
    ...numbers(entry, ['Rank', 'Equity', 'ErrorVsBest', ...OUTCOME_KEYS, 'PlyDepth']),
    MoveNotation: textOf(entry.MoveNotation) ?? '',
  };
}

export function readMoveAnalysis(value: unknown): MoveAnalysis {
  return {
    Alternatives: listOf(objectOf(value)?.Alternatives)
      .map(readAlternative)
      .filter((alternative): alternative is MoveAlternative => alternative !== null),
  };
}

const CUBE_ACTION_NUMBERS = new Set([0, 1, 2, 3, 4, 5]);
const CUBE_EQUITY_KEYS = ['NoDoubleEquity', 'TakeEquity', 'DropEquity', 'DoubleTakeGain', 'DoubleDropGain'] as const;
const CUBE_CHANCE_KEYS = ['OurWinProb', 'OurGammonProb', 'OurBackgammonProb', 'OppWinProb', 'OppGammonProb', 'OppBackgammonProb'] as const;

export function readCubeAnalysis(value: unknown): CubeAnalysis {
  const answer = objectOf(value);
  const recommended = numberOf(answer?.RecommendedAction);
  return {
    ...numbers(answer, [...CUBE_EQUITY_KEYS, ...CUBE_CHANCE_KEYS]),
    RecommendedAction: recommended !== null && CUBE_ACTION_NUMBERS.has(recommended) ? recommended : null,
    TooGoodToDouble: booleanOf(answer?.TooGoodToDouble),
  };
}

// ---- figures no position can have ----
//
// An answer that holds one is refused whole, with the reason, rather than read: a chance above
// 1 or an equity of 1e308 would otherwise become a grade, a ranking or a bot's choice.

/** A chance lies between 0 and 1; an engine's rounding may pass either bound by a hair. */
const CHANCE_SLACK = 1e-6;

/**
 * Equities are in points of the stake: at most 3 (a backgammon) in money play, 6 after a
 * double. A match equity written in points stretches further at a lopsided score, but no
 * position comes near this.
 */
const EQUITY_LIMIT = 100;

const EQUITY_KEYS = ['Equity', 'CubefulEquity', 'ErrorVsBest', ...CUBE_EQUITY_KEYS];
const CHANCE_KEYS = [...OUTCOME_KEYS, ...CUBE_CHANCE_KEYS];

/** Why a figure of an answer (or of one of its ranked plays) cannot be of any position, or null. */
function impossibleFigure(entry: JsonObject | null): string | null {
  if (entry === null) return null;
  for (const key of CHANCE_KEYS) {
    const value = entry[key];
    if (typeof value === 'number' && !(value >= -CHANCE_SLACK && value <= 1 + CHANCE_SLACK)) {
      return `the engine gave ${key} ${String(value)}, and a chance lies between 0 and 1`;
    }
  }
  for (const key of EQUITY_KEYS) {
    const value = entry[key];
    if (typeof value === 'number' && !(Math.abs(value) <= EQUITY_LIMIT)) {
      return `the engine gave ${key} ${String(value)}, an equity no position can have`;
    }
  }
  return null;
}

/** The answer, when no figure of it (or of its ranked plays) is impossible; else the reason, thrown. */
function possibleAnswer(answer: unknown): unknown {
  const entry = objectOf(answer);
  const entries = [entry, ...listOf(entry?.Alternatives).map(objectOf)];
  for (const one of entries) {
    const reason = impossibleFigure(one);
    if (reason !== null) throw new Error(reason);
  }
  return answer;
}

// ---- the commands ----

function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

const ENGINE_ERROR = 'engine error: ';
/** An engine's own words are shown in a line or a tool tip: a longer text is cut. */
const ENGINE_WORDS_SHOWN = 300;

/**
 * The core's failure text with an engine's error answer in words: the core writes the answer's
 * error object after "engine error: " as JSON, of which a person reads its message.
 */
export function engineFailureWords(text: string): string {
  if (!text.startsWith(ENGINE_ERROR)) return text;
  let error: unknown;
  try {
    error = JSON.parse(text.slice(ENGINE_ERROR.length));
  } catch {
    return text;
  }
  const words = (typeof error === 'string' ? error : (textOf(objectOf(error)?.message) ?? '')).trim();
  if (words === '') {
    const code = numberOf(objectOf(error)?.code);
    return `${ENGINE_ERROR}the engine gave no reason${code === null ? '' : ` (code ${code})`}`;
  }
  return ENGINE_ERROR + (words.length > ENGINE_WORDS_SHOWN ? `${words.slice(0, ENGINE_WORDS_SHOWN)}…` : words);
}

/** The active engine list; descriptions of engines that changed or left it are forgotten. */
export async function listEngines(): Promise<EngineInfo[]> {
  let engines: EngineInfo[];
  try {
    engines = await runCommand(engineCommands.listEngines, {});
  } catch (reason) {
    throw asError(reason);
  }
  noteEngineList(engines);
  return engines;
}

/**
 * Rejects with an error whose message is the core's failure text, an engine's error answer in
 * words (`engineFailureWords`). `sameProcessAs` keeps requests
 * about the same work in one process (`EngineRequestArgs`).
 */
export async function engineRequest(engineId: string, method: string, params?: Record<string, unknown>, sameProcessAs?: string): Promise<unknown> {
  const args: EngineRequestArgs = params === undefined ? { engineId, method } : { engineId, method, params };
  if (sameProcessAs !== undefined) args.sameProcessAs = sameProcessAs;
  try {
    return await runCommand(engineCommands.engineRequest, args);
  } catch (reason) {
    const error = asError(reason);
    error.message = engineFailureWords(error.message);
    throw error;
  }
}

export async function describeEngine(engineId: string): Promise<EngineDescription> {
  return readDescription(await engineRequest(engineId, EngineMethod.Describe));
}

export async function requestPositionEvaluation(
  engineId: string,
  level: string,
  positionId: string,
  matchId: string,
  sameProcessAs?: string,
): Promise<PositionEvaluation> {
  const answer = await engineRequest(engineId, EngineMethod.EvaluatePosition, { positionId, matchId, level }, sameProcessAs);
  return readPositionEvaluation(possibleAnswer(answer));
}

export async function requestMoveAnalysis(
  engineId: string,
  level: string,
  positionId: string,
  matchId: string,
  die1: number,
  die2: number,
  sameProcessAs?: string,
): Promise<MoveAnalysis> {
  const answer = await engineRequest(engineId, EngineMethod.EvaluateMoves, { positionId, matchId, level, die1, die2 }, sameProcessAs);
  return readMoveAnalysis(possibleAnswer(answer));
}

export async function requestCubeAnalysis(
  engineId: string,
  level: string,
  positionId: string,
  matchId: string,
  sameProcessAs?: string,
): Promise<CubeAnalysis> {
  return readCubeAnalysis(possibleAnswer(await engineRequest(engineId, EngineMethod.EvaluateCube, { positionId, matchId, level }, sameProcessAs)));
}

// ---- the description cache ----
//
// One entry per engine id, holding the pending or finished `describe`. An entry belongs to the
// program it described: an installed engine's command and working folder name its version
// folder, so when the engine list shows the id with another program, or without the id, the
// entry is dropped and the next caller asks again. Otherwise a level offered by a freshly
// described bot list could be refused by a grader still holding the old description.

interface CacheEntry {
  description: Promise<EngineDescription>;
  program: string | undefined;
}

const descriptions = new Map<string, CacheEntry>();
const programs = new Map<string, string>();

function programOf(engine: EngineInfo): string {
  return JSON.stringify([engine.command ?? null, engine.args ?? null, engine.workingDir ?? null]);
}

/** Takes note of an engine list that came from the core. */
export function noteEngineList(engines: readonly EngineInfo[]): void {
  programs.clear();
  for (const engine of engines) programs.set(engine.id, programOf(engine));
  for (const [id, entry] of descriptions) {
    if (entry.program === undefined || entry.program !== programs.get(id)) descriptions.delete(id);
  }
}

export function cachedDescription(engineId: string): Promise<EngineDescription> {
  const cached = descriptions.get(engineId);
  if (cached) return cached.description;
  const description = describeEngine(engineId);
  const entry: CacheEntry = { description, program: programs.get(engineId) };
  descriptions.set(engineId, entry);
  description.catch(() => {
    if (descriptions.get(engineId) === entry) descriptions.delete(engineId);
  });
  return description;
}

/** Keeps a description asked for directly, so that the cache holds the newest answer. */
export function rememberDescription(engineId: string, description: EngineDescription): void {
  descriptions.set(engineId, { description: Promise.resolve(description), program: programs.get(engineId) });
}

