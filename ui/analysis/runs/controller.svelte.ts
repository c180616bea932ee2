// The state behind every evaluation panel: the shown position and the move played from it, the
// runs of the selected engine levels on it, the reference answer and its move rows, the
// selected row and its board preview; and the one selection of levels that every panel shares.

import { untrack } from 'svelte';
import { type PositionRecord, Side, Turn, movePreview, positionToIds, sideOnRoll } from '../../game';
import { uiLogger } from '../../host/logger';
import {
  type AnalysisTarget,
  type ComparisonBot,
  type ComparisonResult,
  type RowPreview,
  compareOnPosition,
  hasDice,
  listComparisonBots,
  neededMethodFor,
  wantsCube,
  positionKey,
  referenceResult,
  selectionKey,
  targetKey,
} from './comparison';
import type { EngineInfo } from '../../host/commands';
import { moveRowsOf } from '../figures/rankedPlays';
import type { MoveRow, TurnGrade } from '../figures/turnGrade';
import { levelSupports } from '../engine/levels';

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Levels too shallow to tell plays apart are not offered for comparison. */
function comparable(bot: ComparisonBot): ComparisonBot | null {
  const levels = bot.levels.filter((level) => level.canonicalDepth === null || level.canonicalDepth >= 2);
  return levels.length === 0 ? null : { ...bot, levels };
}

export class BotSelection {
  options = $state<ComparisonBot[]>([]);
  loading = $state(false);
  error = $state<string | null>(null);
  selected = $state<ReadonlySet<string>>(new Set());
  #listKey: string | null = null;
  #changed = false;

  constructor(private readonly listBots: (engines: readonly EngineInfo[]) => Promise<ComparisonBot[]> = listComparisonBots) {}

