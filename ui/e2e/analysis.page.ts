// What the grading end-to-end test runs inside the program's page: the analysis modules and the
// turn fixtures, bundled into one script that sets `window.KrAnalysis`.
export { defaultGraders, defaultMoveGrader, findCubeGrader, gradeMatch, listEngines } from '../analysis';
export { sampleTurns } from '../analysis/testing/turns';
