// Number, byte and date forms shared by the views.

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// 1536 -> "1.5 KB". The unit list ends at TB, so 1,024 TB and more stay in TB
// ("1024 TB", "2048 TB"). Anything that is not a positive count (absent, null,
// not finite) shows as "0 B" rather than breaking the view.
export function formatBytes(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n) || n <= 0) return '0 B';
  const i = Math.min(Math.max(Math.floor(Math.log(n) / Math.log(1024)), 0), UNITS.length - 1);
  const value = Math.round((n / 1024 ** i) * 100) / 100;
  return `${value} ${UNITS[i]}`;
}

// A figure with exactly `digits` decimals (12 -> "12.0"); a figure that is not
// a finite number (null from the native side) shows as "N/A".
export function fixed(value, digits) {
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(digits) : 'N/A';
}

// A share as the width of a bar, from 0 to 100; 0 when it is not a finite
// number.
export function barPercent(value) {
  return Number.isFinite(value) ? Math.min(Math.max(value, 0), 100) : 0;
}

// A missing date (null, absent, empty) is no date at all, not the instant 0
// that `new Date(null)` would make of it.
function parsed(text) {
  if (text === null || text === undefined || text === '') return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Record dates in the web view's own locale format; text that is not a date
// is shown as it came, and a missing one shows nothing.
export function localDate(text) {
  const date = parsed(text);
  return date ? date.toLocaleDateString() : String(text ?? '');
}

export function localTime(text) {
  const date = parsed(text);
  return date ? date.toLocaleTimeString() : String(text ?? '');
}

// "clean_temp_files" -> "Clean Temp Files".
export function titleWords(text) {
  return String(text ?? '')
    .replace(/_/g, ' ')
    .replace(/(^|\s)(\S)/g, (_m, space, first) => space + first.toUpperCase());
}
