// Invoke round trip through the loopback shell, in headless Chromium through
// chromedriver. Prints one line. Run through bench/invoke/loopback-run.
import { rmSync } from "node:fs";
import { join } from "node:path";

import { newChromiumSession, startChromeDriver, startVantrel } from "../../tests/e2e/lib/chromium.mjs";
import { makeProfile } from "../../tests/e2e/lib/webdriver.mjs";
import { PAGE_BENCH, percentile } from "./page_bench.mjs";

const binary = process.argv[2];
const CALLS = Number(process.env.VANTREL_BENCH_CALLS ?? 2000);
const WARM_UP = 100;

const profile = makeProfile("vantrel-bench-loopback-");
const driver = await startChromeDriver();
let run;
try {
  run = await startVantrel(binary, { env: profile.env, cwd: profile.root });
  const session = await newChromiumSession(driver, join(profile.root, "chromium-profile"));
  await session.navigate(run.startAddress);
  await session.waitFor("return document.readyState === 'complete' && !!window.__VANTREL__");
  const times = await session.execute(PAGE_BENCH, CALLS, WARM_UP);
  await session.close();
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`invoke round trip (loopback, Chromium): p50 ${percentile(sorted, 50).toFixed(3)} ms, ` +
              `p99 ${percentile(sorted, 99).toFixed(3)} ms`);
} finally {
  await run?.stop();
  await driver.stop();
  rmSync(profile.root, { recursive: true, force: true });
}
