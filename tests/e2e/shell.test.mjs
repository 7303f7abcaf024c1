// End-to-end checks of the desktop shell: the real `vantrel` window under Xvfb,
// driven through WebKitWebDriver. Run through tests/e2e/run.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import {
  checkGlobalShape,
  checkHomeFolder,
  checkPageRendered,
  checkUnknownCommands,
} from "./lib/contract_checks.mjs";
import { makeProfile, newSession, startDriver, until } from "./lib/webdriver.mjs";

const binary = process.env.VANTREL_BINARY;
if (!binary) throw new Error("VANTREL_BINARY is not set (use tests/e2e/run <vantrel binary>)");

const STARTUP_LINE = "✓ Environment variables loaded from .env";
const profile = makeProfile();
const marker = `written-${process.pid}-${Date.now()}`;

describe("vantrel window", { timeout: 180_000 }, () => {
  let driver;
  let session;

  before(async () => {
    driver = await startDriver({ env: profile.env, cwd: profile.root });
    session = await newSession(driver, binary);
    await session.waitFor("return document.readyState === 'complete'", { what: "the page load" });
  });

  after(async () => {
    await driver?.stop();
    rmSync(profile.root, { recursive: true, force: true });
  });

  test("the page comes from the embedded assets", async () => {
    assert.equal(await session.url(), "vantrel://localhost/index.html");
    await checkPageRendered(session);
  });

  test("the window opens at 1200 x 800 and keeps to at least 800 x 600", async () => {
    const inner = "return [window.innerWidth, window.innerHeight]";
    assert.deepEqual(await session.execute(inner), [1200, 800]);
    await session.setWindowRect({ width: 500, height: 400 });
    assert.deepEqual(await session.execute(inner), [800, 600]);
    await session.setWindowRect({ width: 1200, height: 800 });
  });

  test("the page script defines one global with invoke and listen", () => checkGlobalShape(session));

  test("get_home_dir_cmd answers the HOME the test set", () =>
    checkHomeFolder(session, profile.env.HOME));

  test("an unknown command is rejected with its name", () => checkUnknownCommands(session));

  test("listen resolves to a function that ends the listening", async () => {
    const result = await session.execute(
      `return window.__VANTREL__.listen("scan-progress", () => {}).then(async (unlisten) => {
         const type = typeof unlisten;
         await unlisten();
         return type;
       });`,
    );
    assert.equal(result, "function");
  });

  test("a call without the invoke key is dropped and noted on standard error", async () => {
    await session.execute(
      `window.webkit.messageHandlers.vantrel.postMessage(
         { cmd: "get_home_dir_cmd", callback: 1, error: 2 });`,
    );
    const line = 'dropped invoke call "get_home_dir_cmd" from window `main`: missing or wrong invoke key';
    assert.ok(await until(() => driver.output.stderr.includes(line)), driver.output.stderr);
  });

  test("the start-up line is on standard output", () => {
    assert.ok(driver.output.stdout.split("\n").includes(STARTUP_LINE), driver.output.stdout);
  });

  test("localStorage written in one run is read back in the next", async () => {
    await session.execute("localStorage.setItem('vantrelE2E', arguments[0])", marker);
    await session.close();
    session = undefined;

    session = await newSession(driver, binary);
    await session.waitFor("return document.readyState === 'complete'", { what: "the second load" });
    assert.equal(await session.execute("return localStorage.getItem('vantrelE2E')"), marker);
    await session.close();
  });
});
