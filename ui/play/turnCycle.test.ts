import { describe, expect, test } from 'vitest';
import { CubeOwner, type PositionRecord, Side, Turn, startPosition } from '../game';
import { OpponentMode } from './opponentMode';
import { type CycleView, NextStep, interactionPhase, localMayDouble, permissions, stepAfterTurnChange } from './turnCycle';

const rolled = (turn: Turn): PositionRecord => ({ ...startPosition(), turn, dice: { die1: 3, die2: 1, needsToRoll: false, movesCompleted: false } });
const toRoll = (turn: Turn): PositionRecord => ({ ...startPosition(), turn, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false } });

function view(changes: Partial<CycleView>): CycleView {
  return {
    opponentMode: OpponentMode.Bot,
    localSide: Side.Bottom,
    hasBot: true,
    position: toRoll(Turn.Bottom),
    openingPending: false,
    browsing: false,
    matchOver: false,
    hasResult: false,
    busy: false,
    rolling: false,
    tutorCard: false,
    doublePending: false,
    turnsLogged: 0,
    peerLinkEnded: true,
    movesEntered: 0,
    entryComplete: false,
    ...changes,
  };
}

describe('the checks after a change of turn, in their order', () => {
  test.each<[string, Partial<CycleView>, NextStep | null]>([
    ['the bot on roll plays', { position: toRoll(Turn.Top) }, NextStep.BotTurn],
    ['the bot with dice already rolled (the opening) plays', { position: rolled(Turn.Top) }, NextStep.BotTurn],
    ['no bot chosen: nothing', { position: toRoll(Turn.Top), hasBot: false }, null],
    ['a busy screen starts no second bot turn', { position: toRoll(Turn.Top), busy: true }, null],
    ['a game with a result: nothing', { position: toRoll(Turn.Top), hasResult: true }, null],
    ['the local player who may not double is rolled for', {}, NextStep.AutoRoll],
    ['the local player who may double keeps the Roll button', { turnsLogged: 1 }, null],
    ['no automatic roll while browsing', { browsing: true }, null],
    ['no automatic roll while the opening is pending', { openingPending: true }, null],
    ['no second automatic roll while our dice are on their way', { opponentMode: OpponentMode.Peer, peerLinkEnded: false, rolling: true }, null],
    ['two players: Top is rolled for too', { opponentMode: OpponentMode.TwoPlayer, position: toRoll(Turn.Top) }, NextStep.AutoRoll],
    ['a peer match with a live link waits for the remote player', { opponentMode: OpponentMode.Peer, peerLinkEnded: false, position: toRoll(Turn.Top) }, NextStep.RemoteTurn],
    ['a peer match whose link ended waits for nothing', { opponentMode: OpponentMode.Peer, position: toRoll(Turn.Top) }, null],
    ['a peer match whose link ended rolls nothing for us either', { opponentMode: OpponentMode.Peer }, null],
    ['a peer match with a live link rolls for us', { opponentMode: OpponentMode.Peer, peerLinkEnded: false }, NextStep.AutoRoll],
  ])('%s', (_name, changes, step) => {
    expect(stepAfterTurnChange(view(changes))).toBe(step);
  });
});

