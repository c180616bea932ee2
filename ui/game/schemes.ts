// The three interaction schemes of move entry: what each pointer gesture on the board does.

export const EntryAction = {
  MoveUsingFirstUnusedDie: 'MoveUsingFirstUnusedDie',
  MoveUsingLeftDie: 'MoveUsingLeftDie',
  MoveUsingRightDie: 'MoveUsingRightDie',
  MoveUsingBothDice: 'MoveUsingBothDice',
  MoveAnyCheckerToTarget: 'MoveAnyCheckerToTarget',
  MakePoint: 'MakePoint',
  FillTargetPoint: 'FillTargetPoint',
  FillTargetPointOrSwap: 'FillTargetPointOrSwap',
  SwapDiceOrder: 'SwapDiceOrder',
  SwapDiceOrderOrFinalize: 'SwapDiceOrderOrFinalize',
  Finalize: 'Finalize',
  Undo: 'Undo',
  UndoAll: 'UndoAll',
} as const;
export type EntryAction = (typeof EntryAction)[keyof typeof EntryAction];

export const PointerGesture = {
  OwnPointLeftClick: 'OwnPointLeftClick',
  OwnPointCtrlLeftClick: 'OwnPointCtrlLeftClick',
  OwnPointRightClick: 'OwnPointRightClick',
  TargetPointRightClick: 'TargetPointRightClick',
  TargetPointDoubleClick: 'TargetPointDoubleClick',
  DiceClick: 'DiceClick',
} as const;
export type PointerGesture = (typeof PointerGesture)[keyof typeof PointerGesture];

/** What the board view reports; slot 0 for a click on the dice. */
export const ClickKind = {
  LeftClick: 'leftClick',
  CtrlLeftClick: 'ctrlLeftClick',
  RightClick: 'rightClick',
  DoubleClick: 'doubleClick',
  DiceClick: 'diceClick',
} as const;
export type ClickKind = (typeof ClickKind)[keyof typeof ClickKind];

export const InteractionScheme = { Tamsel: 'Tamsel', XG: 'XG', GNUBG: 'GNUBG' } as const;
export type InteractionScheme = (typeof InteractionScheme)[keyof typeof InteractionScheme];

/** A gesture mapped to null does nothing in that scheme. */
export type SchemeTable = Readonly<Record<PointerGesture, EntryAction | null>>;

const TAMSEL: SchemeTable = Object.freeze({
  OwnPointLeftClick: EntryAction.MoveUsingFirstUnusedDie,
  OwnPointCtrlLeftClick: EntryAction.MoveUsingBothDice,
  OwnPointRightClick: EntryAction.FillTargetPointOrSwap,
  TargetPointRightClick: EntryAction.FillTargetPoint,
  TargetPointDoubleClick: EntryAction.MakePoint,
  DiceClick: EntryAction.SwapDiceOrderOrFinalize,
});

const XG: SchemeTable = Object.freeze({
  OwnPointLeftClick: EntryAction.MoveUsingLeftDie,
  OwnPointCtrlLeftClick: EntryAction.MoveUsingBothDice,
  OwnPointRightClick: EntryAction.SwapDiceOrder,
  TargetPointRightClick: null,
  TargetPointDoubleClick: EntryAction.MakePoint,
  DiceClick: EntryAction.Finalize,
});

const GNUBG: SchemeTable = Object.freeze({
  OwnPointLeftClick: EntryAction.MoveUsingLeftDie,
  OwnPointCtrlLeftClick: null,
  OwnPointRightClick: EntryAction.MoveUsingRightDie,
  TargetPointRightClick: null,
  TargetPointDoubleClick: null,
  DiceClick: EntryAction.Finalize,
});

export const INTERACTION_SCHEMES: readonly InteractionScheme[] = [InteractionScheme.Tamsel, InteractionScheme.XG, InteractionScheme.GNUBG];

export function isInteractionScheme(value: unknown): value is InteractionScheme {
  return typeof value === 'string' && (INTERACTION_SCHEMES as readonly string[]).includes(value);
}

/** The XG or GNUBG table for those names, the Tamsel table for any other. */
export function schemeFor(name: string): SchemeTable {
  if (name === InteractionScheme.XG) return XG;
  if (name === InteractionScheme.GNUBG) return GNUBG;
  return TAMSEL;
}
