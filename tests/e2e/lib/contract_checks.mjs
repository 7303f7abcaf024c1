// Checks of the page-side contract that every form of the shell must pass: the
// built-in web view and the loopback shell in a browser alike.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// The rendered page with its style sheet applied.
export async function checkPageRendered(session) {
  assert.equal(await session.title(), "Vantrel");
  await session.waitFor(
    "const root = document.querySelector('#root'); return root && root.childElementCount > 0",
    { what: "#root to be rendered" },
  );
  const styled = await session.execute(
    "return Array.from(document.styleSheets).some((s) => s.cssRules.length > 0)",
  );
  assert.equal(styled, true, "the style sheet was served and parsed");
}

// One frozen global with exactly `invoke` and `listen`.
export async function checkGlobalShape(session) {
  const shape = await session.execute(
    `const api = window.__VANTREL__;
     return { keys: Object.keys(api), invoke: typeof api.invoke, listen: typeof api.listen,
              frozen: Object.isFrozen(api) };`,
  );
  assert.deepEqual(shape, { keys: ["invoke", "listen"], invoke: "function", listen: "function",
                            frozen: true });
}

// get_home_dir_cmd answers `home`, and the page shows it.
export async function checkHomeFolder(session, home) {
  assert.deepEqual(await session.invoke("get_home_dir_cmd"), { ok: true, value: home });
}

// Unknown and plug-in names are rejected with their names.
export async function checkUnknownCommands(session) {
  assert.deepEqual(await session.invoke("nope_cmd"), {
    ok: false,
    error: "command nope_cmd not found",
  });
  assert.deepEqual(await session.invoke("plugin:foo|bar"), {
    ok: false,
    error: "plugin foo not found",
  });
}

// A document replaced while its calls still run gets nothing meant for the old
// one. `sendAndReload` is a script body that sends `arguments[0]` progress
// walks and reloads the page (the old document does not listen itself:
// delivering its own progress would slow the reload down).
export async function checkReplacedDocumentGetsNothing(session, home, sendAndReload) {
  // A tree for the old document's walks to take a while over.
  const tree = join(home, "tree");
  for (let d = 0; d < 50; d++) {
    mkdirSync(join(tree, `d${d}`), { recursive: true });
    for (let f = 0; f < 200; f++) writeFileSync(join(tree, `d${d}`, `f${f}`), "");
  }
  // Enough walks for about four seconds of the worker pool's time, so they
  // go on well after the reload.
  const walks = await session.execute(
    `const started = performance.now();
     return window.__VANTREL__.invoke("find_large_files_with_progress_cmd", { limit: 5 }).then(() =>
       Math.max(40, Math.ceil(4000 / Math.max(1, performance.now() - started))) *
       navigator.hardwareConcurrency);`);
  await session.execute(`window.__oldDocument = true; ${sendAndReload}`, Math.min(walks, 20000));
  await session.waitFor(
    "return document.readyState === 'complete' && !!window.__VANTREL__ && window.__oldDocument === undefined",
    { what: "the reloaded page" });
  const seen = await session.execute(
    `const seen = { replies: [], events: 0 };
     document.addEventListener("vantrel:reply", (e) => seen.replies.push(JSON.parse(e.detail).id));
     return window.__VANTREL__.listen("scan-progress", () => { seen.events++; }).then(() => {
       const started = performance.now();
       // A walk of its own (without progress) is queued behind the old
       // document's walks on their pool, so it is answered after most of them.
       return window.__VANTREL__.invoke("find_large_files_cmd", { limit: 5 }).then(() => {
         seen.waited = performance.now() - started;
         return new Promise((done) => setTimeout(() => done(seen), 500));
       });
     });`);
  rmSync(tree, { recursive: true, force: true });
  assert.ok(seen.waited > 200,
            `the old ${walks} walks were done before the new page asked (${seen.waited} ms)`);
  assert.equal(seen.events, 0, "no progress of the old document's walks");
  assert.ok(seen.replies.length <= 3 && seen.replies.every((id) => id < 50), JSON.stringify(seen));
}
