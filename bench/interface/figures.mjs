// Time from the process start to the dashboard's first figures on screen.
// The shell notes, under automation, when the page's load event reached it,
// counted from the process start; the dashboard marks the moment its figures
// first render (a performance mark), which the page's own clock places
// against its load event. Prints one line: the median launch, with its two parts. Run through bench/interface/run.
import { rmSync } from "node:fs";

import { makeProfile, newSession, startDriver, until } from "../../tests/e2e/lib/webdriver.mjs";

const binary = process.argv[2];
const LAUNCHES = Number(process.env.VANTREL_BENCH_LAUNCHES ?? 3);
const READY_LINE = /vantrel automation: page ready (\d+) ms after process start/g;

const FIGURES_AFTER_LOAD = `
  const mark = performance.getEntriesByName("vantrel-dashboard-figures")[0];
  const nav = performance.getEntriesByType("navigation")[0];
  return mark && nav && nav.loadEventStart > 0 ? mark.startTime - nav.loadEventStart : null;`;

const medianBy = (values, key) => [...values].sort((a, b) => a[key] - b[key])[Math.floor(values.length / 2)];

const profile = makeProfile("vantrel-bench-ui-");
const driver = await startDriver({ env: profile.env, cwd: profile.root });
try {
  const times = [];
  for (let launch = 0; launch < LAUNCHES; launch++) {
    const seen = [...driver.output.stderr.matchAll(READY_LINE)].length;
    const session = await newSession(driver, binary);
    const afterLoad = await session.waitFor(`const t = (() => {${FIGURES_AFTER_LOAD}})(); return t === null ? null : { t };`, {
      what: "the dashboard's first figures",
      timeoutMs: 30_000,
    });
    if (!(await until(() => [...driver.output.stderr.matchAll(READY_LINE)].length > seen, 15_000))) {
      throw new Error("the program did not report its page as ready");
    }
    const readyMs = Number([...driver.output.stderr.matchAll(READY_LINE)][seen][1]);
    times.push({ total: (readyMs + afterLoad.t) / 1000, ready: readyMs / 1000, figures: afterLoad.t / 1000 });
    await session.close();
  }
  const m = medianBy(times, "total");
  console.log(
    `start to dashboard figures: ${m.total.toFixed(2)} s ` +
      `(load event ${m.ready.toFixed(2)} s, then ${m.figures.toFixed(2)} s to the figures)`,
  );
} finally {
  await driver.stop();
  rmSync(profile.root, { recursive: true, force: true });
}
