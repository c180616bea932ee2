/** The board's test page: the board component and move entry as the bundle has them. */
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage } from '../harness';

const here = dirname(fileURLToPath(import.meta.url));

export function buildBoardPage(): Promise<string> {
  return buildTestPage(join(here, 'page.ts'));
}
