// Lists of records as the views show them.

// The records of an answer that should be a list: anything but a list gives
// none, and an element that is no object (null among them) is left out, so
// one bad element never takes the rest of the view with it.
export function recordList(value) {
  return Array.isArray(value) ? value.filter((item) => item !== null && typeof item === 'object') : [];
}
