import { describe, expect, it } from 'vitest';
import { barPercent, fixed, formatBytes, localDate, localTime, titleWords } from './format.js';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1260, '1.23 KB'],
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [1073741824, '1 GB'],
    [1610612736, '1.5 GB'],
    [1099511627776, '1 TB'],
    [1099511627776 * 1024, '1024 TB'],
    [1099511627776 * 4096, '4096 TB'],
    [null, '0 B'],
    [undefined, '0 B'],
  ])('%s bytes show as %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('fixed', () => {
  it.each([
    [12, 1, '12.0'],
    [3.5, 2, '3.50'],
    [45.678, 1, '45.7'],
    [49.99, 1, '50.0'],
    [null, 1, 'N/A'],
    [Number.NaN, 2, 'N/A'],
  ])('%s with %s decimals is %s', (value, digits, text) => {
    expect(fixed(value, digits)).toBe(text);
  });
});

describe('barPercent', () => {
  it.each([
    [42.5, 42.5],
    [-3, 0],
    [250, 100],
    [null, 0],
    ['50', 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
  ])('%s fills %s%% of the bar', (value, width) => {
    expect(barPercent(value)).toBe(width);
  });
});

describe('titleWords', () => {
  it.each([
    ['clean_temp_files', 'Clean Temp Files'],
    ['temp', 'Temp'],
    ['browser', 'Browser'],
    ['', ''],
  ])('%s reads %s', (text, shown) => {
    expect(titleWords(text)).toBe(shown);
  });
});

describe('localDate', () => {
  it('shows a record date in the locale form and odd text as it came', () => {
    expect(localDate('2024-03-01T12:00:00Z')).toBe(new Date(Date.UTC(2024, 2, 1, 12)).toLocaleDateString());
    expect(localDate('not a date')).toBe('not a date');
  });
});

describe('a missing date', () => {
  it.each([
    ['null', null],
    ['absent', undefined],
    ['empty', ''],
  ])('(%s) shows nothing, not 1 January 1970', (_label, value) => {
    expect(localDate(value)).toBe('');
    expect(localTime(value)).toBe('');
  });
});
