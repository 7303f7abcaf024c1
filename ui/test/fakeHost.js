// A stand-in for the page-side object the native shell injects as window.__VANTREL__.
// It answers like the shell does: invoke resolves with the parsed JSON value or rejects
// with the plain error text; listen resolves with an unlisten function.
//
// `answers` maps a command name to its answer: a value, or a function of the
// arguments that returns a value or a promise, or throws the rejection text.

export function installFakeHost(answers = {}) {
  const calls = [];
  const listeners = new Map(); // event name -> Set of handlers
  let nextId = 1;

  const host = {
    invoke(cmd, ...rest) {
      calls.push(rest.length === 0 ? { cmd } : { cmd, args: rest[0] });
      if (!(cmd in answers)) return Promise.reject(`command ${cmd} not found`);
      const answer = answers[cmd];
      return typeof answer === 'function'
        ? new Promise((resolve) => resolve(answer(rest[0])))
        : Promise.resolve(answer);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const handlers = listeners.get(event);
      const entry = (e) => handler(e);
      handlers.add(entry);
      return Promise.resolve(() => handlers.delete(entry));
    },
  };

  window.__VANTREL__ = host;

  return {
    host,
    calls,
    answers,
    names: () => calls.map((c) => c.cmd),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    // Delivers an event the way the shell does: an event object carrying the payload.
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) {
        handler({ event, id: nextId++, payload });
      }
    },
    uninstall() {
      delete window.__VANTREL__;
    },
  };
}

// A promise with its resolve and reject at hand, for answers a test releases
// when it chooses.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
