// A minimal WebDriver client for WebKitWebDriver driving the `vantrel` program.
// Plain fetch against the driver's HTTP API; every request and wait is bounded.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const REQUEST_TIMEOUT_MS = 60_000;

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A fresh folder that stands in for the user's profile and data folders.
export function makeProfile(prefix = "vantrel-e2e-") {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const env = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    TEMP: join(root, "temp"),
    APPDATA: join(root, "appdata"),
    LOCALAPPDATA: join(root, "localappdata"),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  return { root, env };
}

export async function request(method, url, body, timeoutMs = REQUEST_TIMEOUT_MS) {
  const response = await fetch(url, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${url}: HTTP ${response.status}, not JSON: ${text.slice(0, 200)}`);
  }
  if (!response.ok) {
    const v = json.value ?? {};
    throw new Error(`${method} ${url}: ${v.error ?? response.status}: ${v.message ?? text}`);
  }
  return json.value;
}

// Starts WebKitWebDriver with the program's environment; the driver passes its
// environment, working folder and standard streams on to the program it starts.
// Compositing is off to save memory, unless the run takes screenshots, which
// WebKit draws only in compositing mode. Painting is done on the processor:
// the GPU painting threads crash now and then in Mesa's software rasteriser,
// which is what a virtual display offers, and take the session with them.
// `oneProcessor` keeps the driver and all it starts on one processor, so that a
// scan that reads folders ahead on every processor still takes long enough to
// be watched while it runs.
export async function startDriver({ env, cwd, screenshots = false, oneProcessor = false }) {
  const port = await freePort();
  const pin = oneProcessor ? "taskset -c 0 " : "";
  // Core dumps are allowed, so that a crash of the program can be told in full.
  const child = spawn("sh", ["-c", `ulimit -c unlimited 2>/dev/null; exec ${pin}WebKitWebDriver --port=${port}`], {
    cwd,
    env: {
      ...process.env,
      ...env,
      VANTREL_AUTOMATION: "1",
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1",
      ...(screenshots ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: "1" }),
    },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true, // its own process group, so stop() also ends the program
  });
  const output = { stdout: "", stderr: "" };
  child.stdout.setEncoding("utf8").on("data", (chunk) => (output.stdout += chunk));
  child.stderr.setEncoding("utf8").on("data", (chunk) => (output.stderr += chunk));
  const exited = new Promise((resolve) => child.once("exit", resolve));

  const driver = {
    url: `http://127.0.0.1:${port}`,
    cwd,
    output,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      try { process.kill(-child.pid, "SIGTERM"); } catch {}
      const done = await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]);
      if (!done) try { process.kill(-child.pid, "SIGKILL"); } catch {}
    },
  };

  const deadline = Date.now() + 20_000;
  for (;;) {
    if (child.exitCode !== null) {
      throw new Error(`WebKitWebDriver exited with ${child.exitCode}: ${output.stderr}`);
    }
    try {
      const status = await request("GET", `${driver.url}/status`, undefined, 2000);
      if (status.ready) return driver;
    } catch {}
    if (Date.now() > deadline) {
      await driver.stop();
      throw new Error("WebKitWebDriver did not become ready within 20 s");
    }
    await sleep(100);
  }
}

export async function newSession(driver, binary) {
  const value = await request("POST", `${driver.url}/session`, {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } },
    },
  });
  return new Session(driver, value.sessionId, binary);
}

export class Session {
  constructor(driver, id, binary) {
    this.driver = driver;
    this.binary = binary;
    this.base = `${driver.url}/session/${id}`;
  }

  // A request of this session. When the session is gone (the program ended or
  // crashed), the error carries the end of what the driver and the program
  // printed, so that a failed run shows why.
  async request(method, url, body) {
    try {
      return await request(method, url, body);
    } catch (error) {
      if (!String(error.message).includes("invalid session id")) throw error;
      const printed = this.driver.output.stderr.slice(-6000);
      const gone = new Error(
        `${error.message}\nthe session is gone; the driver and the program printed:\n${printed}\n${await crashReport(this.driver.cwd, this.binary)}`,
      );
      gone.sessionGone = true;
      throw gone;
    }
  }

  title() { return this.request("GET", `${this.base}/title`); }
  url() { return this.request("GET", `${this.base}/url`); }
  navigate(url) { return this.request("POST", `${this.base}/url`, { url }); }
  windowRect() { return this.request("GET", `${this.base}/window/rect`); }
  windowHandles() { return this.request("GET", `${this.base}/window/handles`); }
  setWindowRect(rect) { return this.request("POST", `${this.base}/window/rect`, rect); }

  // Runs `script` (a function body) in the page; a returned promise is awaited.
  execute(script, ...args) {
    return this.request("POST", `${this.base}/execute/sync`, { script, args });
  }

  // Polls `script` until it returns a truthy value; returns that value.
  async waitFor(script, { args = [], timeoutMs = 15_000, what = script } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        last = await this.execute(script, ...args);
        if (last) return last;
      } catch (error) {
        if (error.sessionGone) throw error;
        last = error;
      }
      if (Date.now() > deadline) {
        throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}; last: ${last}`);
      }
      await sleep(100);
    }
  }

  // Invokes a command through the page's interface: {ok, value} or {ok: false, error}.
  invoke(cmd, args) {
    return this.execute(
      `return window.__VANTREL__.invoke(arguments[0], arguments[1]).then(
         (value) => ({ ok: true, value }),
         (error) => ({ ok: false, error }));`,
      cmd,
      args ?? {},
    );
  }

  async close() {
    await this.request("DELETE", this.base);
  }

  // Elements, found by CSS selector or XPath, and clicked the way a pointer does.
  async find(selector, using = selector.startsWith("/") ? "xpath" : "css selector") {
    const found = await this.request("POST", `${this.base}/element`, { using, value: selector });
    return found[ELEMENT_KEY];
  }
  async click(selector) {
    const id = await this.find(selector);
    await this.request("POST", `${this.base}/element/${id}/click`, {});
  }
  // Waits until the selector finds an element, then clicks it.
  async clickWhenThere(selector, timeoutMs = 15_000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      try {
        return await this.click(selector);
      } catch (error) {
        if (error.sessionGone || Date.now() > deadline) throw error;
      }
      await sleep(100);
    }
  }
  // The window's content as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.request("GET", `${this.base}/screenshot`), "base64");
  }
}

// The threads' stacks from a core file the program left in its working
// folder, when gdb is there to read it.
async function crashReport(folder, binary) {
  await sleep(2000); // the core is written while the process ends
  const core = join(folder, "core");
  if (!existsSync(core)) return "(no core file was left)";
  const gdb = spawnSync("gdb", ["-q", "-batch", "-ex", "thread apply all bt 30", binary, core], {
    encoding: "utf8",
    timeout: 120_000,
  });
  return gdb.error ? `a core file was left; gdb did not run: ${gdb.error.message}` : `${gdb.stdout}${gdb.stderr}`.slice(-20000);
}

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

// Waits until `predicate()` holds, polling; false when the time is up.
export async function until(predicate, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() <= deadline) {
    if (predicate()) return true;
    await sleep(50);
  }
  return predicate();
}
