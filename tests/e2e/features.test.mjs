// End-to-end checks of the cleaner, the optimizer and the malware scan in the
// real window, against fixture folders (TEMP, APPDATA, LOCALAPPDATA and the
// profile folder) and fixture stand-ins for tasklist, taskkill, wmic and reg.
// The only process a fixture tool may end is a child that this test started.
// Saves screenshots and names their folder at the end. Run it with
//   xvfb-run -a node --test tests/e2e/features.test.mjs   (VANTREL_BINARY set)
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { delimiter, join } from "node:path";
import { after, before, describe, test } from "node:test";

import { makeProfile, newSession, startDriver, until } from "./lib/webdriver.mjs";
import {
  bothThemes,
  bulkTree,
  buttonLabelled,
  navEntry,
  screenshot,
  screenshotFolder,
  sparseFile,
  textOf,
  textsOf,
  waitForText,
} from "./lib/views.mjs";

const binary = process.env.VANTREL_BINARY;
if (!binary) throw new Error("VANTREL_BINARY is not set");

const profile = makeProfile("vantrel-features-");
const { HOME: home, TEMP: temp, APPDATA: appData, LOCALAPPDATA: localAppData } = profile.env;
const shots = screenshotFolder("vantrel-feature-screenshots-");
const state = join(profile.root, "tool-state");
const bin = join(profile.root, "bin");

// The tools are looked up beside the program first, then in PATH: the fixture
// tools sit in both places, beside a copy of the program.
const TOOLS = {
  tasklist: `#!/bin/sh
# tasklist /FO CSV /NH: the test's child while it lives, and a small process.
echo "tasklist $*" >> "$VANTREL_FIXTURE_STATE/calls.log"
pid=$(cat "$VANTREL_FIXTURE_STATE/hog.pid")
if kill -0 "$pid" 2>/dev/null; then
  printf '"fixture-hog.exe","%s","Console","1","204,800 K"\\r\\n' "$pid"
fi
printf '"tiny.exe","1","Console","1","1,024 K"\\r\\n'
`,
  taskkill: `#!/bin/sh
# taskkill /PID n /F: ends the test's child only; any other id is refused.
echo "taskkill $*" >> "$VANTREL_FIXTURE_STATE/calls.log"
pid=$(cat "$VANTREL_FIXTURE_STATE/hog.pid")
[ "$1" = "/PID" ] && [ "$2" = "$pid" ] && [ "$3" = "/F" ] || exit 128
kill -9 "$pid"
`,
  wmic: `#!/bin/sh
echo "wmic $*" >> "$VANTREL_FIXTURE_STATE/calls.log"
case "$1" in
  cpu) printf 'LoadPercentage=37\\r\\n' ;;
  startup)
    printf 'Caption      Command                  Location\\r\\n'
    [ -e "$VANTREL_FIXTURE_STATE/disabled-FixtureSync" ] ||
      printf 'FixtureSync  /opt/fixture/sync.sh      HKCU\\\\Run\\r\\n'
    printf 'FixtureChat  /opt/fixture/chat         Startup\\r\\n'
    ;;
  *) exit 1 ;;
esac
`,
  reg: `#!/bin/sh
# reg delete HKCU\\...\\Run /v NAME /f: notes the removal in the state folder.
echo "reg $*" >> "$VANTREL_FIXTURE_STATE/calls.log"
[ "$1" = "delete" ] && [ "$3" = "/v" ] && [ "$5" = "/f" ] || exit 1
touch "$VANTREL_FIXTURE_STATE/disabled-$4"
`,
};

function makeFixture() {
  mkdirSync(state, { recursive: true });
  mkdirSync(bin, { recursive: true });
  copyFileSync(binary, join(bin, "vantrel"));
  chmodSync(join(bin, "vantrel"), 0o755);
  for (const [name, body] of Object.entries(TOOLS)) {
    writeFileSync(join(bin, name), body);
    chmodSync(join(bin, name), 0o755);
  }
  // Cleaning categories: the Windows suffixes are part of one folder name here.
  writeFileSync(join(temp, "setup.tmp"), "x".repeat(1536));
  mkdirSync(join(temp, "old"));
  writeFileSync(join(temp, "old", "trace.log"), "x".repeat(512));
  const chromeCache = `${localAppData}\\Google\\Chrome\\User Data\\Default\\Cache`;
  mkdirSync(chromeCache);
  writeFileSync(join(chromeCache, "data_1"), "x".repeat(4096));
  const logs = `${localAppData}\\Logs`;
  mkdirSync(logs);
  writeFileSync(join(logs, "app.log"), "x".repeat(100));
  writeFileSync(join(appData, "letter.txt"), "keep me");
  // Profile folder: two flagged files at its root, one large file, a bulk tree.
  writeFileSync(join(home, "svchost.exe"), "MZ fixture");
  writeFileSync(join(home, "bitcoin-notes.txt"), "fixture");
  sparseFile(join(home, "Vidéos", "movie.mkv"), 150_000_000);
  bulkTree(join(home, "bulk"), 300, 1000);
}

