// End-to-end checks that the loopback shell stays with its user: a page that
// stops reading for a long while, a stream cut by the server or by the page,
// a long deletion with the window closed, and a flood of connections while the
// page starts. The real `vantrel` program, opened by headless Chromium through
// chromedriver; run through tests/e2e/loopback-run (see loopback.test.mjs for
// the variables under Wine).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { closeSync, mkdirSync, openSync, readdirSync, rmSync, ftruncateSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { newChromiumSession, startChromeDriver, startVantrel } from "./lib/chromium.mjs";
import { makeProfile, until } from "./lib/webdriver.mjs";

const binary = process.env.VANTREL_BINARY;
if (!binary) throw new Error("VANTREL_BINARY is not set (use tests/e2e/loopback-run <vantrel binary>)");
const runner = process.env.VANTREL_RUNNER || undefined;
const underWine = runner ? "its fixture of many thousand files is too slow under Wine; the server is the same code" : false;

const profile = makeProfile("vantrel-liveness-e2e-");
const home = runner ? process.env.VANTREL_EXPECTED_HOME : profile.env.HOME;
const homeOnThisMachine = runner ? process.env.VANTREL_HOME_HOST_DIR : profile.env.HOME;
const grace = { VANTREL_PAGE_GONE_SECONDS: "1" };
const runOptions = runner
  ? { env: grace, cwd: process.env.VANTREL_WORK_DIR, runner }
  : { env: { ...profile.env, ...grace }, cwd: profile.root };

// Sparse files over the large-file threshold, so the large-file search answers
// with one record each: `count` of them give an answer of some megabytes.
function makeLargeFiles(folder, count) {
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < count; i++) {
    const fd = openSync(join(folder, `large-file-with-a-long-name-to-make-the-answer-larger-${i}.bin`), "w");
    ftruncateSync(fd, 150_000_000);
    closeSync(fd);
  }
}

async function openPage(session, run) {
  await session.navigate(run.startAddress);
  await session.waitFor("return document.readyState === 'complete' && !!window.__VANTREL__",
                        { what: "the page load" });
}

// The id under which the server knows the page: every call names it.
function pageIdOf(session) {
  return session.waitFor(
    `const call = performance.getEntriesByType("resource").map((e) => e.name)
       .find((name) => name.includes("/__vantrel/invoke?page="));
     return call && new URL(call).searchParams.get("page");`, { what: "the page's first call" });
}