  /**
   * Loads the bots of an engine list unless they are loaded or loading; an empty or failed
   * listing is asked again. Panels call this from an effect: the state read here is untracked,
   * so that the load's own writes do not run that effect again (with an empty listing, that
   * loop never yielded and froze the page).
   */
  async ensureLoaded(engines: readonly EngineInfo[]): Promise<void> {
    const key = engines.map((engine) => engine.id).join(',');
    if (key === this.#listKey && untrack(() => this.options.length > 0 || this.loading)) return;
    this.#listKey = key;
    this.loading = true;
    this.error = null;
    try {
      const options = (await this.listBots(engines)).map(comparable).filter((bot): bot is ComparisonBot => bot !== null);
      // A newer engine list was asked for meanwhile; its load decides.
      if (this.#listKey !== key) return;
      this.options = options;
      if (this.#changed) {
        const present = new Set(options.flatMap((bot) => bot.levels.map((level) => selectionKey(bot.engineId, level.levelId))));
        this.selected = new Set([...this.selected].filter((selected) => present.has(selected)));
      } else {
        this.applyDefault();
      }
    } catch (error) {
      if (this.#listKey !== key) return;
      this.error = messageOf(error);
      uiLogger.error('listBots failed', error);
    } finally {
      if (this.#listKey === key) this.loading = false;
    }
  }

  applyDefault(): void {
    const selected = new Set<string>();
    for (const bot of this.options) {
      const level = bot.levels.find((candidate) => candidate.levelId === bot.defaultLevelId) ?? bot.levels[0];
      if (level !== undefined) selected.add(selectionKey(bot.engineId, level.levelId));
    }
    this.selected = selected;
    this.#changed = false;
  }

  toggle(engineId: string, levelId: string): void {
    this.#changed = true;
    const key = selectionKey(engineId, levelId);
    const selected = new Set(this.selected);
    if (!selected.delete(key)) selected.add(key);
    this.selected = selected;
  }

  isSelected(engineId: string, levelId: string): boolean {
    return this.selected.has(selectionKey(engineId, levelId));
  }
}

/** The one selection of the interface. */
export const botSelection = new BotSelection();

export type Compare = (position: PositionRecord, targets: readonly AnalysisTarget[]) => Promise<ComparisonResult[]>;

/**
 * What an answer belongs to: the board, the side on roll and the dice, and through the two
 * identifiers also the cube and the score, which change an engine's answer as much.
 */
function askedKey(position: PositionRecord | null): string {
  if (position === null) return positionKey(null);
  const { positionId, matchId } = positionToIds(position);
  return `${positionKey(position)}|${positionId}:${matchId}`;
}

/** What the controller evaluates: a position, the play made from it, and its stored grade. */
export interface AnalysisInput {
  position: PositionRecord | null;
  notation: string | null;
  grade: TurnGrade | null;
}

export class AnalysisController {
  #position = $state<PositionRecord | null>(null);
  #playedNotation = $state<string | null>(null);
  #cachedEval = $state<TurnGrade | null>(null);
  analyses = $state<ComparisonResult[] | null>(null);
  analyzing = $state(false);
  analyzeError = $state<string | null>(null);
  running = $state<ReadonlySet<string>>(new Set());
  selectedRow = $state<number | null>(null);
  /** The board of the selected row's play, for the screen to show in place of the position. */
  preview = $state.raw<RowPreview | null>(null);

  /** Bumped whenever the shown results are cleared or a run starts: older answers are dropped. */
  #run = 0;
  #inFlight = 0;

  constructor(
    private readonly selection: BotSelection = botSelection,
    private readonly compare: Compare = compareOnPosition,
  ) {}

  /**
   * Keeps the controller on what `read` gives; called while a component is set up. The inputs
   * are written untracked: the controller's own state, read as it rebuilds the preview, must
   * not run the effect again.
   */
  follow(read: () => AnalysisInput): void {
    $effect.pre(() => {
      const input = read();
      untrack(() => {
        this.position = input.position;
        this.playedNotation = input.notation;
        this.cachedEval = input.grade;
      });
    });
  }

  get position(): PositionRecord | null {
    return this.#position;
  }

  set position(position: PositionRecord | null) {
    const before = askedKey(this.#position);
    this.#position = position;
    if (askedKey(position) !== before) this.#clear();
    this.#rebuildPreview();
  }

  get playedNotation(): string | null {
    return this.#playedNotation;
  }

  set playedNotation(notation: string | null) {
    this.#playedNotation = notation;
    this.#rebuildPreview();
  }

  get cachedEval(): TurnGrade | null {
    return this.#cachedEval;
  }

  set cachedEval(grade: TurnGrade | null) {
    this.#cachedEval = grade;
    this.#rebuildPreview();
  }

  readonly wantMoves = $derived(hasDice(this.#position));
  readonly wantCube = $derived(wantsCube(this.#position));
  readonly neededMethod = $derived(neededMethodFor(this.#position));
  readonly targets = $derived.by((): AnalysisTarget[] =>
    this.selection.options.flatMap((bot) =>
      bot.levels
        .filter((level) => this.selection.isSelected(bot.engineId, level.levelId) && levelSupports(level, this.neededMethod))
        .map((level) => ({ engineId: bot.engineId, engineName: bot.engineName, levelId: level.levelId })),
    ),
  );
  readonly positionKey = $derived(positionKey(this.#position));
  readonly reference = $derived(referenceResult(this.analyses));
  readonly refLevel = $derived(this.reference?.levelLabel ?? '');
  readonly moveRows = $derived.by((): MoveRow[] => {
    const position = this.#position;
    const side = position === null ? null : sideOnRoll(position);
    const alternatives = this.reference?.moves?.Alternatives ?? [];
    if (position === null || side === null || alternatives.length === 0) return [];
    return moveRowsOf(position.points, side, alternatives, this.#playedNotation, this.selectedRow ?? -1);
  });
  readonly posValue = $derived(this.reference?.position ?? null);
  readonly pOnTop = $derived(this.#position?.turn === Turn.Top);
  readonly cachedRows = $derived.by((): MoveRow[] =>
    (this.#cachedEval?.moveRows ?? []).map((row, index) => ({ ...row, isSelected: index === this.selectedRow })),
  );

  canUse(level: { methods?: readonly string[] }): boolean {
    return levelSupports(level, this.neededMethod);
  }

  select(index: number): void {
    this.selectedRow = this.selectedRow === index ? null : index;
    this.#rebuildPreview();
  }

  /** No row selected, so no preview: the screen has moved to another turn or position. */
  deselect(): void {
    this.selectedRow = null;
    this.#rebuildPreview();
  }

  analyze(): void {
    const position = this.#position;
    const targets = this.targets;
    if (position === null || targets.length === 0) return;
    const run = ++this.#run;
    const asked = askedKey(position);
    const received: (ComparisonResult | undefined)[] = new Array(targets.length);
    const current = () => run === this.#run && askedKey(this.#position) === asked;
    this.analyzing = true;
    this.analyzeError = null;
    this.running = new Set(targets.map(targetKey));
    this.analyses = [];
    targets.forEach((target, index) => {
      this.#inFlight++;
      this.compare(position, [target])
        .then(([result]) => {
          if (!current() || result === undefined) return;
          received[index] = result;
          this.analyses = received.filter((entry): entry is ComparisonResult => entry !== undefined);
          this.#rebuildPreview();
        })
        .catch((error: unknown) => {
          if (!current()) return;
          this.analyzeError = messageOf(error);
          uiLogger.error('engine analysis failed', error);
        })
        .finally(() => {
          if (current()) {
            const running = new Set(this.running);
            running.delete(targetKey(target));
            this.running = running;
          }
          this.#inFlight--;
          if (this.#inFlight === 0) this.analyzing = false;
        });
    });
  }

  #clear(): void {
    this.#run++;
    this.analyses = null;
    this.analyzeError = null;
    this.selectedRow = null;
    this.running = new Set();
  }

  #rebuildPreview(): void {
    const position = this.#position;
    const index = this.selectedRow;
    const rows = this.#cachedEval !== null ? this.cachedRows : this.moveRows;
    const side = position === null ? null : sideOnRoll(position);
    const row = index === null ? undefined : rows[index];
    if (position === null || row === undefined || (side !== Side.Bottom && side !== Side.Top)) {
      this.preview = null;
      return;
    }
    const preview = movePreview(position.points, side, row.notation);
    if (!preview.ok) {
      uiLogger.error(`the board preview for "${row.notation}" could not be built`, preview.reason);
      this.preview = null;
      return;
    }
    this.preview = {
      position: { ...position, points: preview.points, dice: { ...position.dice, movesCompleted: true } },
      arrows: preview.arrows,
      side,
    };
  }
}
