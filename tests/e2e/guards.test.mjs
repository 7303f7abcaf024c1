// End-to-end checks that other content cannot reach the window's commands:
// navigations, new windows, frames, downloads, drops, printing, the context
// menu, a huge message and a replaced document. Run through tests/e2e/run.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, test } from "node:test";

import { checkReplacedDocumentGetsNothing } from "./lib/contract_checks.mjs";
import { makeProfile, newSession, startDriver, until } from "./lib/webdriver.mjs";

const binary = process.env.VANTREL_BINARY;
const dragSource = process.env.VANTREL_DRAG_SOURCE;
if (!binary || !dragSource) throw new Error("use tests/e2e/run <vantrel binary>");

const OWN_PAGE = "vantrel://localhost/index.html";
const profile = makeProfile("vantrel-e2e-guards-");
const downloads = join(profile.env.HOME, "Downloads");

// A file and an empty folder under each name a download would take, in the
// download folder and in the home folder (where one goes when there is none).
function placeDownloadFixtures() {
  for (const dir of [downloads, profile.env.HOME]) {
    mkdirSync(join(dir, "empty-folder"), { recursive: true });
    writeFileSync(join(dir, "report.txt"), "original");
  }
  writeFileSync(join(profile.env.XDG_CONFIG_HOME, "user-dirs.dirs"),
                `XDG_DOWNLOAD_DIR="${downloads}"\n`);
}

function folderState(dir) {
  return readdirSync(dir, { withFileTypes: true }).map((entry) => {
    const path = join(dir, entry.name);
    return entry.isDirectory() ? `${entry.name}/ ${readdirSync(path).length} entries`
                               : `${entry.name}: ${readFileSync(path, "utf8")}`;
  }).sort();
}

// A foreign site on loopback: it records every request it gets.
function startForeignSite() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    if (request.url.startsWith("/attachment")) {
      response.writeHead(200, { "content-type": "text/plain",
                                "content-disposition": 'attachment; filename="report.txt"' });
      response.end("overwritten");
      return;
    }
    response.writeHead(200, { "content-type": "text/html" });
    response.end(`<!doctype html><title>foreign</title><script>
      parent.postMessage({ from: location.href,
        handler: typeof (window.webkit && window.webkit.messageHandlers &&
                         window.webkit.messageHandlers.vantrel),
        api: typeof window.__VANTREL__ }, "*");</script>`);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({ base: `http://127.0.0.1:${server.address().port}`, requests,
                close: () => new Promise((done) => server.close(done)) });
    });
  });
}

