// End-to-end checks of the interface's views in the real window, with a
// fixture profile folder: the dashboard's figures, the large-file search with
// its live progress and a deletion, and the language chosen in the settings
// surviving the reload. Saves screenshots of every view in both themes and
// names their folder at the end. Run through tests/e2e/run.
import assert from "node:assert/strict";
import { existsSync, rmSync, statfsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { formatBytes } from "../../ui/src/format.js";
import { makeProfile, newSession, startDriver } from "./lib/webdriver.mjs";
import {
  bothThemes,
  bulkTree,
  buttonLabelled,
  navEntry,
  screenshot,
  screenshotFolder,
  setTheme,
  sparseFile,
  textOf,
  textsOf,
  waitForText,
} from "./lib/views.mjs";

const binary = process.env.VANTREL_BINARY;
if (!binary) throw new Error("VANTREL_BINARY is not set (use tests/e2e/run <vantrel binary>)");

const profile = makeProfile("vantrel-views-");
const home = profile.env.HOME;
const shots = screenshotFolder("vantrel-screenshots-");

// Two large files within four levels, one too deep to count, one just too
// small, and enough small files for the search to take a while.
const movie = join(home, "Vidéos", "movie.mkv");
const image = join(home, "a", "b", "c", "disk image.iso");
const tooDeep = join(home, "a", "b", "c", "d", "too-deep.bin");
const justBelow = join(home, "exactly-100000000.bin");
const note = join(home, "Documents", "note.txt");

describe("the interface's views", { timeout: 240_000 }, () => {
  let driver;
  let session;

  before(async () => {
    sparseFile(movie, 150_000_000);
    sparseFile(image, 120_000_000);
    sparseFile(tooDeep, 500_000_000);
    sparseFile(justBelow, 100_000_000);
    sparseFile(note, 12);
    bulkTree(join(home, "bulk"), 300, 1000);
    driver = await startDriver({ env: profile.env, cwd: profile.root, screenshots: true, oneProcessor: true });
    session = await newSession(driver, binary);
    await session.waitFor("return document.readyState === 'complete'", { what: "the page load" });
  });

  after(async () => {
    await driver?.stop();
    rmSync(profile.root, { recursive: true, force: true });
    console.log(`screenshots: ${shots}`);
  });

  test("the dashboard shows the figures of the volume that holds the profile folder", async () => {
    const figure = (card) => `[data-testid="${card}"] [data-part="figure"]`;
    const line = (card) => `[data-testid="${card}"] [data-part="line"]`;
    await waitForText(session, figure("card-large-files"), "(t) => t.length > 0", "the dashboard's figures");

    const fs = statfsSync(home);
    const total = fs.blocks * fs.bsize;
    const free = fs.bfree * fs.bsize;
    assert.equal(await textOf(session, figure("card-large-files")), "2");
    assert.equal(await textOf(session, line("card-large-files")), `${formatBytes(270_000_000)} total`);
    const usage = await textOf(session, line("card-disk-usage"));
    assert.ok(usage.endsWith(` / ${formatBytes(total)}`), usage);
    // Other programs write to the volume meanwhile, so the used share may move a little.
    const percent = Number.parseFloat(await textOf(session, figure("card-disk-usage")));
    assert.ok(Math.abs(percent - ((total - free) / total) * 100) < 1, `${percent}%`);
    assert.match(await textOf(session, figure("card-free-space")), /^\d+(\.\d{1,2})? (B|KB|MB|GB|TB)$/);
    assert.equal(await textOf(session, '[data-testid="header-title"]'), "Dashboard");
    await bothThemes(session, shots, "dashboard");
  });

  test("the analyzer's large-file search shows live progress, and a deletion removes the chosen file", async () => {
    await session.click(navEntry("Analyseur"));
    await waitForText(session, "h1", "(t) => t === 'Analyseur de Disque'", "the analyzer view");
    // Note every progress count the page shows while the search runs.
    await session.execute(`
      window.__shownProgress = [];
      new MutationObserver(() => {
        const counts = document.querySelectorAll('[data-testid="file-progress"] [data-part="count"]');
        if (counts.length) window.__shownProgress.push(counts[0].textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);

    // The search over the fixture takes about a second; the screenshot waits
    // for the panel's entrance and counts only when the panel was still there
    // after it was taken.
    let during = false;
    for (let attempt = 0; attempt < 5 && !during; attempt++) {
      await session.clickWhenThere('[data-testid="scan-files"]:not([disabled])');
      await session.waitFor(
        `const panel = document.querySelector('[data-testid="file-progress"]');
         return !panel || getComputedStyle(panel).opacity === "1";`,
        { what: "the progress panel's entrance" },
      );
      await screenshot(session, shots, "analyzer-scanning-dark", 0);
      during = await session.execute("return !!document.querySelector('[data-testid=\"file-progress\"]')");
      await waitForText(session, '[data-testid="scan-files"]', "(t) => t === 'Réanalyser les Fichiers'", "the search's end");
    }
    assert.ok(during, "the screenshot caught the search while it ran");
    const shown = await session.execute("return window.__shownProgress");
    assert.ok(new Set(shown.filter((n) => n !== "0")).size >= 2, `progress counts shown: ${shown.slice(0, 20)}`);

    await session.click('[data-testid="tab-files"]');
    const rows = '[data-testid="files-panel"] tbody td[title]';
    assert.deepEqual(await textsOf(session, rows), [movie, image]);
    assert.equal(await textOf(session, '[data-testid="files-panel"] h3'), "Top 2 Large Files");
    await bothThemes(session, shots, "analyzer-results");

    await session.click(`input[aria-label=${JSON.stringify(`select ${movie}`)}]`);
    assert.equal(await textOf(session, '[data-part="selected-count"]'), "1 selected");
    await session.click(buttonLabelled("Delete Selected"));
    const message = await waitForText(session, '[data-testid="message"]', "(t) => t.startsWith('✓')", "the deletion's message");
    assert.equal(message, "✓ 1 fichiers supprimés - 0.14 GB libérés");
    await session.waitFor(
      `return Array.from(document.querySelectorAll(arguments[0]), (el) => el.textContent).join("\\n") === arguments[1]`,
      { args: [rows, image], what: "the new list without the deleted file" },
    );
    assert.equal(existsSync(movie), false, "the chosen file is gone");
    for (const kept of [image, tooDeep, justBelow, note]) assert.ok(existsSync(kept), `${kept} is kept`);
    await bothThemes(session, shots, "analyzer-after-deletion");
  });

  test("the cleaner and optimizer views open in both themes", async () => {
    await session.click(navEntry("Nettoyeur"));
    await waitForText(session, "h1", "(t) => t === 'Nettoyeur'", "the cleaner view");
    await bothThemes(session, shots, "cleaner");
    await session.click(navEntry("Optimiseur"));
    await waitForText(session, "h1", "(t) => t === 'Optimiseur Système'", "the optimizer view");
    await bothThemes(session, shots, "optimizer");
  });

  test("English chosen in the settings survives the reload; the theme does not", async () => {
    await session.click(navEntry("Paramètres"));
    await waitForText(session, "h1", "(t) => t === 'Paramètres'", "the settings view");
    await bothThemes(session, shots, "settings");
    await setTheme(session, false);

    await session.click('//label[contains(., "Langue")]//select/option[@value="en"]');
    assert.equal(await session.execute("return document.querySelectorAll('select')[1].value"), "en");
    await session.click(buttonLabelled("Enregistrer les paramètres"));

    await waitForText(session, "nav button", "(t) => t === 'Dashboard'", "the English sidebar after the reload");
    assert.equal(await session.execute("return localStorage.getItem('appLanguage')"), "en");
    assert.deepEqual(JSON.parse(await session.execute("return localStorage.getItem('appSettings')")), {
      theme: "dark",
      autoScan: false,
      scanInterval: 24,
      safeMode: true,
      language: "en",
    });
    assert.equal(await session.execute("return document.documentElement.classList.contains('dark')"), true);
    await waitForText(session, "h1", "(t) => t === 'System Overview'", "the English dashboard");
    await waitForText(session, '[data-testid="card-large-files"] [data-part="line"]', "(t) => t.endsWith('total')", "the figures");
    await bothThemes(session, shots, "dashboard-english");

    await session.click(navEntry("Settings"));
    await waitForText(session, "h1", "(t) => t === 'Paramètres'", "the settings view, still in French");
    assert.equal(await session.execute("return document.querySelectorAll('select')[1].value"), "en");
  });
});
