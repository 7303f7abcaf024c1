import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import CleanerView from './CleanerView.jsx';
import { deferred, installFakeHost } from '../../test/fakeHost.js';

const DESCRIPTIONS = { temp: 'System temp directories', browser: 'Chrome, Firefox, Safari', logs: 'Old system logs', cache: 'Application caches' };
const ICONS = { temp: '🗑️', browser: '🌐', logs: '📝', cache: '💾' };
const RESULTS = {
  total_files: 3,
  total_space: 3072,
  categories: ['temp', 'browser', 'logs', 'cache'].map((category) => ({
    category,
    files_count: category === 'browser' ? 2 : category === 'temp' ? 1 : 0,
    space_to_free: category === 'browser' ? 2048 : category === 'temp' ? 1024 : 0,
    description: DESCRIPTIONS[category],
    icon: ICONS[category],
  })),
  files: [
    { path: '/t/a.tmp', size: 1024, category: 'temp', modified: '2024-03-01T12:00:00Z' },
    { path: '/b/Cache/data_1', size: 1024, category: 'browser', modified: '2024-03-01T12:00:00Z' },
    { path: '/b/Cache/f_00002', size: 1024, category: 'browser', modified: '2024-03-02T12:00:00Z' },
  ],
};
const record = (operation, n) => ({
  id: `00000000-0000-4000-8000-00000000000${n}`,
  operation,
  files_deleted: n,
  space_freed: n * 1024,
  timestamp: '2024-03-01T12:00:00Z',
  status: 'completed',
});

const click = (element) => act(async () => fireEvent.click(element));
const states = () => [...screen.getByTestId('clean-progress').querySelectorAll('[data-part="state"]')].map((el) => el.textContent);

function host(overrides = {}) {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  return installFakeHost({
    scan_for_cleaning_cmd: RESULTS,
    clean_temp_files_cmd: record('clean_temp_files', 1),
    clean_browser_cache_cmd: record('clean_browser_cache', 2),
    clean_log_files_cmd: record('clean_log_files', 3),
    clean_app_cache_cmd: record('clean_app_cache', 4),
    ...overrides,
  });
}

async function scanned(overrides) {
  const fake = host(overrides);
  render(<CleanerView />);
  await click(screen.getByText('Analyser Maintenant'));
  return fake;
}