describe("vantrel window guards", { timeout: 240_000 }, () => {
  let driver;
  let session;
  let site;

  const stderrSince = (mark) => driver.output.stderr.slice(mark);
  async function noted(mark, text) {
    assert.ok(await until(() => stderrSince(mark).includes(text), 5000),
              `standard error should say ${text}; it has:\n${stderrSince(mark)}`);
  }

  // The same document of the application's own page is still shown.
  async function assertSameOwnDocument(marker, what) {
    const state = await session.execute(
      `return { url: location.href, marker: window.__e2eMarker, api: typeof window.__VANTREL__ }`);
    assert.deepEqual(state, { url: OWN_PAGE, marker, api: "object" }, what);
  }

  async function markDocument(marker) {
    await session.execute("window.__e2eMarker = arguments[0]", marker);
  }

  // An element over the top left corner of the page, for real clicks.
  async function placeClickTarget(makeElement, ...args) {
    await session.execute(
      `const el = (function () { ${makeElement} }).apply(null, arguments);
       el.id = "e2e-click-target";
       el.style.cssText = "position:fixed;left:0;top:0;width:200px;height:100px;z-index:2147483647;display:block;background:#fff";
       document.body.append(el);`, ...args);
  }
  function clickTarget(button = 1) {
    execFileSync("xdotool", ["mousemove", "--window", vantrelWindow(), "50", "50",
                             "click", String(button)]);
  }
  async function removeClickTarget() {
    await session.execute(`document.getElementById("e2e-click-target")?.remove()`);
  }

  before(async () => {
    placeDownloadFixtures();
    site = await startForeignSite();
    driver = await startDriver({ env: profile.env, cwd: profile.root });
    session = await newSession(driver, binary);
    await session.waitFor("return document.readyState === 'complete' && !!window.__VANTREL__",
                          { what: "the page load" });
  });

  after(async () => {
    await driver?.stop();
    await site?.close();
    rmSync(profile.root, { recursive: true, force: true });
  });

  test("every navigation to another address is refused and the page stays", async () => {
    const cases = [
      ["location.href", (u) => `location.href = ${JSON.stringify(u)}`],
      ["location.assign", (u) => `location.assign(${JSON.stringify(u)})`],
      ["location.replace", (u) => `location.replace(${JSON.stringify(u)})`],
      ["top.location", (u) => `top.location = ${JSON.stringify(u)}`],
      ["a clicked link", (u) => `const a = document.createElement("a"); a.href = ${JSON.stringify(u)};
                                 document.body.append(a); a.click(); a.remove();`],
      ["a form sent by GET", (u) => `const f = document.createElement("form"); f.method = "get";
                                     f.action = ${JSON.stringify(u)}; document.body.append(f); f.submit();`],
      ["a form sent by POST", (u) => `const f = document.createElement("form"); f.method = "post";
                                      f.action = ${JSON.stringify(u)}; document.body.append(f); f.submit();`],
      ["a meta refresh", (u) => `const m = document.createElement("meta"); m.httpEquiv = "refresh";
                                 m.content = "0;url=" + ${JSON.stringify(u)}; document.head.append(m);`],
    ];
    let n = 0;
    for (const [what, script] of cases) {
      const url = `${site.base}/nav/${++n}`;
      const mark = driver.output.stderr.length;
      await markDocument(what);
      await session.execute(script(url));
      await noted(mark, `vantrel: refused a navigation to "${url}`);
      await assertSameOwnDocument(what, what);
    }
    for (const url of ["about:blank", "data:text/html,<b>replaced</b>", "vantrel://other/index.html"]) {
      const mark = driver.output.stderr.length;
      await markDocument(url);
      await session.execute(`location.href = ${JSON.stringify(url)}`);
      await noted(mark, `vantrel: refused a navigation to ${JSON.stringify(url)}`);
      await assertSameOwnDocument(url, url);
    }
    assert.deepEqual(site.requests.filter((r) => r.startsWith("/nav/")), []);
  });

  test("no new window is created", async () => {
    const opened = await session.execute(`return window.open(arguments[0] + "/new/1") === null`,
                                         site.base);
    assert.equal(opened, true);
    // A link to a new window, clicked by the user.
    const mark = driver.output.stderr.length;
    await placeClickTarget(`const a = document.createElement("a");
      a.href = arguments[0] + "/new/2"; a.target = "_blank"; a.textContent = "open"; return a;`, site.base);
    clickTarget();
    await noted(mark, `vantrel: refused a new window for "${site.base}/new/2"`);
    assert.equal((await session.windowHandles()).length, 1);
    assert.deepEqual(site.requests.filter((r) => r.startsWith("/new/")), []);
    await removeClickTarget();
  });

  test("frames get neither the interface nor the message handler", async () => {
    const mark = driver.output.stderr.length;
    const reports = await session.execute(
      `const reports = [];
       addEventListener("message", (e) => reports.push(e.data));
       const frames = {
         own: "vantrel://localhost/index.html",
         blank: "about:blank",
         data: "data:text/html,<script>parent.postMessage({from: 'data', handler: typeof (window.webkit && webkit.messageHandlers && webkit.messageHandlers.vantrel), api: typeof window.__VANTREL__}, '*')</script>",
         loopback: arguments[0] + "/frame",
       };
       for (const [name, src] of Object.entries(frames)) {
         const f = document.createElement("iframe"); f.id = "e2e-" + name; f.src = src;
         document.body.append(f);
       }
       const s = document.createElement("iframe"); s.id = "e2e-srcdoc"; s.sandbox = "allow-scripts";
       s.srcdoc = "<script>parent.postMessage({from: 'srcdoc', handler: typeof (window.webkit && webkit.messageHandlers && webkit.messageHandlers.vantrel), api: typeof window.__VANTREL__}, '*')</script>";
       document.body.append(s);
       return new Promise((done) => setTimeout(() => {
         const inspect = (id) => {
           const w = document.getElementById(id).contentWindow;
           let access;
           try { access = { url: w.location.href, api: typeof w.__VANTREL__,
                            handler: typeof (w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.vantrel) }; }
           catch (e) { access = "cross-origin"; }
           return access;
         };
         done({ reports, own: inspect("e2e-own"), blank: inspect("e2e-blank") });
       }, 1500));`, site.base);
    // Frames of other addresses are refused like any navigation, so none of
    // them loads or reports; the frames that do exist have nothing.
    assert.deepEqual(reports.reports, []);
    for (const url of ["about:blank", "about:srcdoc", `${site.base}/frame`]) {
      await noted(mark, `vantrel: refused a navigation to ${JSON.stringify(url)}`);
    }
    await noted(mark, 'vantrel: refused a navigation to "data:text/html,<script>');
    assert.deepEqual(reports.own, { url: OWN_PAGE, api: "undefined", handler: "undefined" });
    assert.deepEqual(reports.blank, { url: "about:blank", api: "undefined", handler: "undefined" });
    assert.deepEqual(site.requests.filter((r) => r.startsWith("/frame")), []);
    await session.execute(`document.querySelectorAll("iframe").forEach((f) => f.remove())`);
  });

  test("no download is ever started", async () => {
    const before = { downloads: folderState(downloads), home: folderState(profile.env.HOME) };
    const cases = [
      ["a data address", "report.txt", "data:text/plain,overwritten"],
      ["a data address onto a folder", "empty-folder", "data:text/plain,overwritten"],
      ["a blob address", "report.txt", "blob"],
      ["an own address", "report.txt", "/icon.png"],
    ];
    for (const [what, name, href] of cases) {
      const mark = driver.output.stderr.length;
      await markDocument(what);
      await session.execute(
        `const a = document.createElement("a"); a.download = arguments[0];
         a.href = arguments[1] === "blob" ? URL.createObjectURL(new Blob(["overwritten"])) : arguments[1];
         document.body.append(a); a.click(); a.remove();`, name, href);
      assert.ok(await until(() => /vantrel: refused (a download of|a navigation to)/.test(stderrSince(mark)), 5000),
                `${what}: ${stderrSince(mark)}`);
      await assertSameOwnDocument(what, what);
    }
    const mark = driver.output.stderr.length;
    await session.execute(`location.href = arguments[0] + "/attachment"`, site.base);
    await noted(mark, `vantrel: refused a navigation to "${site.base}/attachment"`);
    await sleep(500);
    assert.deepEqual({ downloads: folderState(downloads), home: folderState(profile.env.HOME) }, before);
    assert.deepEqual(site.requests.filter((r) => r.startsWith("/attachment")), []);
  });

  test("there is no context menu", async () => {
    await placeClickTarget(`const p = document.createElement("p"); p.textContent = "text"; return p;`);
    const windowsBefore = visibleWindows();
    clickTarget(3);
    await sleep(700);
    assert.deepEqual(visibleWindows(), windowsBefore, "a menu window appeared");
    await removeClickTarget();
  });

  test("a message of 100,000 keys is answered by nothing and the window answers at once after it", async () => {
    const result = await session.execute(
      `const fields = {};
       for (let i = 0; i < 100000; i++) fields["k" + i] = i;
       const replies = [];
       const watch = (e) => replies.push(e.detail.slice(0, 80));
       document.addEventListener("vantrel:reply", watch);
       document.dispatchEvent(new CustomEvent("vantrel:call", { detail: JSON.stringify(fields) }));
       const started = performance.now();
       return window.__VANTREL__.invoke("get_home_dir_cmd").then((home) => {
         const elapsed = performance.now() - started;
         document.removeEventListener("vantrel:reply", watch);
         return { home, elapsed, replies: replies.length };
       });`);
    assert.equal(result.home, profile.env.HOME);
    assert.equal(result.replies, 1, "only the real call was answered");
    assert.ok(result.elapsed < 1000, `the real call took ${result.elapsed} ms`);
  });

  test("a replaced document receives nothing meant for the old one", () =>
    checkReplacedDocumentGetsNothing(session, profile.env.HOME,
      `for (let i = 0; i < arguments[0]; i++) {
         window.__VANTREL__.invoke("find_large_files_with_progress_cmd", { limit: 5 });
       }
       location.reload();`));

  test("drops are taken by the shell: nothing dropped loads or runs", async () => {
    const main = vantrelWindow();
    execFileSync("xdotool", ["windowmove", main, "0", "0"]);
    const page = join(profile.root, "dropped.html");
    writeFileSync(page, "<!doctype html><title>dropped</title><p>dropped</p>");
    const cases = [
      "javascript:document.title='dropped'",
      `${site.base}/drop/1`,
      "data:text/html,<title>dropped</title>",
      "about:blank",
      `file://${page}`,
    ];
    for (const address of cases) {
      await markDocument(address);
      const mark = driver.output.stderr.length;
      await dragOnto(address, main);
      await noted(mark, "vantrel: took a drop on the window and ignored it");
      await assertSameOwnDocument(address, address);
      assert.equal(await session.title(), "Vantrel", address);
    }
    assert.deepEqual(site.requests.filter((r) => r.startsWith("/drop/")), []);
  });
});