describe('permissions and the board phase', () => {
  test.each<[string, Partial<CycleView>, [boolean, boolean, boolean, boolean], string]>([
    ['local to roll', {}, [true, true, false, false], 'roll'],
    ['local to roll without a bot', { hasBot: false }, [true, false, false, false], 'none'],
    ['local with the dice on their way', { rolling: true }, [true, false, false, false], 'none'],
    ['local moving', { position: rolled(Turn.Bottom), movesEntered: 1 }, [true, false, true, false], 'move'],
    ['local with the entry complete', { position: rolled(Turn.Bottom), movesEntered: 2, entryComplete: true }, [true, false, true, true], 'pickup'],
    ['bot on roll, busy', { position: rolled(Turn.Top), busy: true }, [false, false, false, false], 'none'],
    ['browsing a past turn', { browsing: true, position: rolled(Turn.Bottom), movesEntered: 1 }, [false, false, false, false], 'none'],
    ['match over', { matchOver: true }, [false, false, false, false], 'none'],
    ['opening pending', { openingPending: true, position: toRoll(Turn.None) }, [false, false, false, false], 'none'],
    ['two players, Top on roll', { opponentMode: OpponentMode.TwoPlayer, position: toRoll(Turn.Top) }, [true, true, false, false], 'roll'],
    ['a game result', { hasResult: true, position: rolled(Turn.Bottom), entryComplete: true }, [true, false, false, false], 'none'],
    ['a peer match, local moving', { opponentMode: OpponentMode.Peer, peerLinkEnded: false, position: rolled(Turn.Bottom), movesEntered: 1 }, [true, false, true, false], 'move'],
    ['a peer match, our finished play on its way', { opponentMode: OpponentMode.Peer, peerLinkEnded: false, busy: true, position: rolled(Turn.Bottom), movesEntered: 2, entryComplete: true }, [true, false, false, false], 'none'],
    ['a peer match whose link ended', { opponentMode: OpponentMode.Peer, position: rolled(Turn.Bottom), movesEntered: 2, entryComplete: true }, [false, false, false, false], 'none'],
  ])('%s', (_name, changes, [mayAct, canRoll, canUndo, canFinalize], phase) => {
    expect(permissions(view(changes))).toEqual({ mayAct, canRoll, canUndo, canFinalize });
    expect(interactionPhase(view(changes))).toBe(phase);
  });
});

describe('may double: every condition', () => {
  const may = { turnsLogged: 1 };
  test.each<[string, Partial<CycleView>, boolean]>([
    ['the local player to roll with a centred cube after a logged turn', may, true],
    ['while browsing', { ...may, browsing: true }, false],
    ['before the opening is done', { ...may, openingPending: true }, false],
    ['once the match is over', { ...may, matchOver: true }, false],
    ['once the game has a result', { ...may, hasResult: true }, false],
    ['while a double is pending', { ...may, doublePending: true }, false],
    ['while busy', { ...may, busy: true }, false],
    ['while our dice are on their way', { ...may, rolling: true }, false],
    ['with a tutor card open or being prepared', { ...may, tutorCard: true }, false],
    ['when the bot is on roll', { ...may, position: toRoll(Turn.Top) }, false],
    ['two players: Top may double on its turn', { ...may, opponentMode: OpponentMode.TwoPlayer, position: toRoll(Turn.Top) }, true],
    ['with the dice rolled', { ...may, position: rolled(Turn.Bottom) }, false],
    ['before any turn of the game is logged', { turnsLogged: 0 }, false],
    ['in the Crawford game', { ...may, position: { ...toRoll(Turn.Bottom), matchLength: 5, topScore: 4, crawford: true } }, false],
    ['with the cube on the other side', { ...may, position: { ...toRoll(Turn.Bottom), cubeValue: 2, cubeOwner: CubeOwner.Top } }, false],
    ['with the cube on our side', { ...may, position: { ...toRoll(Turn.Bottom), cubeValue: 2, cubeOwner: CubeOwner.Bottom } }, true],
    ['when the cube would take us past the match', { ...may, position: { ...toRoll(Turn.Bottom), matchLength: 5, bottomScore: 3, cubeValue: 2, cubeOwner: CubeOwner.Bottom } }, false],
    ['in a peer match whose link ended', { ...may, opponentMode: OpponentMode.Peer }, false],
    ['at 3–0 of a 5-point match with a centred cube', { ...may, position: { ...toRoll(Turn.Bottom), matchLength: 5, bottomScore: 3 } }, true],
  ])('%s: %s', (_name, changes, expected) => {
    expect(localMayDouble(view(changes))).toBe(expected);
  });
});
