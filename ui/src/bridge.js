// The page's only way to reach the native side. The shell injects
// window.__VANTREL__ at document start; everything here goes through it.

const MISSING = 'The Vantrel page interface is not available';

function host() {
  return typeof window !== 'undefined' ? window.__VANTREL__ : undefined;
}

// Views expect a rejection reason they can print as it is, so anything that
// is not already text (an Error thrown by the page-side script, say) becomes text.
function asText(reason) {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function call(method, ...params) {
  const api = host();
  if (!api || typeof api[method] !== 'function') return Promise.reject(MISSING);
  let pending;
  try {
    pending = api[method](...params);
  } catch (err) {
    return Promise.reject(asText(err));
  }
  return Promise.resolve(pending).catch((reason) => {
    throw asText(reason);
  });
}

// Runs a native command. A command without arguments is invoked without an
// argument object at all, so the shell sends no argument keys.
export function invoke(cmd, args) {
  return args === undefined ? call('invoke', cmd) : call('invoke', cmd, args);
}

// Registers `handler` for the named event from any window. Resolves with the
// function that removes the registration; handlers read `event.payload`.
export function listen(event, handler) {
  return call('listen', event, handler);
}
