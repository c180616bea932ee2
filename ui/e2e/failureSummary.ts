// The last lines of a run of the real window's tests: each failure's first words, after the
// long reports, so that a run read from its end alone still says what failed and why.
import { basename } from 'node:path';
import type { Reporter, TestModule } from 'vitest/node';

const firstLine = (message: string) => (message.split('\n').find((line) => line.trim() !== '') ?? '').slice(0, 300);

export default class FailureSummary implements Reporter {
  onTestRunEnd(modules: ReadonlyArray<TestModule>): void {
    const lines: string[] = [];
    for (const module of modules) {
      const file = basename(module.moduleId);
      for (const error of module.errors()) lines.push(`${file}: ${firstLine(error.message)}`);
      for (const suite of module.children.allSuites()) {
        for (const error of suite.errors()) lines.push(`${file} > ${suite.fullName}: ${firstLine(error.message)}`);
      }
      for (const test of module.children.allTests()) {
        const result = test.result();
        if (result.state !== 'failed') continue;
        lines.push(`${file} > ${test.fullName}: ${result.errors.map((error) => firstLine(error.message)).join(' / ')}`);
      }
    }
    if (lines.length > 0) console.log(`\nFailed, in short:\n${lines.map((line) => `  ✗ ${line}`).join('\n')}\n`);
  }
}