describe('CleanerView', () => {
  it('shows the start card, then each category state from the events while the scan runs', async () => {
    const answer = deferred();
    const fake = host({ scan_for_cleaning_cmd: () => answer.promise });
    render(<CleanerView />);
    expect(screen.getByText('Analysez votre ordinateur')).toBeTruthy();
    await click(screen.getByText('Analyser Maintenant'));
    expect(fake.calls).toEqual([{ cmd: 'scan_for_cleaning_cmd' }]);
    expect(screen.queryByTestId('start-card')).toBeNull();
    expect(states()).toEqual(['Pending...', 'Pending...', 'Pending...', 'Pending...']);
    act(() => {
      fake.emit('clean-scan-progress', { category: 'temp', status: 'done', files: 12, space: 1536 });
      fake.emit('clean-scan-progress', { category: 'browser', status: 'scanning' });
    });
    expect(states()).toEqual(['12 files • 1.5 KB', 'Scanning...', 'Pending...', 'Pending...']);
    await act(async () => answer.resolve(RESULTS));
    expect(screen.getByTestId('results-card')).toBeTruthy();
    expect(screen.getByText('Found 3 files • 3 KB to free')).toBeTruthy();
  });

  it('keeps the progress map across scans: a second scan shows the last payloads until new ones come', async () => {
    const second = deferred();
    let scans = 0;
    const fake = host({ scan_for_cleaning_cmd: () => (++scans === 1 ? RESULTS : second.promise) });
    render(<CleanerView />);
    await click(screen.getByText('Analyser Maintenant'));
    act(() => fake.emit('clean-scan-progress', { category: 'logs', status: 'done', files: 3, space: 0 }));
    await click(screen.getByText('Re-scan'));
    expect(states()).toEqual(['Pending...', 'Pending...', '3 files • 0 B', 'Pending...']);
  });

  it('lists the categories with their figures; a click on an entry toggles its check box', async () => {
    await scanned();
    const entry = within(document.querySelector('[data-category="browser"]'));
    expect(entry.getByText('Browser')).toBeTruthy();
    expect(entry.getByText('2 files • 2 KB')).toBeTruthy();
    expect(entry.getByText('Chrome, Firefox, Safari')).toBeTruthy();
    const box = entry.getByRole('checkbox');
    expect(box.checked).toBe(true);
    await click(entry.getByText('Browser'));
    expect(box.checked).toBe(false);
  });

  it('runs the checked categories one after the other, newest record at the top of the history', async () => {
    const first = deferred();
    const fake = await scanned({ clean_temp_files_cmd: () => first.promise });
    for (const category of ['browser', 'cache']) await click(screen.getByLabelText(`clean ${category}`));
    await click(screen.getByText('Start Cleaning'));
    expect(fake.names().slice(1)).toEqual(['clean_temp_files_cmd']);
    expect(screen.getByText('Cleaning...').closest('button').disabled).toBe(true);
    await act(async () => first.resolve(record('clean_temp_files', 1)));
    expect(fake.calls.slice(1)).toEqual([{ cmd: 'clean_temp_files_cmd' }, { cmd: 'clean_log_files_cmd' }]);
    const rows = [...screen.getByTestId('history-card').querySelectorAll('[data-part="history-row"]')];
    expect(rows.map((r) => r.querySelector('p').textContent)).toEqual(['Clean Log Files', 'Clean Temp Files']);
    expect(rows[0].textContent).toContain('3 files • 3 KB');
    expect(screen.getByText('Start Cleaning').closest('button').disabled).toBe(false);
  });

  it('asks for at least one category and invokes nothing when none is checked', async () => {
    const fake = await scanned();
    for (const category of ['temp', 'browser', 'logs', 'cache']) await click(screen.getByLabelText(`clean ${category}`));
    await click(screen.getByText('Start Cleaning'));
    expect(screen.getByRole('alert').textContent).toBe('Please select at least one category to clean');
    expect(fake.names()).toEqual(['scan_for_cleaning_cmd']);
  });

  it.each([
    ['the first of two fails', 'temp', null],
    ['the last of two fails', 'logs', 'Error: Access is denied. (os error 5)'],
  ])('when %s, only an error of the last operation is left shown', async (_label, failing, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const command = failing === 'temp' ? 'clean_temp_files_cmd' : 'clean_log_files_cmd';
    const fake = await scanned({
      [command]: () => {
        throw 'Access is denied. (os error 5)';
      },
    });
    for (const category of ['browser', 'cache']) await click(screen.getByLabelText(`clean ${category}`));
    await click(screen.getByText('Start Cleaning'));
    expect(fake.names().slice(1)).toEqual(['clean_temp_files_cmd', 'clean_log_files_cmd']);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(shown);
    expect(screen.getByTestId('history-card').querySelectorAll('[data-part="history-row"]')).toHaveLength(1);
  });

  it('shows a failed scan with its text and keeps the earlier results', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = false;
    await scanned({
      scan_for_cleaning_cmd: () => {
        if (fail) throw 'no walk';
        return RESULTS;
      },
    });
    fail = true;
    await click(screen.getByText('Re-scan'));
    expect(screen.getByRole('alert').textContent).toBe('Scan error: no walk');
    expect(screen.getByTestId('results-card')).toBeTruthy();
  });

  it('lists only the chosen category in the details dialog, and "Détails" leaves the check box alone', async () => {
    await scanned();
    const entry = within(document.querySelector('[data-category="browser"]'));
    await click(entry.getByText('Détails'));
    expect(entry.getByRole('checkbox').checked).toBe(true);
    const dialog = within(screen.getByRole('dialog'));
    expect(dialog.getByText('Browser - Fichiers détaillés')).toBeTruthy();
    // Outside the scrolling view, where the window's engine would place a fixed overlay too low.
    expect(screen.getByTestId('details-overlay').parentElement).toBe(document.body);
    expect(dialog.getAllByRole('listitem').map((li) => li.querySelector('p').textContent)).toEqual([
      '/b/Cache/data_1',
      '/b/Cache/f_00002',
    ]);
    await click(screen.getByRole('dialog'));
    expect(screen.queryByRole('dialog')).not.toBeNull();
    await click(dialog.getByText('Fermer'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await click(entry.getByText('Détails'));
    await click(screen.getByTestId('details-overlay'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows the current time for a record whose timestamp is not a text', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 0, 2, 9, 41, 7));
    await scanned({ clean_temp_files_cmd: { ...record('clean_temp_files', 1), timestamp: 1700000000 } });
    for (const category of ['browser', 'logs', 'cache']) await click(screen.getByLabelText(`clean ${category}`));
    await click(screen.getByText('Start Cleaning'));
    expect(screen.getByTestId('history-card').textContent).toContain(new Date(2025, 0, 2, 9, 41, 7).toLocaleTimeString());
    vi.useRealTimers();
  });

  it('skips null categories and files, and shows no date for a file without one', async () => {
    await scanned({
      scan_for_cleaning_cmd: {
        ...RESULTS,
        categories: [null, RESULTS.categories[0], null],
        files: [null, { ...RESULTS.files[0], modified: null }],
      },
    });
    const card = screen.getByTestId('results-card');
    expect([...card.querySelectorAll('[data-category]')].map((el) => el.dataset.category)).toEqual(['temp']);
    await click(within(card).getByText('Détails'));
    const dialog = within(screen.getByRole('dialog'));
    const items = dialog.getAllByRole('listitem');
    expect(items).toHaveLength(1);
    expect(items[0].querySelectorAll('p')[1].textContent).toBe('1 KB • ');
  });

  it('shows zero totals and empty lists as zeros', async () => {
    await scanned({ scan_for_cleaning_cmd: { total_files: 0, total_space: 0, categories: [], files: [] } });
    expect(screen.getByText('Found 0 files • 0 B to free')).toBeTruthy();
  });
});
