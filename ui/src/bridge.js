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

// Runs a native command. Commands without arguments get an empty object: the
// shell spreads the argument keys into its message, so no keys are sent.
export function invoke(cmd, args) {
  const api = host();
  if (!api || typeof api.invoke !== 'function') return Promise.reject(MISSING);
  let pending;
  try {
    pending = api.invoke(cmd, args === undefined ? {} : args);
  } catch (err) {
    return Promise.reject(asText(err));
  }
  return Promise.resolve(pending).catch((reason) => {
    throw asText(reason);
  });
}

// Registers `handler` for the named event from any window. Resolves with the
// function that removes the registration; handlers read `event.payload`.
export function listen(event, handler) {
  const api = host();
  if (!api || typeof api.listen !== 'function') return Promise.reject(MISSING);
  let pending;
  try {
    pending = api.listen(event, handler);
  } catch (err) {
    return Promise.reject(asText(err));
  }
  return Promise.resolve(pending).catch((reason) => {
    throw asText(reason);
  });
}
