// What the analysis views' test page shows, set by the test through `window.__krViews`.

import type { PositionRecord, TurnRecord } from '../../game';
import type { PrPoint, SidesSummary, TurnGrade } from '../../analysis';
import type { EngineInfo } from '../../host/commands';

export interface ChartData {
  progression: PrPoint[];
  trend: { pr: number | null; savedAt: string }[];
  turns: TurnRecord[];
  evals: (TurnGrade | null)[];
}

export interface StatsData {
  stats: SidesSummary;
  unaided: SidesSummary;
}

class ViewsState {
  position = $state<PositionRecord | null>(null);
  played = $state<string | null>(null);
  engines = $state<EngineInfo[]>([]);
  enginesError = $state<string | null>(null);
  charts = $state<ChartData | null>(null);
  stats = $state<StatsData | null>(null);
  selectedTurn = $state(0);
}

export const state = new ViewsState();

export const views = {
  show(position: PositionRecord | null, played: string | null = null): void {
    state.position = position;
    state.played = played;
  },
  charts(data: ChartData | null): void {
    state.charts = data;
  },
  stats(data: StatsData | null): void {
    state.stats = data;
  },
  selectedTurn: (): number => state.selectedTurn,
};

export type ViewsApi = typeof views;
