// Invoke round trip and start-up time of the real window, through WebKitWebDriver.
// Prints exactly two lines. Run through bench/invoke/run.
import { rmSync } from "node:fs";

import { makeProfile, newSession, startDriver, until } from "../../tests/e2e/lib/webdriver.mjs";
import { PAGE_BENCH, percentile } from "./page_bench.mjs";

const binary = process.argv[2];
const CALLS = Number(process.env.VANTREL_BENCH_CALLS ?? 2000);
const WARM_UP = 100;
const LAUNCHES = Number(process.env.VANTREL_BENCH_LAUNCHES ?? 3);
const READY_LINE = /vantrel automation: page ready (\d+) ms after process start/g;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const profile = makeProfile("vantrel-bench-");
const driver = await startDriver({ env: profile.env, cwd: profile.root });
try {
  const readyTimes = [];
  let times;
  for (let launch = 0; launch < LAUNCHES; launch++) {
    const seen = [...driver.output.stderr.matchAll(READY_LINE)].length;
    const session = await newSession(driver, binary);
    await session.waitFor("return document.readyState === 'complete' && !!window.__VANTREL__");
    if (!(await until(() => [...driver.output.stderr.matchAll(READY_LINE)].length > seen, 15_000))) {
      throw new Error("the program did not report its page as ready");
    }
    readyTimes.push(Number([...driver.output.stderr.matchAll(READY_LINE)][seen][1]) / 1000);
    if (launch === 0) times = await session.execute(PAGE_BENCH, CALLS, WARM_UP);
    await session.close();
  }
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`invoke round trip: p50 ${percentile(sorted, 50).toFixed(3)} ms, ` +
              `p99 ${percentile(sorted, 99).toFixed(3)} ms`);
  console.log(`start to page ready: ${median(readyTimes).toFixed(2)} s`);
} finally {
  await driver.stop();
  rmSync(profile.root, { recursive: true, force: true });
}
