// Runs the interface tests once and closes with a plain "N passed, N failed" line,
// which CI reads; vitest's own summary is not one it knows. Exits non-zero on failure.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
const vitest = join(uiRoot, 'node_modules', 'vitest', 'vitest.mjs');
const outDir = mkdtempSync(join(tmpdir(), 'vantrel-vitest-'));
const report = join(outDir, 'report.json');

const run = spawnSync(
  process.execPath,
  [vitest, 'run', '--reporter=default', '--reporter=json', `--outputFile.json=${report}`, ...process.argv.slice(2)],
  { cwd: uiRoot, stdio: 'inherit' },
);

let passed = 0;
let failed = 0;
let skipped = 0;
let haveReport = false;
if (existsSync(report)) {
  const r = JSON.parse(readFileSync(report, 'utf8'));
  passed = r.numPassedTests ?? 0;
  failed = r.numFailedTests ?? 0;
  skipped = (r.numPendingTests ?? 0) + (r.numTodoTests ?? 0);
  // A file that fails to load has no tests to count; count it as a failure.
  failed += (r.testResults ?? []).filter((f) => f.status === 'failed' && f.assertionResults?.length === 0).length;
  haveReport = true;
}
rmSync(outDir, { recursive: true, force: true });

console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ''));

if (run.error) console.error(`could not start vitest: ${run.error.message}`);
if (!haveReport) console.error('vitest wrote no JSON report');
const ok = run.status === 0 && haveReport && failed === 0 && passed > 0;
process.exit(ok ? 0 : 1);