// Opens the page's stream again from outside, as the page would: the server
// hands the page over to this connection and ends the page's own. A little
// is read, then this connection ends too, so what the server wrote to it
// (and the page never ran) must reach the page when it comes back.
async function takeOverStream(session, origin) {
  const id = await pageIdOf(session);
  const credential = await session.execute("return sessionStorage.getItem('vantrel.credential')");
  const url = new URL(origin);
  const socket = connect(Number(url.port), "127.0.0.1");
  let received = "";
  socket.on("data", (chunk) => (received += chunk.toString("latin1")));
  socket.on("error", () => {});
  socket.write(`POST /__vantrel/stream?page=${id}&seen=0 HTTP/1.1\r\nHost: ${url.host}\r\n` +
               `Origin: ${origin}\r\nContent-Type: application/json\r\nX-Vantrel-Credential: ${credential}\r\n` +
               "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
  assert.ok(await until(() => received.includes("\r\n\r\n"), 5000), "the server took the stream over");
  await sleep(100);
  socket.destroy();
  return received;
}

// Runs in the page: listens to the large-file search's progress, starts it
// and `calls` quick calls, and keeps what comes in `window.__liveness`.
const START_SEARCH = `
  const state = window.__liveness = { events: [], answer: null, error: null, calls: [] };
  return window.__VANTREL__.listen("scan-progress", (e) => state.events.push(e.payload.filesScanned))
    .then(() => {
      window.__VANTREL__.invoke("find_large_files_with_progress_cmd", { limit: arguments[0] })
        .then((a) => { state.answer = a.length; }, (e) => { state.error = String(e); });
      for (let i = 0; i < arguments[1]; i++) {
        window.__VANTREL__.invoke("get_home_dir_cmd").then((v) => state.calls.push(v),
                                                           (e) => state.calls.push("failed: " + e));
      }
      if (arguments[2] > 0) {
        setTimeout(() => { const end = Date.now() + arguments[2]; while (Date.now() < end) {} }, 0);
      }
    });`;

function checkEverythingArrived(state, files, calls) {
  assert.equal(state.error, null);
  assert.equal(state.answer, files);
  assert.deepEqual(state.calls, new Array(calls).fill(home));
  // Progress every 50 entries, every one of them once and in order.
  assert.ok(state.events.length > 10, JSON.stringify(state.events.slice(0, 5)));
  state.events.forEach((value, i) => assert.equal(value, 50 * (i + 1), `event ${i}`));
}

describe("the loopback window stays with its user", { timeout: 480_000 }, () => {
  const files = 40_000;
  let driver;
  let run;
  let session;

  before(async () => {
    if (!runner) makeLargeFiles(join(homeOnThisMachine, "large"), files);
    driver = await startChromeDriver();
    run = await startVantrel(binary, runOptions);
    session = await newChromiumSession(driver, join(profile.root, "chromium-profile"));
    await openPage(session, run);
  });

  after(async () => {
    await session?.close().catch(() => {});
    await run?.stop();
    await driver?.stop();
    rmSync(profile.root, { recursive: true, force: true });
  });

  test("a page that stops reading for 30 s while a search streams loses nothing, and the program lives",
       { skip: underWine }, async () => {
    await session.execute(START_SEARCH, files, 0, 30_000);
    await sleep(25_000);
    assert.equal(run.child.exitCode, null, `the program ended: ${run.output.stderr}`);
    const state = await session.waitFor("return window.__liveness.answer !== null && window.__liveness",
                                        { timeoutMs: 60_000, what: "the search's answer" });
    checkEverythingArrived(state, files, 0);
    assert.equal(run.child.exitCode, null);
  });

  test("a stream cut by the server comes back under the same page and loses nothing",
       { skip: underWine }, async () => {
    await session.execute(START_SEARCH, files, 200, 0);
    const taken = await takeOverStream(session, run.origin);
    assert.match(taken, /^HTTP\/1\.1 200 OK\r\n/);
    const state = await session.waitFor(
      "return window.__liveness.answer !== null && window.__liveness.calls.length === 200 && window.__liveness",
      { timeoutMs: 60_000, what: "every answer" });
    checkEverythingArrived(state, files, 200);
    // The page's first stream ended (the server cut it); the page opened it again.
    const streams = await session.execute(
      "return performance.getEntriesByType('resource').filter((e) => e.name.includes('/__vantrel/stream')).length");
    assert.ok(streams >= 1, `${streams} ended streams`);
  });

  test("a stream cut by the page comes back and loses nothing", { skip: underWine }, async () => {
    // window.stop() ends every fetch of the document, the stream among them,
    // once the search's call has been taken.
    await session.execute(
      `${START_SEARCH.replace("return window.__VANTREL__", "const started = window.__VANTREL__")}
       return started.then(() => new Promise((done) => setTimeout(done, 30))).then(() => window.stop());`,
      files, 0, 0);
    const state = await session.waitFor("return window.__liveness.answer !== null && window.__liveness",
                                        { timeoutMs: 60_000, what: "the search's answer" });
    checkEverythingArrived(state, files, 0);
    assert.deepEqual(await session.invoke("get_home_dir_cmd"), { ok: true, value: home });
  });

  test("a long deletion goes on with the window closed, then the program ends", { skip: underWine }, async () => {
    const count = 250_000;
    const folder = join(homeOnThisMachine, "to-delete");
    mkdirSync(folder, { recursive: true });
    for (let i = 0; i < count; i++) writeFileSync(join(folder, `f${i}`), "");
    await session.execute(
      `const paths = Array.from({ length: arguments[1] }, (_, i) => arguments[0] + "/f" + i);
       window.__VANTREL__.invoke("delete_files_cmd", { paths });`,
      join(home, "to-delete"), count);
    assert.ok(await until(() => readdirSync(folder).length < count, 20_000), "the deletion began");
    const leftWhenClosing = readdirSync(folder).length;
    await session.close();
    session = undefined;
    const leftWhenClosed = readdirSync(folder).length;
    const ended = await Promise.race([run.exited, sleep(120_000).then(() => null)]);
    assert.deepEqual(ended, { code: 0, signal: null }, "the program ends after the deletion");
    assert.equal(readdirSync(folder).length, 0, "every file was deleted");
    assert.ok(leftWhenClosing > 0,
              `the deletion was still running when the window closed (${leftWhenClosed} left once closed)`);
  });

  test("a flood of connections while the page starts does not lock it out", async () => {
    await session?.close().catch(() => {});
    await run.stop();
    run = await startVantrel(binary, runOptions);
    const port = new URL(run.origin).port;
    // Processes that keep 300 connections each open and idle, opening one
    // for each the server ends, up to 1,000 a second each: the server's pool
    // of unproven connections stays full and keeps giving up its oldest.
    const flood = `
      const net = require("node:net");
      let open = 0, opened = 0;
      function one() {
        open++; opened++;
        const s = net.connect(${port}, "127.0.0.1");
        s.on("error", () => {});
        s.on("close", () => { open--; });
      }
      setInterval(() => { for (let i = 0; i < 50 && open < 300; i++) one(); }, 50);
      setInterval(() => process.stdout.write(opened + "\\n"), 500);`;
    const floods = [0, 1].map(() => spawn(process.execPath, ["-e", flood], { stdio: ["ignore", "pipe", "ignore"] }));
    const opened = floods.map(() => 0);
    floods.forEach((child, i) => child.stdout.on("data", (d) => {
      opened[i] = Number(String(d).trim().split("\n").pop());
    }));
    try {
      assert.ok(await until(() => opened.every((n) => n > 600), 20_000), `${opened} connections opened`);
      session = await newChromiumSession(driver, join(profile.root, "chromium-profile-flood"));
      await openPage(session, run).catch(async (error) => {
        const shown = await session.execute("return location.href + ' | ' + document.title + ' | ' + " +
                                            "(document.body ? document.body.innerText.slice(0, 300) : '')")
          .catch((e) => String(e));
        throw new Error(`${error.message}\nthe window shows: ${shown}\nthe program said: ${run.output.stderr.slice(-2000)}`);
      });
    } finally {
      for (const child of floods) child.kill();
    }
    assert.ok(opened.reduce((a, b) => a + b) > 1500, `${opened} connections opened`);
    // The page holds the run's credential: its channel came, and it calls.
    assert.deepEqual(await session.invoke("get_home_dir_cmd"), { ok: true, value: home });
  });
});
