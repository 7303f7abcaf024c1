// End-to-end checks of the loopback shell: the `vantrel` program serving its
// page on 127.0.0.1, opened by headless Chromium through chromedriver. Run
// through tests/e2e/loopback-run. Under Wine (scripts/test-windows) the same
// checks run against `vantrel.exe`: VANTREL_RUNNER is "wine", VANTREL_BINARY the
// program's Windows path, VANTREL_WORK_DIR its folder on this machine,
// VANTREL_EXPECTED_HOME the profile folder Wine gives and VANTREL_HOME_HOST_DIR
// that folder on this machine.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  checkGlobalShape,
  checkHomeFolder,
  checkPageRendered,
  checkReplacedDocumentGetsNothing,
  checkUnknownCommands,
} from "./lib/contract_checks.mjs";
import { newChromiumSession, startChromeDriver, startVantrel } from "./lib/chromium.mjs";
import { floodConnections, rawRequest, rawStatus, startForeignServer } from "./lib/hostile.mjs";
import { makeProfile } from "./lib/webdriver.mjs";

const binary = process.env.VANTREL_BINARY;
if (!binary) throw new Error("VANTREL_BINARY is not set (use tests/e2e/loopback-run <vantrel binary>)");

const runner = process.env.VANTREL_RUNNER || undefined;
const STARTUP_LINE = "✓ Environment variables loaded from .env";
const profile = makeProfile("vantrel-loopback-e2e-");
const userDataDir = join(profile.root, "chromium-profile");
const marker = `written-${process.pid}-${Date.now()}`;
// Under Wine the program keeps Wine's own profile and data folders: the
// Linux stand-ins would reach it as Windows variables.
const home = runner ? process.env.VANTREL_EXPECTED_HOME : profile.env.HOME;
const homeOnThisMachine = runner ? process.env.VANTREL_HOME_HOST_DIR : profile.env.HOME;
// A closed window ends the program after a few seconds here, not the usual minute.
const grace = { VANTREL_PAGE_GONE_SECONDS: "5" };
const runOptions = runner
  ? { env: grace, cwd: process.env.VANTREL_WORK_DIR, runner }
  : { env: { ...profile.env, ...grace }, cwd: profile.root };

async function openPage(session, run) {
  await session.navigate(run.startAddress);
  await session.waitFor("return document.readyState === 'complete' && !!window.__VANTREL__",
                        { what: "the page load" });
}

// Opens `url` in a second tab of the session's browser (same profile), waits
// for it, and goes back to the first tab.
async function visitInSecondTab(session, url) {
  const first = await session.request("GET", `${session.base}/window`);
  const tab = await session.request("POST", `${session.base}/window/new`, { type: "tab" });
  await session.request("POST", `${session.base}/window`, { handle: tab.handle });
  await session.navigate(url);
  await session.request("DELETE", `${session.base}/window`);
  await session.request("POST", `${session.base}/window`, { handle: first });
}

