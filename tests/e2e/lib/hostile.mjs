// What a hostile local party has in the loopback end-to-end tests: a server
// of its own on 127.0.0.1 that records every request head the browser sends it
// and can set cookies for 127.0.0.1, raw requests to our server, and a flood of
// idle and trickling connections.
import { createServer, connect } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

// Another program's HTTP server on 127.0.0.1 (and so on localhost). Its
// "/cookies" page sets `bigCookies` cookies of 4 KB and `smallCookies` small
// ones for 127.0.0.1, for a year.
export async function startForeignServer({ bigCookies = 6, smallCookies = 150 } = {}) {
  const heads = [];
  const server = createServer((socket) => {
    let received = "";
    socket.on("data", (chunk) => {
      received += chunk.toString("latin1");
      const end = received.indexOf("\r\n\r\n");
      if (end < 0) return;
      const head = received.slice(0, end);
      received = "";
      heads.push(head);
      const cookies = [];
      if (head.startsWith("GET /cookies")) {
        for (let i = 0; i < bigCookies; i++) cookies.push(`big${i}=${"x".repeat(4000)}`);
        for (let i = 0; i < smallCookies; i++) cookies.push(`small${i}=v${i}`);
      }
      const body = "<!doctype html><title>foreign</title><p>foreign";
      socket.end(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n" +
          cookies.map((c) => `Set-Cookie: ${c}; Max-Age=31536000; Path=/\r\n`).join("") +
          `Content-Length: ${body.length}\r\n\r\n${body}`,
      );
    });
    socket.on("error", () => {});
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { port: server.address().port, heads, close: () => new Promise((r) => server.close(r)) };
}

// Sends `text` to 127.0.0.1:`port` and gives the answer's status (0 when none came).
export function rawStatus(port, text, timeoutMs = 5000) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    let received = "";
    const done = (status) => { socket.destroy(); resolve(status); };
    const timer = setTimeout(() => done(0), timeoutMs);
    socket.on("connect", () => socket.write(text));
    socket.on("data", (chunk) => {
      received += chunk.toString("latin1");
      const match = /^HTTP\/1\.1 (\d{3})/.exec(received);
      if (match) { clearTimeout(timer); done(Number(match[1])); }
    });
    socket.on("error", () => { clearTimeout(timer); done(0); });
  });
}

// A request to our server as a raw client writes it, with `fields` (each ending in CRLF).
export function rawRequest(origin, method, path, fields = "", body = "") {
  const host = new URL(origin).host;
  return `${method} ${path} HTTP/1.1\r\nHost: ${host}\r\nOrigin: ${origin}\r\n` +
    `Content-Type: application/json\r\n${fields}Content-Length: ${Buffer.byteLength(body)}\r\n` +
    `Connection: close\r\n\r\n${body}`;
}

// Holds `count` connections to 127.0.0.1:`port`, half idle and half sending a
// byte of a request head every 50 ms, opening again (at most 20 every 50 ms)
// those the server ends. Ends them all when `stop` is called.
export function floodConnections(port, count) {
  const head = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`;
  const sockets = new Array(count);
  let reopened = 0;
  let stopped = false;
  const open = (i) => {
    const socket = connect(port, "127.0.0.1");
    socket.on("error", () => {});
    socket.on("close", () => { sockets[i] = null; });
    sockets[i] = socket;
  };
  for (let i = 0; i < count; i++) open(i);
  let sent = 0;
  const loop = (async () => {
    while (!stopped) {
      let budget = 20;
      for (let i = 0; i < count; i++) {
        if (sockets[i] === null) {
          if (budget-- > 0) { open(i); reopened++; }
          continue;
        }
        if (i % 2 === 1 && sockets[i].writable) sockets[i].write(head[sent % head.length]);
      }
      sent++;
      await sleep(50);
    }
  })();
  return {
    reopened: () => reopened,
    async stop() {
      stopped = true;
      await loop;
      for (const socket of sockets) socket?.destroy();
    },
  };
}
