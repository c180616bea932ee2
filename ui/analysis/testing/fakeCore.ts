// A stand-in for the core's two engine commands, for tests that replace `callCommand`: an
// engine list, an answer function per engine, the requests seen, and how many were in flight.

import type { EngineInfo } from '../engines';

export type Answer = (method: string, params: Record<string, unknown> | undefined) => unknown;

export interface FakeRequest {
  engineId: string;
  method: string;
  params: Record<string, unknown> | undefined;
}

export interface FakeCore {
  engines: EngineInfo[];
  answers: Map<string, Answer>;
  requests: FakeRequest[];
  inFlight: number;
  mostInFlight: number;
  /** Milliseconds each engine request takes. */
  delayMs: number;
  callCommand(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

export function fakeCore(): FakeCore {
  const core: FakeCore = {
    engines: [],
    answers: new Map(),
    requests: [],
    inFlight: 0,
    mostInFlight: 0,
    delayMs: 0,
    async callCommand(name, args = {}) {
      if (name === 'list_engines') return structuredClone(core.engines);
      if (name !== 'engine_request') throw `unknown command ${name}`;
      const request: FakeRequest = {
        engineId: String(args.engineId),
        method: String(args.method),
        params: args.params as Record<string, unknown> | undefined,
      };
      core.requests.push(request);
      const answer = core.answers.get(request.engineId);
      if (!answer) throw `unknown engine "${request.engineId}"`;
      core.inFlight++;
      core.mostInFlight = Math.max(core.mostInFlight, core.inFlight);
      try {
        await new Promise((done) => setTimeout(done, core.delayMs));
        return answer(request.method, request.params);
      } finally {
        core.inFlight--;
      }
    },
  };
  return core;
}

/** A describe answer with ply levels of the given depths (ids "1ply", "2ply", ...). */
export function plyDescription(family: string, depths: readonly number[], conventions: object = { plyBase: 0 }) {
  return {
    engine: { family, name: family, version: '1.0.0' },
    conventions,
    levels: depths.map((depth) => ({ id: `${depth}ply`, kind: 'ply', plyDepth: depth })),
  };
}
