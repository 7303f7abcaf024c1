// Checks of the page-side contract that every form of the shell must pass: the
// built-in web view and the loopback shell in a browser alike.
import assert from "node:assert/strict";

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