function visibleWindows() {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", ""], { encoding: "utf8" })
      .trim().split("\n").filter(Boolean).map((id) => {
        let name = "";
        try { name = execFileSync("xdotool", ["getwindowname", id], { encoding: "utf8" }).trim(); } catch {}
        return `${id} ${name}`;
      });
  } catch {
    return [];
  }
}

function vantrelWindow() {
  const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Vantrel$"],
                           { encoding: "utf8" }).trim().split("\n").filter(Boolean);
  assert.equal(ids.length, 1, `one Vantrel window: ${ids}`);
  return ids[0];
}

// Drags `address` from our drag source (placed below the window) onto the
// middle of the window, with real pointer events through xdotool.
async function dragOnto(address, main) {
  const source = spawn(dragSource, ["40", "860", address], { stdio: ["ignore", "pipe", "inherit"] });
  try {
    let out = "";
    source.stdout.setEncoding("utf8").on("data", (chunk) => (out += chunk));
    assert.ok(await until(() => out.includes("ready"), 5000), "the drag source did not start");
    await sleep(200);
    const x = (args) => execFileSync("xdotool", args);
    x(["mousemove", "100", "900"]);
    x(["mousedown", "1"]);
    for (const [px, py] of [[110, 895], [130, 880], [200, 800], [400, 600], [600, 400], [602, 402]]) {
      x(["mousemove", String(px), String(py)]);
      await sleep(60);
    }
    await sleep(200);
    x(["mouseup", "1"]);
    await until(() => out.includes("drag ended"), 3000);
  } finally {
    source.kill("SIGTERM");
  }
}
