// Helpers for driving the interface's views the way a person does: clicks on
// what is on screen, reads of what it shows, and screenshots in both themes.
import { closeSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

// Where this run's screenshots go: $VANTREL_SCREENSHOTS, else a new folder.
export function screenshotFolder(prefix) {
  const named = process.env.VANTREL_SCREENSHOTS;
  if (named) {
    mkdirSync(named, { recursive: true });
    return named;
  }
  return mkdtempSync(join(tmpdir(), prefix));
}

// A file of `size` bytes that takes no disk space.
export function sparseFile(path, size) {
  mkdirSync(dirname(path), { recursive: true });
  const fd = openSync(path, "w");
  try {
    ftruncateSync(fd, size);
  } finally {
    closeSync(fd);
  }
}

// `folders` folders of `files` empty files each, below `root`.
export function bulkTree(root, folders, files) {
  for (let d = 0; d < folders; d++) {
    const folder = join(root, `d${d}`);
    mkdirSync(folder, { recursive: true });
    for (let f = 0; f < files; f++) closeSync(openSync(join(folder, `f${f}`), "w"));
  }
}

// XPath of a button whose text, white space aside, is `label`.
export const buttonLabelled = (label) => `//button[normalize-space()=${JSON.stringify(label)}]`;
export const navEntry = (label) => `//nav//button[normalize-space()=${JSON.stringify(label)}]`;

// The text of the first element the selector finds, or null.
export function textOf(session, selector) {
  return session.execute(
    "const el = document.querySelector(arguments[0]); return el ? el.textContent : null;",
    selector,
  );
}

export function textsOf(session, selector) {
  return session.execute(
    "return Array.from(document.querySelectorAll(arguments[0]), (el) => el.textContent);",
    selector,
  );
}

export function waitForText(session, selector, predicate, what, timeoutMs = 30_000) {
  return session.waitFor(
    `const el = document.querySelector(arguments[0]);
     return el && (${predicate})(el.textContent) ? el.textContent : null;`,
    { args: [selector], timeoutMs, what },
  );
}

export const isDark = (session) => session.execute("return document.documentElement.classList.contains('dark')");

export async function setTheme(session, dark) {
  if ((await isDark(session)) !== dark) await session.click('[data-testid="theme-toggle"]');
  await session.waitFor("return document.documentElement.classList.contains('dark') === arguments[0]", {
    args: [dark],
    what: `the ${dark ? "dark" : "light"} theme`,
  });
}

// Saves the window as <folder>/<name>.png once the entrance animations are over.
export async function screenshot(session, folder, name, settleMs = 900) {
  if (settleMs) await sleep(settleMs);
  const file = join(folder, `${name}.png`);
  writeFileSync(file, await session.screenshot());
  return file;
}

// One screenshot in each theme; the window is left dark, as it starts.
export async function bothThemes(session, folder, name) {
  await setTheme(session, true);
  await screenshot(session, folder, `${name}-dark`);
  await setTheme(session, false);
  await screenshot(session, folder, `${name}-light`);
  await setTheme(session, true);
}
