// Drives the loopback shell: the `vantrel` program with VANTREL_SHELL=loopback
// (or `vantrel.exe` under Wine) and VANTREL_AUTOMATION=1 prints its start
// address, and headless Chromium, through chromedriver, opens it. Every wait is
// bounded.
import { spawn } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";

import { freePort, request, Session } from "./webdriver.mjs";

const CHROMIUM = process.env.VANTREL_CHROMIUM ?? "/usr/lib/chromium/chromium";

function spawnGroup(command, args, options) {
  const child = spawn(command, args, { ...options, stdio: ["ignore", "pipe", "pipe"], detached: true });
  const output = { stdout: "", stderr: "" };
  child.stdout.setEncoding("utf8").on("data", (chunk) => (output.stdout += chunk));
  child.stderr.setEncoding("utf8").on("data", (chunk) => (output.stderr += chunk));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  async function stop() {
    if (child.exitCode !== null || child.signalCode !== null) return;
    try { process.kill(-child.pid, "SIGTERM"); } catch {}
    const done = await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]);
    if (!done) try { process.kill(-child.pid, "SIGKILL"); } catch {}
  }
  return { child, output, exited, stop };
}

// Starts the program (through `runner`, such as "wine", when given) and waits
// for its start address on standard output. With `addressFrom`, the program
// starts its browser as a user's would (no VANTREL_AUTOMATION), and the start
// address is what `addressFrom()` gives once it gives one.
export async function startVantrel(binary, { env, cwd, runner, addressFrom }) {
  const automation = addressFrom ? {} : { VANTREL_AUTOMATION: "1" };
  const run = spawnGroup(runner ?? binary, runner ? [binary] : [], {
    cwd,
    env: { ...process.env, ...env, VANTREL_SHELL: "loopback", ...automation },
  });
  const deadline = Date.now() + 20_000;
  for (;;) {
    const line = addressFrom
      ? addressFrom()
      : run.output.stdout.split("\n").find((l) => l.startsWith("http://127.0.0.1:"));
    if (line) return { ...run, startAddress: line.trim(), origin: new URL(line).origin };
    if (run.child.exitCode !== null) {
      throw new Error(`vantrel exited with ${run.child.exitCode}: ${run.output.stderr}`);
    }
    if (Date.now() > deadline) {
      await run.stop();
      throw new Error(`vantrel printed no start address within 20 s: ${run.output.stdout}`);
    }
    await sleep(50);
  }
}

export async function startChromeDriver() {
  const port = await freePort();
  const run = spawnGroup("chromedriver", [`--port=${port}`], { env: process.env });
  const driver = { url: `http://127.0.0.1:${port}`, output: run.output, stop: run.stop };
  const deadline = Date.now() + 20_000;
  for (;;) {
    try {
      const status = await request("GET", `${driver.url}/status`, undefined, 2000);
      if (status.ready) return driver;
    } catch {}
    if (run.child.exitCode !== null || Date.now() > deadline) {
      await run.stop();
      throw new Error(`chromedriver did not become ready: ${run.output.stderr}`);
    }
    await sleep(100);
  }
}

// A headless Chromium session on the profile folder `userDataDir`, with
// nothing of its own reaching the network.
export async function newChromiumSession(driver, userDataDir) {
  const value = await request("POST", `${driver.url}/session`, {
    capabilities: {
      alwaysMatch: {
        browserName: "chrome",
        "goog:chromeOptions": {
          binary: CHROMIUM,
          args: [
            "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--no-first-run", "--no-default-browser-check", "--window-size=1200,800",
            `--user-data-dir=${userDataDir}`,
          ],
        },
      },
    },
  });
  return new Session(driver, value.sessionId);
}
