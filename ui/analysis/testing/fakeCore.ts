// A stand-in for the core's two engine commands: an engine list, an answer function per engine,
// the requests seen, and how many were in flight. Importing this module installs a host bridge
// that hands every command to the current fake core, so the interface's own transport (the host
// transport, picked when the module loads) talks to it and the command table reads its replies. Import it before anything
// that loads the transport.

import { beforeEach, vi } from 'vitest';
import type { EngineInfo } from '../../host/commands';
import type { HostBridge } from '../../host/bridge';

export type Answer = (method: string, params: Record<string, unknown> | undefined) => unknown;

export interface FakeRequest {
  engineId: string;
  method: string;
  params: Record<string, unknown> | undefined;
  sameProcessAs?: string;
}

export interface FakeCore {
  engines: EngineInfo[];
  answers: Map<string, Answer>;
  requests: FakeRequest[];
  /** Requests in flight, and the most seen at once, by method. */
  inFlight: Map<string, number>;
  mostInFlight: Map<string, number>;
  /** The most requests out at once to each engine, whatever their method. */
  mostInFlightToEngine: Map<string, number>;
  /** Milliseconds an engine request takes, by its number counting from 0. */
  delayMs: (request: number) => number;
  /** Where every other command goes (a real store, say); none refuses them. */
  otherCommands: ((name: string, args: Record<string, unknown>) => Promise<unknown>) | null;
  callCommand(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

export function fakeCore(): FakeCore {
  const engineInFlight = new Map<string, number>();
  const core: FakeCore = {
    engines: [],
    answers: new Map(),
    requests: [],
    inFlight: new Map(),
    mostInFlight: new Map(),
    mostInFlightToEngine: new Map(),
    delayMs: () => 0,
    otherCommands: null,
    async callCommand(name, args = {}) {
      if (name === 'list_engines') return structuredClone(core.engines);
      if (name !== 'engine_request') {
        if (core.otherCommands) return core.otherCommands(name, args);
        throw `unknown command ${name}`;
      }
      const request: FakeRequest = {
        engineId: String(args.engineId),
        method: String(args.method),
        params: args.params as Record<string, unknown> | undefined,
      };
      if (typeof args.sameProcessAs === 'string') request.sameProcessAs = args.sameProcessAs;
      core.requests.push(request);
      const answer = core.answers.get(request.engineId);
      if (!answer) throw `unknown engine "${request.engineId}"`;
      const { method } = request;
      const now = (core.inFlight.get(method) ?? 0) + 1;
      core.inFlight.set(method, now);
      core.mostInFlight.set(method, Math.max(now, core.mostInFlight.get(method) ?? 0));
      const toEngine = (engineInFlight.get(request.engineId) ?? 0) + 1;
      engineInFlight.set(request.engineId, toEngine);
      core.mostInFlightToEngine.set(request.engineId, Math.max(toEngine, core.mostInFlightToEngine.get(request.engineId) ?? 0));
      try {
        await new Promise((done) => setTimeout(done, core.delayMs(core.requests.length - 1)));
        return answer(method, request.params);
      } finally {
        core.inFlight.set(method, core.inFlight.get(method)! - 1);
        engineInFlight.set(request.engineId, engineInFlight.get(request.engineId)! - 1);
      }
    },
  };
  return core;
}

let current: FakeCore | null = null;

async function argumentText(args: string | readonly string[] | AsyncIterable<readonly string[]> | Record<string, unknown>): Promise<string> {
  if (typeof args === 'string') return args;
  if (Symbol.asyncIterator in args) {
    let text = '';
    for await (const pieces of args as AsyncIterable<readonly string[]>) text += pieces.join('');
    return text;
  }
  return (args as readonly string[]).join('');
}

const bridge: HostBridge = {
  // Arguments written ahead as JSON text, whole or in pieces, reach the core as the same object.
  invoke: async (command, args) => {
    if (!current) throw 'no fake core';
    return current.callCommand(command, typeof args === 'string' || Symbol.iterator in args || Symbol.asyncIterator in args ? JSON.parse(await argumentText(args)) : args);
  },
  shell: () => Promise.reject('no shell in tests'),
  log: () => Promise.resolve(),
  listen: () => () => undefined,
};
const global = globalThis as { window?: { __KR_HOST__?: HostBridge } };
global.window ??= {};
global.window.__KR_HOST__ = bridge;

/** A fresh fake core for each test, with an empty description cache and a quiet error log. */
export function useFakeCore(): () => FakeCore {
  let core = fakeCore();
  beforeEach(async () => {
    core = fakeCore();
    current = core;
    (await import('../engine/engines')).noteEngineList([]);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  return () => core;
}

/** A describe answer with ply levels of the given depths (ids "1ply", "2ply", ...). */
export function plyDescription(family: string, depths: readonly number[], conventions: object = { plyBase: 0 }) {
  return {
    engine: { family, name: family, version: '1.0.0' },
    conventions,
    levels: depths.map((depth) => ({ id: `${depth}ply`, kind: 'ply', plyDepth: depth })),
  };
}

/** The answers of the project's test engine (tests/engines/test_engine.cpp). */
export const testEngineAnswer: Answer = (method) => {
  switch (method) {
    case 'describe':
      return {
        engine: { family: 'test', name: 'Test Engine', version: '1.0.0' },
        conventions: { plyBase: 0 },
        levels: [
          { id: '1ply', kind: 'ply', plyDepth: 1, displayName: '1-ply' },
          { id: '2ply', kind: 'ply', plyDepth: 2 },
        ],
      };
    case 'evaluateMoves':
      return {
        Alternatives: [
          { Rank: 1, MoveNotation: '8/5 6/5', Equity: 0.2, ErrorVsBest: 0, WinProb: 0.56, PlyDepth: 2 },
          { Rank: 2, MoveNotation: '13/10 13/11', Equity: 0.15, ErrorVsBest: 0.05, WinProb: 0.54, PlyDepth: 2 },
        ],
      };
    case 'evaluatePosition':
      return { Equity: 0.125, CubefulEquity: 0.1, WinProb: 0.55, WinGammon: 0.15, WinBackgammon: 0.01, LoseGammon: 0.12, LoseBackgammon: 0.005 };
    case 'evaluateCube':
      return { NoDoubleEquity: 0.4, TakeEquity: 0.5, DropEquity: 1.0, DoubleTakeGain: 0.1, DoubleDropGain: 0.6, RecommendedAction: 1, TooGoodToDouble: false };
    default:
      throw `engine error: {"code":-32601,"message":"Method not found: ${method}"}`;
  }
};
