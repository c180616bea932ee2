// A test engine that really plays: it answers evaluateMoves with every legal play of the asked
// position, ranked by a fixed rule (pips gained on the opponent, then blots left), evaluateCube
// from the pip count, and evaluatePosition with plausible fixed figures. It speaks the framed engine protocol on stdin/stdout
// and is built on the interface's own game model. Tests only; it is not shipped.
//
//   tsx playing_engine.ts [--delay-ms N]

import { Side, pipCounts, type BoardSlots } from '../../../ui/game/board';
import { idsToPosition } from '../../../ui/game/ids';
import { applyPlay, newLiveBoard } from '../../../ui/game/moveEntry';
import { formatPlayNotation } from '../../../ui/game/notation';
import { generatePlays } from '../../../ui/game/plays';

const delayIndex = process.argv.indexOf('--delay-ms');
const delayMs = delayIndex > 0 ? Number(process.argv[delayIndex + 1]) : 0;

// It describes itself as an installed engine of a known family does, so that what it grades is
// stored under an evaluation-engine id (family gnubg, ply level of depth 2) and the match list
// can name a PR for it; its one level is still shown as "Greedy".
const DESCRIPTION = {
  engine: { family: 'gnubg', name: 'Playing Test Engine', version: '1.0.0' },
  conventions: { plyCounting: 'gnubg' },
  levels: [{ id: '2ply', kind: 'ply', plyDepth: 2, displayName: 'Greedy' }],
};
const EVALUATION = { Equity: 0.05, CubefulEquity: 0.04, WinProb: 0.52, WinGammon: 0.14, WinBackgammon: 0.01, LoseGammon: 0.13, LoseBackgammon: 0.01 };
/**
 * A cube answer from the race alone, for the side on roll: its winning chance grows by one
 * point in eighty per pip of lead. Doubling pays from a lead of about 8 pips (no double 0.2);
 * a double is dropped from a lead of about 24 pips (take equity above the drop's 1.0).
 */
function cubeAnswer(positionId: string, matchId: string): object {
  const position = idsToPosition(positionId, matchId);
  const side = position.turn === Side.Top ? Side.Top : Side.Bottom;
  const [bottom, top] = pipCounts(position.points);
  const lead = side === Side.Bottom ? top - bottom : bottom - top;
  const win = Math.min(0.97, Math.max(0.03, 0.5 + lead / 80));
  const noDouble = 2 * win - 1;
  const take = 2 * noDouble - 0.2;
  const drop = 1;
  const doubles = Math.min(take, drop) > noDouble;
  return {
    NoDoubleEquity: noDouble, TakeEquity: take, DropEquity: drop,
    DoubleTakeGain: take - noDouble, DoubleDropGain: drop - noDouble,
    // 0 no double, 1 double (and take), 3 double and drop.
    RecommendedAction: doubles ? (take < drop ? 1 : 3) : 0, TooGoodToDouble: false,
    OurWinProb: win, OurGammonProb: 0.1, OurBackgammonProb: 0.01, OppWinProb: 1 - win, OppGammonProb: 0.1, OppBackgammonProb: 0.01,
  };
}

function blots(points: BoardSlots, side: Side): number {
  return points.filter((slot) => slot.owner === side && slot.count === 1).length;
}

/** Higher is better for the mover: the pip lead after the play, less two pips per blot. */
function score(points: BoardSlots, side: Side): number {
  const [bottom, top] = pipCounts(points);
  const lead = side === Side.Bottom ? top - bottom : bottom - top;
  return lead - 2 * blots(points, side);
}

function rankedPlays(positionId: string, matchId: string, die1: number, die2: number): object {
  const position = idsToPosition(positionId, matchId);
  const side = position.turn === Side.Top ? Side.Top : Side.Bottom;
  const plays = generatePlays(position.points, side, die1, die2).map((play) => {
    const points = applyPlay(newLiveBoard(position), play.moves).position.points;
    return { play, value: score(points, side), notation: formatPlayNotation(position.points, side, play) };
  });
  plays.sort((a, b) => b.value - a.value || a.notation.localeCompare(b.notation));
  const best = plays[0]?.value ?? 0;
  return {
    Alternatives: plays.map((entry, index) => ({
      ...EVALUATION,
      Rank: index + 1,
      MoveNotation: entry.notation,
      Equity: entry.value / 100,
      ErrorVsBest: (best - entry.value) / 100,
      // Every play is looked at alike.
      PlyDepth: 2,
    })),
  };
}

type Params = Record<string, unknown>;

function outcome(method: string, params: Params): { result: unknown } | { error: { code: number; message: string } } {
  if (method === 'describe') return { result: DESCRIPTION };
  if (method !== 'evaluatePosition' && method !== 'evaluateCube' && method !== 'evaluateMoves') {
    return { error: { code: -32601, message: `Method not found: ${method}` } };
  }
  for (const key of ['positionId', 'matchId', 'level']) {
    if (typeof params[key] !== 'string') return { error: { code: -32602, message: `Invalid params: ${key} missing` } };
  }
  if (method === 'evaluatePosition') return { result: EVALUATION };
  if (method === 'evaluateCube') {
    try {
      return { result: cubeAnswer(params.positionId as string, params.matchId as string) };
    } catch (error) {
      return { error: { code: -32602, message: `Invalid params: ${error instanceof Error ? error.message : String(error)}` } };
    }
  }
  const die1 = Number(params.die1);
  const die2 = Number(params.die2);
  if (![die1, die2].every((die) => Number.isInteger(die) && die >= 1 && die <= 6)) {
    return { error: { code: -32602, message: 'Invalid params: die1 or die2 missing' } };
  }
  try {
    return { result: rankedPlays(params.positionId as string, params.matchId as string, die1, die2) };
  } catch (error) {
    return { error: { code: -32602, message: `Invalid params: ${error instanceof Error ? error.message : String(error)}` } };
  }
}

function send(message: object): void {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  process.stdout.write(Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, 'ascii'), body]));
}

async function answer(body: string): Promise<void> {
  let request: { id?: unknown; method?: unknown; params?: unknown };
  try {
    request = JSON.parse(body) as typeof request;
  } catch {
    send({ jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
    return;
  }
  if (delayMs > 0) await new Promise((done) => setTimeout(done, delayMs));
  const params = typeof request.params === 'object' && request.params !== null ? (request.params as Params) : {};
  send({ jsonrpc: '2.0', id: request.id ?? null, ...outcome(String(request.method ?? ''), params) });
}

let pending = Buffer.alloc(0);
let queue = Promise.resolve();
process.stdin.on('data', (chunk: Buffer) => {
  pending = Buffer.concat([pending, chunk]);
  for (;;) {
    const headerEnd = pending.indexOf('\r\n\r\n');
    if (headerEnd < 0) return;
    const match = /content-length:\s*(\d+)/i.exec(pending.subarray(0, headerEnd).toString('ascii'));
    if (!match) {
      process.exit(2);
    }
    const length = Number(match[1]);
    if (pending.length < headerEnd + 4 + length) return;
    const body = pending.subarray(headerEnd + 4, headerEnd + 4 + length).toString('utf8');
    pending = pending.subarray(headerEnd + 4 + length);
    queue = queue.then(() => answer(body));
  }
});
process.stdin.on('end', () => void queue.then(() => process.exit(0)));
