// Row selections of the analyzer's two tables: paths in the order the user
// picked them, each path at most once.

export function toggled(selection, path) {
  return selection.includes(path) ? selection.filter((p) => p !== path) : [...selection, path];
}

export function allSelected(selection, rows) {
  return rows.length > 0 && selection.length === rows.length;
}

// The select-all box: clears a selection as large as the table, otherwise
// selects every row's path in table order.
export function afterSelectAll(selection, rows) {
  if (selection.length === rows.length) return [];
  return [...new Set(rows.map((row) => row.path))];
}

// When a scan brings a new list, a path it no longer holds leaves the
// selection: the user cannot see it, so it must not be deleted with the rest.
export function keptIn(selection, rows) {
  const shown = new Set(rows.map((row) => row.path));
  const kept = selection.filter((path) => shown.has(path));
  return kept.length === selection.length ? selection : kept;
}
