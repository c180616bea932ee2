// The six modes of a bot game: how much help the player gets and whether the tutor stops the
// game after a decision, with the warn levels and help scopes that tune the tutor.

export const PlayMode = {
  Free: 'free',
  Tutor: 'tutor',
  Teaching: 'teaching',
  Coaching: 'coaching',
  Competition: 'competition',
  IronMan: 'ironMan',
} as const;
export type PlayMode = (typeof PlayMode)[keyof typeof PlayMode];

export const Interruption = { None: 'none', OnError: 'onError', Always: 'always' } as const;
export type Interruption = (typeof Interruption)[keyof typeof Interruption];

export interface ModeRules {
  /** The engine's evaluation is shown during the game. */
  helpAvailable: boolean;
  /** Whether the tutor stops the game after the player's decision. */
  interruption: Interruption;
  /** The player may take the decision back from the tutor card. */
  mayReconsider: boolean;
  /** The tutor card shows the position's value besides what the choice cost. */
  showsAbsoluteEquity: boolean;
  /** The turns' grades are shown while the game goes on. */
  showsErrorsDuringGame: boolean;
  /** The mode is fixed once the match is under way. */
  lockedAfterFirstMove: boolean;
}

export const MODE_RULES: Readonly<Record<PlayMode, Readonly<ModeRules>>> = Object.freeze({
  free: rules(true, Interruption.None, false, true, true, false),
  tutor: rules(true, Interruption.OnError, true, true, true, false),
  teaching: rules(true, Interruption.Always, false, true, true, false),
  coaching: rules(true, Interruption.Always, false, false, true, false),
  competition: rules(false, Interruption.None, false, true, false, false),
  ironMan: rules(false, Interruption.None, false, true, false, true),
});

function rules(
  helpAvailable: boolean,
  interruption: Interruption,
  mayReconsider: boolean,
  showsAbsoluteEquity: boolean,
  showsErrorsDuringGame: boolean,
  lockedAfterFirstMove: boolean,
): Readonly<ModeRules> {
  return Object.freeze({
    helpAvailable,
    interruption,
    mayReconsider,
    showsAbsoluteEquity,
    showsErrorsDuringGame,
    lockedAfterFirstMove,
  });
}

/** The equity lost at which the tutor interrupts in a mode that interrupts on errors. */
export const WarnThreshold = { AnyDifference: 'anyDifference', Error: 'error', Blunder: 'blunder' } as const;
export type WarnThreshold = (typeof WarnThreshold)[keyof typeof WarnThreshold];

/** The error and blunder values are the limits of the move classification. */
export const WARN_THRESHOLD_VALUES: Readonly<Record<WarnThreshold, number>> = Object.freeze({
  anyDifference: 0.001,
  error: 0.02,
  blunder: 0.08,
});

/** Which decisions the tutor looks at. */
export const HelpScope = { All: 'all', CheckerPlay: 'checkerPlay', Cube: 'cube', Double: 'double', Take: 'take' } as const;
export type HelpScope = (typeof HelpScope)[keyof typeof HelpScope];

/** The decision a tutor interruption or a first attempt concerns. */
export const DecisionKind = { CheckerPlay: 'checkerPlay', Double: 'double', Take: 'take' } as const;
export type DecisionKind = (typeof DecisionKind)[keyof typeof DecisionKind];

/** The numbers match documents store for each decision kind. */
export const DECISION_KIND_CODES: Readonly<Record<DecisionKind, number>> = Object.freeze({
  checkerPlay: 1,
  double: 2,
  take: 3,
});

export function modeRules(mode: PlayMode): Readonly<ModeRules> {
  return MODE_RULES[mode];
}

export function helpCovers(scope: HelpScope, decision: DecisionKind): boolean {
  switch (scope) {
    case HelpScope.All:
      return true;
    case HelpScope.CheckerPlay:
      return decision === DecisionKind.CheckerPlay;
    case HelpScope.Cube:
      return decision === DecisionKind.Double || decision === DecisionKind.Take;
    case HelpScope.Double:
      return decision === DecisionKind.Double;
    case HelpScope.Take:
      return decision === DecisionKind.Take;
    default:
      return false;
  }
}

/** A mode locked after the first move can be neither entered nor left once a turn is logged. */
export function mayChangeMode(from: PlayMode, to: PlayMode, turnsLogged: number): boolean {
  if (from === to || turnsLogged <= 0) return true;
  return !modeRules(from).lockedAfterFirstMove && !modeRules(to).lockedAfterFirstMove;
}

export function shouldWarn(mode: PlayMode, threshold: WarnThreshold, equityLost: number | null | undefined): boolean {
  if (modeRules(mode).interruption === Interruption.None) return false;
  if (typeof equityLost !== 'number' || !Number.isFinite(equityLost) || equityLost <= 0) return false;
  return equityLost >= WARN_THRESHOLD_VALUES[threshold];
}

export function decisionKindCode(decision: DecisionKind): number {
  return DECISION_KIND_CODES[decision];
}

/** 1, 2 and 3 read back as the three kinds; any other number as none. */
export function decisionKindFromCode(code: number): DecisionKind | null {
  const found = Object.entries(DECISION_KIND_CODES).find(([, value]) => value === code);
  return found === undefined ? null : (found[0] as DecisionKind);
}
