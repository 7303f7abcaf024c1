// The browser hand-off under Wine (run by scripts/test-windows): `vantrel.exe`
// starts a stand-in browser (Edge's App Paths entry names it) that writes its
// command line and ends at once, as Edge and Chrome do when another process of
// theirs takes the window. The page, opened from that command line in Chromium
// on Linux, keeps the program alive; its end ends the program. VANTREL_BINARY
// is the program's Windows path, VANTREL_WORK_DIR its folder on this machine,
// VANTREL_COMMAND_LINE_FILE the stand-in's file there, VANTREL_EXPECTED_HOME
// the profile folder Wine gives.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { newChromiumSession, startChromeDriver, startVantrel } from "./lib/chromium.mjs";
import { rawRequest, rawStatus } from "./lib/hostile.mjs";
import { makeProfile } from "./lib/webdriver.mjs";

const commandLineFile = process.env.VANTREL_COMMAND_LINE_FILE;
const profile = makeProfile("vantrel-handoff-e2e-");

function startAddressFromCommandLine() {
  if (!existsSync(commandLineFile)) return undefined;
  return /--app=(\S+)/.exec(readFileSync(commandLineFile, "utf8"))?.[1];
}

describe("vantrel.exe after its browser process has ended", { timeout: 120_000 }, () => {
  let driver;
  let run;
  let session;

  after(async () => {
    await session?.close().catch(() => {});
    await run?.stop();
    await driver?.stop();
    rmSync(profile.root, { recursive: true, force: true });
  });

  test("serves its page while the page is connected and ends after it", async () => {
    rmSync(commandLineFile, { force: true });
    driver = await startChromeDriver();
    run = await startVantrel(process.env.VANTREL_BINARY, {
      env: { VANTREL_PAGE_GONE_SECONDS: "5" }, cwd: process.env.VANTREL_WORK_DIR, runner: "wine",
      addressFrom: startAddressFromCommandLine,
    });
    session = await newChromiumSession(driver, join(profile.root, "chromium-profile"));
    await session.navigate(run.startAddress);
    await session.waitFor("return document.readyState === 'complete' && !!window.__VANTREL__",
                          { what: "the page load" });
    // Longer than the grace a gone page gets: the browser's end ended nothing.
    await sleep(8000);
    assert.equal(run.child.exitCode, null, `the program ended: ${run.output.stderr}`);
    assert.deepEqual(await session.invoke("get_home_dir_cmd"),
                     { ok: true, value: process.env.VANTREL_EXPECTED_HOME });

    // The start address stood on the browser's command line: it admits nothing now.
    const start = new URL(run.startAddress);
    const value = start.searchParams.get("key");
    for (const [path, fields] of [
      [start.pathname + start.search, ""],
      ["/__vantrel/channel.js", `X-Vantrel-Credential: ${value}\r\n`],
    ]) {
      assert.equal(await rawStatus(start.port, rawRequest(start.origin, "GET", path, fields)), 403, path);
    }

    await session.close();
    session = undefined;
    const ended = await Promise.race([run.exited, sleep(30_000).then(() => null)]);
    assert.deepEqual(ended, { code: 0, signal: null }, "the program ends once its page is gone");
  });
});
