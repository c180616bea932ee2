// What the dice record panel says, from the check's result; and the panel itself in a page whose
// host answers the save dialog and the export.
// @vitest-environment happy-dom

import { type Component, flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { MatchReview } from '../game/turns';
import type { HostBridge } from '../host/bridge';
import { abandonedRollText, diceRecordStem, diceRecordText, diceVerdict, storedDiceRecord } from './diceVerdict';
import type { DiceFault, DiceRecordCheck } from './transcript';
import type { DiceTranscript } from './diceTranscript';

const check = (standing: DiceRecordCheck['standing'], faults: DiceFault[] = []): DiceRecordCheck => ({
  standing,
  scheme: null,
  matchId: null,
  rollsPlayed: 31,
  rollsRecorded: 31,
  faults,
  abandonedBy: [],
});

describe('the verdict', () => {
  it('takes the first that applies', () => {
    const verified = check('verified');
    expect(diceVerdict({ transcriptError: 'bad JSON', checkError: 'boom', result: verified })).toMatchObject({
      headline: 'This match has a dice record and it could not be read.',
      detail: 'bad JSON',
    });
    expect(diceVerdict({ transcriptError: null, checkError: 'boom', result: verified })).toMatchObject({
      headline: 'The dice record could not be checked.',
      detail: 'boom',
    });
    expect(diceVerdict({ transcriptError: null, checkError: null, result: null }).headline).toBe('Checking the dice…');
    expect(diceVerdict({ transcriptError: null, checkError: null, result: verified }).headline).toBe('Every one of these 31 rolls checks out.');
    expect(diceVerdict({ transcriptError: null, checkError: null, result: { ...verified, rollsPlayed: 1 } }).headline).toBe('The one roll of this match checks out.');
    expect(diceVerdict({ transcriptError: null, checkError: null, result: check('uncheckable') }).headline).toBe(
      'This match carries no dice record, so there is nothing to check.',
    );
  });

  it('lists twelve faults in words and counts the rest', () => {
    const faults: DiceFault[] = [
      { kind: 'unknown-scheme' },
      { kind: 'bad-match-id' },
      { kind: 'roll-does-not-verify', nonce: 4 },
      { kind: 'transcript-too-short', played: [6, 1] },
      ...Array.from({ length: 10 }, (_, i): DiceFault => ({ kind: 'dice-disagree', nonce: i, played: [3, 2], recorded: [5, 5] })),
    ];
    const verdict = diceVerdict({ transcriptError: null, checkError: null, result: check('failed', faults) });
    expect(verdict.headline).toBe('These dice do not check out.');
    expect(verdict.faults).toHaveLength(12);
    expect(verdict.faults.slice(0, 5)).toEqual([
      'The record names a scheme this version does not know, so nothing in it could be recomputed.',
      "The record's match id is not a shape this scheme allows.",
      'Roll 4 does not recompute from the entropy it was opened with.',
      'The match played 6-1 with no roll in the record to answer for it.',
      'Roll 0: the board played 3-2, the record holds 5-5.',
    ]);
    expect(verdict.more).toBe('…and 2 more.');
  });

  it('names who left the last roll sealed, falling back to the seat', () => {
    expect(abandonedRollText([], null)).toBeNull();
    expect(abandonedRollText(['two'], { player1: 'Ann', player2: 'Bob' })).toMatch(/^Bob sealed the last roll and never opened it/);
    expect(abandonedRollText(['one', 'two'], { player2: '' })).toMatch(/^Bottom and Top sealed/);
  });
});

describe('the stored record and its file name', () => {
  it('names the file after both players', () => {
    expect(diceRecordStem({ player1: 'A B', player2: 'C/D' })).toBe('A-B-C-D');
    expect(diceRecordStem({ player1: 'Zoë', player2: 'Ōno.2' })).toBe('Zoë-Ōno.2');
    expect(diceRecordStem(null)).toBe('match');
  });

  it('gives a damaged record as its reason, not a transcript', () => {
    const header = { scheme: 's', commitment_hash: 'h', roll_hmac: 'm', dice_per_roll: 2 };
    const open = { seat_one_commitment: 'a', seat_two_commitment: 'b', seat_one_entropy: null, seat_two_entropy: null, dice: null };
    const done = { seat_one_commitment: 'a', seat_two_commitment: 'b', seat_one_entropy: 'c', seat_two_entropy: 'd', dice: [3, 4] };
    expect(storedDiceRecord({ transcript: header, rolls: [{ nonce: 0, ...open }, { nonce: 1, ...done }] }, 'm1', null)).toEqual({
      transcript: null,
      error: expect.stringContaining('Roll 0 was never finished'),
    });
    expect(storedDiceRecord({ transcript: header, rolls: [{ nonce: 0, ...done }] }, 'm1', null).transcript?.rolls).toHaveLength(1);
    expect(storedDiceRecord(null, 'm1', 'row 3 is not JSON')).toEqual({ transcript: null, error: 'row 3 is not JSON' });
    expect(storedDiceRecord(null, 'm1', null)).toEqual({ transcript: null, error: null });
  });
});

describe('the panel', () => {
  const transcript: DiceTranscript = {
    scheme: 'some.other.scheme',
    commitmentHash: 'sha256',
    rollHmac: 'hmac-sha256',
    matchId: 'not-a-match-id',
    dicePerRoll: 2,
    rolls: [],
  };
  const review: MatchReview = { matchLength: 1, player1: 'Ann', player2: 'Bob', games: [] };
  let written: { path: string; contents: string }[] = [];
  let copied: string[] = [];
  let component: ReturnType<typeof mount> | null = null;
  let host: HostBridge | null = null;
  let DiceRecordPanel: Component<Record<string, unknown>>;

  // The transport finds the host when it loads: the host is there first, answering as `host` says.
  beforeAll(async () => {
    window.__KR_HOST__ = {
      invoke: (command, args) => host!.invoke(command, args),
      shell: (op, args) => host!.shell(op, args),
      log: async () => {},
      listen: () => () => {},
    };
    DiceRecordPanel = (await import('./DiceRecordPanel.svelte')).default as never;
  });

  afterEach(() => {
    if (component) unmount(component);
    component = null;
    written = [];
    copied = [];
    document.body.innerHTML = '';
  });

  it('saves exactly the text it copies, under the proposed name', async () => {
    const proposed: unknown[] = [];
    host = {
      invoke: async (command, args) => {
        if (command !== 'write_text_export') throw `unknown command ${command}`;
        written.push(args as { path: string; contents: string });
        return null;
      },
      shell: async (op, args) => {
        proposed.push(args.defaultName);
        return op === 'dialog_save' ? '/tmp/out/Ann-Bob-dice.json' : null;
      },
      log: async () => {},
      listen: () => () => {},
    };
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (text: string) => void copied.push(text) }, configurable: true });

    component = mount(DiceRecordPanel, { target: document.body, props: { review, transcript, matchStem: 'Ann-Bob' } });
    await vi.waitFor(() => {
      flushSync();
      expect(document.body.textContent).toContain('These dice do not check out.');
    });
    const buttons = [...document.querySelectorAll('button')];
    buttons.find((b) => b.textContent === 'Save the dice record…')!.click();
    await vi.waitFor(() => {
      flushSync();
      expect(document.querySelector('[role=status]')?.textContent).toBe('Saved to /tmp/out/Ann-Bob-dice.json');
    });
    buttons.find((b) => b.textContent === 'Copy')!.click();
    await vi.waitFor(() => {
      flushSync();
      expect(document.querySelector('[role=status]')?.textContent).toBe('Dice record copied.');
    });
    expect(proposed).toEqual(['Ann-Bob-dice.json']);
    expect(written).toEqual([{ path: '/tmp/out/Ann-Bob-dice.json', contents: diceRecordText(transcript) }]);
    expect(copied).toEqual([diceRecordText(transcript)]);
    expect(diceRecordText(transcript)).toBe(JSON.stringify(transcript, null, 2));
  });

  it('shows nothing for a match without a record, and the read error for one that cannot be read', () => {
    component = mount(DiceRecordPanel, { target: document.body, props: { review, transcript: null } });
    flushSync();
    expect(document.body.textContent?.trim()).toBe('');
    unmount(component);
    component = mount(DiceRecordPanel, { target: document.body, props: { review, transcript: null, transcriptError: 'row 3 is not JSON' } });
    flushSync();
    expect(document.body.textContent).toContain('This match has a dice record and it could not be read.');
    expect(document.body.textContent).toContain('row 3 is not JSON');
    expect(document.querySelectorAll('button')).toHaveLength(0);
  });
});