describe("vantrel loopback shell", { timeout: 240_000 }, () => {
  let driver;
  let run;
  let session;
  let foreign;

  before(async () => {
    // Enough files in the home folder for the large-file search to report progress.
    const files = join(homeOnThisMachine, "files");
    mkdirSync(files, { recursive: true });
    for (let i = 0; i < 120; i++) writeFileSync(join(files, `f${i}.txt`), "x".repeat(i));
    driver = await startChromeDriver();
    foreign = await startForeignServer();
    run = await startVantrel(binary, runOptions);
    session = await newChromiumSession(driver, userDataDir);
    await openPage(session, run);
  });

  after(async () => {
    await session?.close().catch(() => {});
    await run?.stop();
    await driver?.stop();
    await foreign?.close();
    rmSync(profile.root, { recursive: true, force: true });
  });

  test("the page comes from the embedded assets, on our own origin", async () => {
    assert.equal(await session.url(), `${run.origin}/`);
    await checkPageRendered(session);
    assert.equal(await session.execute("return document.cookie"), "", "no cookie of ours");
  });

  test("the window's icon is the embedded /icon.png", async () => {
    const icon = await session.execute(
      `const link = document.querySelector('link[rel="icon"]');
       const image = new Image();
       image.src = link.href;
       return image.decode().then(() => ({ href: link.href, width: image.naturalWidth }),
                                  (e) => ({ href: link.href, error: String(e) }));`,
    );
    assert.equal(icon.href, `${run.origin}/icon.png`);
    assert.ok(icon.width > 0, JSON.stringify(icon));
  });

  test("the page script defines one global with invoke and listen", () => checkGlobalShape(session));

  test("get_home_dir_cmd answers the profile folder", () => checkHomeFolder(session, home));

  test("an unknown command is rejected with its name", () => checkUnknownCommands(session));

  test("a command's progress events reach the page's listener", async () => {
    const result = await session.execute(
      `const events = [];
       return window.__VANTREL__.listen("scan-progress", (e) => events.push(e)).then(async (unlisten) => {
         const answer = await window.__VANTREL__.invoke("find_large_files_with_progress_cmd", { limit: 5 });
         await unlisten();
         return { found: Array.isArray(answer), events };
       });`,
    );
    assert.equal(result.found, true, "the search answered with a list");
    assert.ok(result.events.length >= 2, JSON.stringify(result.events));
    for (const event of result.events) {
      assert.equal(event.event, "scan-progress");
      assert.equal(event.windowLabel, "main");
      assert.equal(event.payload.filesScanned % 50, 0, JSON.stringify(event));
    }
  });

  // Under Wine the flood of calls this check needs outlasts the driver's script
  // time-out; the server that decides it is the same code, checked on Linux.
  test("a reloaded page receives nothing meant for the document it replaced",
       { skip: runner ? "the call flood outlasts the driver's time-out under Wine" : false }, () =>
    // The reload waits until the server has taken every call: a browser drops
    // the requests a page still has open when it goes.
    checkReplacedDocumentGetsNothing(session, homeOnThisMachine,
      `performance.setResourceTimingBufferSize(100000);
       const sent = () => performance.getEntriesByType("resource")
         .filter((e) => e.name.includes("/__vantrel/invoke")).length;
       const before = sent();
       for (let i = 0; i < arguments[0]; i++) {
         window.__VANTREL__.invoke("find_large_files_with_progress_cmd", { limit: 5 });
       }
       return new Promise((done) => {
         const check = () => (sent() - before >= arguments[0] ? done() : setTimeout(check, 10));
         check();
       }).then(() => { location.reload(); });`));

  test("the page cannot use the start address again", async () => {
    const status = await session.execute(
      "return fetch(arguments[0], { redirect: 'manual' }).then((r) => r.status)", run.startAddress,
    );
    assert.equal(status, 403);
    assert.match(run.output.stderr, /refused loopback request GET "\/__vantrel\/start": the start address has been used already/);
  });

  test("nothing of the start address admits a raw client once the page has loaded", async () => {
    const start = new URL(run.startAddress);
    const value = start.searchParams.get("key");
    const call = JSON.stringify({ __invokeKey: value, __document: "d", cmd: "get_home_dir_cmd",
                                  callback: 1, error: 2 });
    const cases = [
      ["the start address again", "GET", start.pathname + start.search, ""],
      ["its value as the credential, for the bridge", "GET", "/__vantrel/channel.js",
       `X-Vantrel-Credential: ${value}\r\n`],
      ["its value as the credential, for a stream", "POST", "/__vantrel/stream",
       `X-Vantrel-Credential: ${value}\r\n`, "{}"],
      ["its value as a cookie", "GET", "/__vantrel/channel.js", `Cookie: vantrel_key=${value}\r\n`],
      ["its value in the call's query", "POST", `/__vantrel/invoke?page=x&key=${value}`, "", call],
    ];
    for (const [what, method, path, fields, body = ""] of cases) {
      assert.equal(await rawStatus(new URL(run.origin).port,
                                   rawRequest(run.origin, method, path, fields, body)), 403, what);
    }
    assert.deepEqual(await session.invoke("get_home_dir_cmd"), { ok: true, value: home });
  });

  test("a second tab taken to another server of 127.0.0.1 or localhost takes nothing that admits", async () => {
    for (const host of ["127.0.0.1", "localhost"]) {
      await visitInSecondTab(session, `http://${host}:${foreign.port}/visited`);
    }
    assert.ok(foreign.heads.length >= 2, JSON.stringify(foreign.heads));
    // Every value the browser sent there, tried in every place ours might be.
    const values = new Set();
    for (const head of foreign.heads) {
      for (const line of head.split("\r\n").slice(1)) {
        const value = line.slice(line.indexOf(":") + 1).trim();
        values.add(value);
        for (const part of value.split(/[;,]\s*/)) values.add(part.slice(part.indexOf("=") + 1));
      }
    }
    const port = new URL(run.origin).port;
    for (const value of values) {
      for (const fields of [`X-Vantrel-Credential: ${value}\r\n`, `Cookie: ${value}\r\n`]) {
        assert.equal(await rawStatus(port, rawRequest(run.origin, "GET", "/__vantrel/channel.js", fields)),
                     403, fields);
      }
    }
    // The replayed heads themselves, sent to our server.
    for (const head of foreign.heads) {
      const replay = head.replace(/^GET \S+/, "GET /__vantrel/channel.js")
        .replace(/\r\nHost: [^\r]*/i, `\r\nHost: ${new URL(run.origin).host}`);
      assert.equal(await rawStatus(port, replay + "\r\n\r\n"), 403, replay);
    }
    assert.deepEqual(await session.invoke("get_home_dir_cmd"), { ok: true, value: home });
  });

  test("cookies another server sets for 127.0.0.1 break neither the calls nor a reload", async () => {
    await visitInSecondTab(session, `http://127.0.0.1:${foreign.port}/cookies`);
    const cookies = await session.execute("return document.cookie");
    assert.ok(cookies.length > 6 * 4000 && cookies.includes("small149=v149"), `${cookies.length} bytes`);
    assert.deepEqual(await session.invoke("get_home_dir_cmd"), { ok: true, value: home });
    await session.execute("location.reload()");
    await session.waitFor("return document.readyState === 'complete' && !!window.__VANTREL__",
                          { what: "the reload" });
    assert.deepEqual(await session.invoke("get_home_dir_cmd"), { ok: true, value: home });
  });

  test("the page's calls answer while hundreds of idle and trickling connections are held", async () => {
    const flood = floodConnections(new URL(run.origin).port, 300);
    try {
      await sleep(500);
      const answers = await session.execute(
        `const calls = [];
         for (let i = 0; i < 20; i++) calls.push(window.__VANTREL__.invoke("get_home_dir_cmd"));
         return Promise.all(calls);`,
      );
      assert.deepEqual(answers, new Array(20).fill(home));
    } finally {
      await flood.stop();
    }
    assert.ok(flood.reopened() > 0, "the server ended connections of the flood");
  });

  test("the start-up line and the start address are on standard output", () => {
    const lines = run.output.stdout.split("\n");
    assert.equal(lines[0], STARTUP_LINE);
    assert.equal(lines[1], run.startAddress);
  });

  test("closing the window ends the program; local storage is kept for the next run", async () => {
    await session.execute("localStorage.setItem('vantrelE2E', arguments[0])", marker);
    await session.close();
    session = undefined;
    const ended = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r(null), 20_000))]);
    assert.deepEqual(ended, { code: 0, signal: null }, "the program ends once its page is gone");

    const firstOrigin = run.origin;
    run = await startVantrel(binary, runOptions);
    assert.equal(run.origin, firstOrigin, "the second run takes the first run's port back");
    session = await newChromiumSession(driver, userDataDir);
    await openPage(session, run);
    assert.equal(await session.execute("return localStorage.getItem('vantrelE2E')"), marker);
    // The profile kept the other server's cookies, and the page still answers.
    assert.ok((await session.execute("return document.cookie")).includes("small149=v149"));
    await checkHomeFolder(session, home);
  });
});