describe("the cleaner, optimizer and malware scan", { timeout: 300_000 }, () => {
  let driver;
  let session;
  let hog;

  before(async () => {
    makeFixture();
    hog = spawn("sleep", ["600"], { stdio: "ignore" });
    writeFileSync(join(state, "hog.pid"), String(hog.pid));
    const env = {
      ...profile.env,
      VANTREL_FIXTURE_STATE: state,
      PATH: `${bin}${delimiter}${process.env.PATH}`,
    };
    driver = await startDriver({ env, cwd: profile.root, screenshots: true });
    session = await newSession(driver, join(bin, "vantrel"));
    await session.waitFor("return document.readyState === 'complete'", { what: "the page load" });
  });

  after(async () => {
    hog?.kill("SIGKILL");
    await driver?.stop();
    rmSync(profile.root, { recursive: true, force: true });
    console.log(`screenshots: ${shots}`);
  });

  test("the cleaner scans, cleans the temporary files and lists the run in its history", async () => {
    await session.click(navEntry("Nettoyeur"));
    await session.click(buttonLabelled("Analyser Maintenant"));
    const summary = await waitForText(session, '[data-part="summary"]', "(t) => t.startsWith('Found')", "the scan results");
    assert.match(summary, /^Found \d+ files • .+ to free$/);
    assert.equal(
      await textOf(session, '[data-category="temp"] .text-xs'),
      "2 files • 2 KB",
      "setup.tmp and old/trace.log",
    );
    await bothThemes(session, shots, "cleaner-results");

    await session.click(`//*[@data-category="temp"]//button[normalize-space()="Détails"]`);
    await waitForText(session, '[role="dialog"] h3', "(t) => t === 'Temp - Fichiers détaillés'", "the details dialog");
    const listed = await textsOf(session, '[role="dialog"] li p.font-mono');
    assert.deepEqual([...listed].sort(), [join(temp, "old", "trace.log"), join(temp, "setup.tmp")].sort());
    await screenshot(session, shots, "cleaner-details-dark");
    await session.click(buttonLabelled("Fermer"));

    for (const category of ["browser", "logs", "cache"]) {
      await session.click(`input[aria-label="clean ${category}"]`);
    }
    await session.click(buttonLabelled("Start Cleaning"));
    const row = await waitForText(session, '[data-part="history-row"]', "(t) => t.includes('Clean Temp Files')", "the history row");
    assert.match(row, /Clean Temp Files2 files • 2 KB/);
    assert.equal(existsSync(join(temp, "setup.tmp")), false);
    assert.equal(existsSync(join(temp, "old")), false, "the emptied sub-folder is removed");
    assert.ok(existsSync(temp), "the temporary folder itself stays");
    assert.ok(existsSync(join(appData, "letter.txt")), "the unchecked categories are left alone");
    assert.ok(existsSync(`${localAppData}\\Logs/app.log`));
    await session.execute("document.querySelector('[data-part=\"history-row\"]').scrollIntoView({ block: 'end' })");
    await bothThemes(session, shots, "cleaner-history");
  });

  test("the optimizer shows gauges, lists hogs and startup programs from the tools, disables one and kills the hog", async () => {
    await session.click(navEntry("Optimiseur"));
    await waitForText(session, '[data-testid="gauge"] [data-part="figure"]', "(t) => t === '37.0%'", "the processor gauge");
    await waitForText(session, '[data-testid="hogs-card"]', "(t) => t.includes('fixture-hog.exe')", "the memory hogs");
    const hogs = await textOf(session, '[data-testid="hogs-card"]');
    assert.ok(hogs.includes(`PID: ${hog.pid}`) && hogs.includes("200.0 MB"), hogs);
    assert.ok(!hogs.includes("tiny.exe"), "50 MB or less is no hog");
    await waitForText(session, '[data-testid="programs-card"]', "(t) => t.includes('FixtureSync')", "the startup programs");
    assert.deepEqual(await textsOf(session, '[data-part="program-row"] p.font-medium'), ["FixtureSync", "FixtureChat"]);
    await bothThemes(session, shots, "optimizer-loaded");

    await session.click('//*[@data-part="program-row"][.//p[normalize-space()="FixtureSync"]]//button');
    await waitForText(session, '[data-part="program-row"] button', "(t) => t === 'Désactivé'", "the disabled button");
    assert.ok(existsSync(join(state, "disabled-FixtureSync")));
    assert.ok(
      readFileSync(join(state, "calls.log"), "utf8").includes(
        "reg delete HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v FixtureSync /f",
      ),
    );

    await session.click(buttonLabelled("Kill"));
    const question = await waitForText(session, '[role="alertdialog"]', "(t) => t.length > 0", "the kill confirmation");
    assert.ok(question.includes(`Are you sure you want to kill "fixture-hog.exe" (PID: ${hog.pid})?`), question);
    await screenshot(session, shots, "optimizer-kill-confirmation-dark");
    await session.click('//*[@role="alertdialog"]//button[normalize-space()="Cancel"]');
    assert.ok(!readFileSync(join(state, "calls.log"), "utf8").includes("taskkill"), "a declined kill runs nothing");

    await session.click(buttonLabelled("Kill"));
    await session.click('//*[@role="alertdialog"]//button[normalize-space()="OK"]');
    assert.ok(await until(() => hog.exitCode !== null || hog.signalCode !== null, 10_000), "the child was ended");
    await waitForText(session, '[data-testid="hogs-card"]', "(t) => t.includes('Aucune application gourmande détectée')", "the reloaded list");
  });

  test("the analyzer runs both scans side by side and quarantines a threat", async () => {
    await session.click(navEntry("Analyseur"));
    await session.execute(`
      window.__bothShown = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="file-progress"]') && document.querySelector('[data-testid="malware-progress"]')) {
          window.__bothShown = true;
        }
      }).observe(document.body, { subtree: true, childList: true });`);
    let caught = false;
    for (let attempt = 0; attempt < 5 && !caught; attempt++) {
      await session.clickWhenThere('[data-testid="scan-files"]:not([disabled])');
      await session.clickWhenThere('[data-testid="scan-malware"]:not([disabled])');
      // The shot is kept only when both panels were there before and after it.
      const both =
        "return !!document.querySelector('[data-testid=\"file-progress\"]') && !!document.querySelector('[data-testid=\"malware-progress\"]')";
      const shown = await session.waitFor(both, { timeoutMs: 5_000, what: "both progress panels" }).catch(() => false);
      if (shown) {
        await screenshot(session, shots, "analyzer-both-scans-dark", 400);
        caught = await session.execute(both);
      }
      await waitForText(session, '[data-testid="scan-malware"]', "(t) => t === 'Réanalyser les Malwares'", "the malware scan's end", 120_000);
      await waitForText(session, '[data-testid="scan-files"]', "(t) => t === 'Réanalyser les Fichiers'", "the search's end", 60_000);
    }
    assert.ok(await session.execute("return window.__bothShown"), "both progress panels showed at once");

    await session.click('[data-testid="tab-malware"]');
    const target = join(home, "svchost.exe");
    await waitForText(session, '[data-testid="malware-panel"]', `(t) => t.includes(${JSON.stringify(target)})`, "the threat list");
    await bothThemes(session, shots, "analyzer-threats");
    await session.click(`input[aria-label=${JSON.stringify(`select ${target}`)}]`);
    await session.click(buttonLabelled("Quarantine & Delete"));
    // The message line shows above the rescanned list, so one threat is kept.
    const done = await waitForText(session, '[data-testid="message"]', "(t) => t.startsWith('✓')", "the message", 60_000);
    assert.equal(done, "✓ 1 fichiers malveillants supprimés - 0.00 GB libérés");
    assert.equal(existsSync(target), false);
    assert.deepEqual(await textsOf(session, '[data-testid="malware-panel"] tbody tr [data-part="badge"]'), ["MEDIUM"]);
    assert.ok(existsSync(join(home, "bitcoin-notes.txt")), "the unselected threat stays");
    assert.ok(existsSync(join(home, "Vidéos", "movie.mkv")));
  });
});
