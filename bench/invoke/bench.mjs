// Invoke round trip and start-up time of the real window, through WebKitWebDriver.
// Prints exactly two lines. Run through bench/invoke/run.
import { rmSync } from "node:fs";

import { makeProfile, newSession, startDriver, until } from "../../tests/e2e/lib/webdriver.mjs";

const binary = process.argv[2];
const CALLS = Number(process.env.VANTREL_BENCH_CALLS ?? 2000);
const WARM_UP = 100;
const LAUNCHES = Number(process.env.VANTREL_BENCH_LAUNCHES ?? 3);
const READY_LINE = /vantrel automation: page ready (\d+) ms after process start/g;

// Runs in the page. WebKit's performance.now() moves in whole milliseconds, and a
// round trip is shorter than that, so each call starts right on a clock tick, and
// after its answer the rest of the current tick is measured by spinning to the
// next one against a calibrated spin rate: sub-millisecond times from the page clock.
const PAGE_BENCH = `
  const [calls, warmUp] = arguments;
  const api = window.__VANTREL__;
  const now = () => performance.now();
  const spinsToNextTick = () => { const t = now(); let n = 0; while (now() === t) n++; return n; };
  const nextTick = () => { const t = now(); let u; while ((u = now()) === t) {} return u; };

  return (async () => {
    for (let i = 0; i < warmUp; i++) await api.invoke("get_home_dir_cmd");
    nextTick();
    let tick = Infinity, spins = 0;
    for (let i = 0; i < 100; i++) {
      const t = now();
      spins += spinsToNextTick();
      tick = Math.min(tick, now() - t);
    }
    const spinsPerTick = spins / 100;
    const times = [];
    for (let i = 0; i < calls; i++) {
      const start = nextTick();
      await api.invoke("get_home_dir_cmd");
      const end = now();
      const left = Math.min(spinsToNextTick() / spinsPerTick, 1);
      times.push(end - start + tick * (1 - left));
    }
    return times;
  })();`;

function percentile(sorted, p) {
  const rank = Math.ceil((p / 100) * sorted.length) - 1;
  return sorted[Math.min(sorted.length - 1, Math.max(0, rank))];
}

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
