// End-to-end checks of the desktop shell: the real `vantrel` window under Xvfb,
// driven through WebKitWebDriver. Run through tests/e2e/run.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, test } from "node:test";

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
    assert.equal(await session.title(), "Vantrel");
    await session.waitFor(
      "const root = document.querySelector('#root'); return root && root.childElementCount > 0",
      { what: "#root to be rendered" },
    );
    const styled = await session.execute(
      "return Array.from(document.styleSheets).some((s) => s.cssRules.length > 0)",
    );
    assert.equal(styled, true, "the style sheet was served and parsed");
  });

  test("the window opens at 1200 x 800 and keeps to at least 800 x 600", async () => {
    const inner = "return [window.innerWidth, window.innerHeight]";
    assert.deepEqual(await session.execute(inner), [1200, 800]);
    await session.setWindowRect({ width: 500, height: 400 });
    assert.deepEqual(await session.execute(inner), [800, 600]);
    await session.setWindowRect({ width: 1200, height: 800 });
  });

  test("the page script defines one global with invoke and listen", async () => {
    const shape = await session.execute(
      `const api = window.__VANTREL__;
       return { keys: Object.keys(api), invoke: typeof api.invoke, listen: typeof api.listen,
                frozen: Object.isFrozen(api) };`,
    );
    assert.deepEqual(shape, { keys: ["invoke", "listen"], invoke: "function", listen: "function",
                              frozen: true });
  });

  test("get_home_dir_cmd answers the HOME the test set, and the page shows it", async () => {
    assert.deepEqual(await session.invoke("get_home_dir_cmd"), { ok: true, value: profile.env.HOME });
    const shown = await session.waitFor(
      `const el = document.querySelector('[data-testid="home-dir"]');
       return el && el.textContent.includes(arguments[0]) ? el.textContent : null;`,
      { args: [profile.env.HOME], what: "the home folder on the page" },
    );
    assert.ok(shown.includes(profile.env.HOME), shown);
  });

  test("an unknown command is rejected with its name", async () => {
    assert.deepEqual(await session.invoke("nope_cmd"), {
      ok: false,
      error: "command nope_cmd not found",
    });
    assert.deepEqual(await session.invoke("plugin:foo|bar"), {
      ok: false,
      error: "plugin foo not found",
    });
  });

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

  test("the page's own world reaches neither the message handler nor the key", async () => {
    const reach = await session.execute(
      `const handlers = window.webkit && window.webkit.messageHandlers;
       return { handler: typeof (handlers && handlers.vantrel),
                bridge: typeof window.__VANTREL_BRIDGE__ };`,
    );
    assert.deepEqual(reach, { handler: "undefined", bridge: "undefined" });

    // What page script can watch (a setter on Object.prototype, a wrapped
    // JSON.stringify, the call events themselves) sees calls but never a key.
    const seen = await session.execute(
      `const seen = [];
       const stringify = JSON.stringify;
       JSON.stringify = function () { const t = stringify.apply(this, arguments); seen.push(t); return t; };
       Object.defineProperty(Object.prototype, "__invokeKey", {
         configurable: true, set(v) { seen.push("set " + v); } });
       const watch = (e) => seen.push(String(e.detail));
       document.addEventListener("vantrel:call", watch);
       return window.__VANTREL__.invoke("get_home_dir_cmd").then((home) => ({ home, seen }))
         .finally(() => {
           document.removeEventListener("vantrel:call", watch);
           delete Object.prototype.__invokeKey;
           JSON.stringify = stringify;
         });`,
    );
    assert.equal(seen.home, profile.env.HOME);
    assert.ok(seen.seen.some((t) => t.includes("get_home_dir_cmd")), JSON.stringify(seen.seen));
    assert.ok(!seen.seen.some((t) => t.includes("__invokeKey") || t.startsWith("set ")),
              JSON.stringify(seen.seen));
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
