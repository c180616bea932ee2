// The last lines of a run of the real window's tests: each failure's first words, after the
// long reports, so that a run read from its end alone still says what failed and why. A case
// that never ran because a set-up before it failed is named as failed with that set-up: the
// counts of the run would call it only skipped.
import { basename } from 'node:path';
import type { Reporter, TestCase, TestModule, TestSuite } from 'vitest/node';

const firstLine = (message: string) => (message.split('\n').find((line) => line.trim() !== '') ?? '').slice(0, 300);

/** The first error of the nearest suite (or the module) around the case whose set-up failed. */
function failedSetUp(test: TestCase): string | undefined {
  for (let around: TestSuite | TestModule = test.parent; ; around = around.parent) {
    const [error] = around.errors();
    if (error) return firstLine(error.message);
    if (around.type === 'module') return undefined;
  }
}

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
        if (result.state === 'failed') lines.push(`${file} > ${test.fullName}: ${result.errors.map((error) => firstLine(error.message)).join(' / ')}`);
        const setUp = result.state === 'skipped' ? failedSetUp(test) : undefined;
        if (setUp !== undefined) lines.push(`${file} > ${test.fullName}: not run, because its set-up failed: ${setUp}`);
      }
    }
    if (lines.length > 0) {
      console.log(`\nFailed, in short:\n${lines.map((line) => `  ✗ ${line}`).join('\n')}\n`);
      process.exitCode = 1;
    }
  }
}
