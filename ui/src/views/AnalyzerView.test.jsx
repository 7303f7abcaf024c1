import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import AnalyzerView, { badgeClass } from './AnalyzerView.jsx';
import { deferred, installFakeHost } from '../../test/fakeHost.js';
import { afterSelectAll, keptIn, toggled } from './selection.js';

const file = (path, mb = 200) => ({ path, size: mb * 1048576, size_mb: mb, modified: '2024-03-01T12:00:00Z' });
const threat = (path, level = 'high') => ({
  path,
  threat_level: level,
  threat_type: 'trojan',
  reason: 'Suspicious name',
  size: 10,
  hash: null,
  is_autostart: false,
});

const click = (element) => act(async () => fireEvent.click(element));
const button = (id) => screen.getByTestId(id);
const checkbox = (path) => screen.getByLabelText(`select ${path}`);
const selectAll = () => screen.getByLabelText('select all');
const countText = () => screen.getByTestId(/-panel$/).querySelector('[data-part="selected-count"]').textContent;
const fills = (panel) => [...screen.getByTestId(panel).querySelectorAll('[data-part="fill"]')].map((el) => el.style.width);

function host(overrides = {}) {
  return installFakeHost({
    find_large_files_with_progress_cmd: [file('/home/ana/a.iso', 300), file('/home/ana/b.mkv', 200)],
    get_home_dir_cmd: '/home/ana',
    scan_for_malware_with_progress_cmd: [threat('/home/ana/x.exe', 'critical')],
    delete_files_cmd: { deleted: 0, freed: 0 },
    ...overrides,
  });
}

describe('AnalyzerView', () => {
  it('registers its two listeners at mount, runs nothing until a click, and removes them at unmount', async () => {
    const fake = host();
    const { unmount } = render(<AnalyzerView />);
    await act(async () => {});
    expect(fake.listenerCount('scan-progress')).toBe(1);
    expect(fake.listenerCount('malware-scan-progress')).toBe(1);
    expect(fake.calls).toEqual([]);
    unmount();
    expect(fake.listenerCount('scan-progress')).toBe(0);
    expect(fake.listenerCount('malware-scan-progress')).toBe(0);
  });

  it('runs the large-file search with live progress, then shows its list only once the tab is clicked', async () => {
    const answer = deferred();
    const fake = host({ find_large_files_with_progress_cmd: () => answer.promise });
    render(<AnalyzerView />);
    await act(async () => {});
    expect(button('scan-files').textContent).toBe('Analyser les Fichiers');
    await click(button('scan-files'));
    expect(fake.calls).toEqual([{ cmd: 'find_large_files_with_progress_cmd', args: { limit: 100 } }]);
    expect(button('scan-files').disabled).toBe(true);
    expect(button('scan-files').textContent).toBe('Analyse en cours...');
    expect(fills('file-progress')).toEqual(['0%', '0%']);

    act(() => fake.emit('scan-progress', { filesScanned: 7500, filesFound: 25 }));
    const counts = [...screen.getByTestId('file-progress').querySelectorAll('[data-part="count"]')].map((el) => el.textContent);
    expect(counts).toEqual(['7500', '25']);
    await waitFor(() => expect(fills('file-progress')).toEqual(['100%', '50%']));

    await act(async () => answer.resolve([file('/home/ana/a.iso')]));
    expect(screen.queryByTestId('file-progress')).toBeNull();
    expect(button('scan-files').textContent).toBe('Réanalyser les Fichiers');
    expect(screen.queryByTestId('files-panel')).toBeNull();
    expect(button('tab-malware').textContent).toBe('Malware (0)');

    await click(button('tab-files'));
    expect(within(button('files-panel')).getByText('Top 1 Large Files')).toBeTruthy();
    expect(within(button('files-panel')).getByText('200.00 MB')).toBeTruthy();
  });

  it('runs the malware scan on the home folder, or on "/Users" when the home folder is refused', async () => {
    const fake = host({
      get_home_dir_cmd: () => {
        throw 'Could not find home directory';
      },
    });
    render(<AnalyzerView />);
    await click(button('scan-malware'));
    expect(fake.calls).toEqual([
      { cmd: 'get_home_dir_cmd' },
      { cmd: 'scan_for_malware_with_progress_cmd', args: { rootPath: '/Users', limit: 100 } },
    ]);
    expect(button('tab-malware').textContent).toBe('Malware (1)');
    expect(button('scan-malware').textContent).toBe('Réanalyser les Malwares');
  });

  it('fills the malware bars by their own scales, both panels side by side', async () => {
    const files = deferred();
    const threats = deferred();
    const fake = host({
      find_large_files_with_progress_cmd: () => files.promise,
      scan_for_malware_with_progress_cmd: () => threats.promise,
    });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('scan-malware'));
    act(() => fake.emit('malware-scan-progress', { filesScanned: 12000, threatsFound: 40 }));
    await waitFor(() => expect(fills('malware-progress')).toEqual(['100%', '40%']));
    const panels = [...document.querySelectorAll('[data-testid$="-progress"]')].map((el) => el.dataset.testid);
    expect(panels).toEqual(['file-progress', 'malware-progress']);
    expect(button('scan-files').disabled && button('scan-malware').disabled).toBe(true);
  });

  it('keeps the old list after a failed search and only logs the failure', async () => {
    let fail = false;
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    host({
      find_large_files_with_progress_cmd: () => {
        if (fail) throw 'walk failed';
        return [file('/home/ana/a.iso')];
      },
    });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    fail = true;
    await click(button('scan-files'));
    expect(errors).toHaveBeenCalledWith('Error loading files:', 'walk failed');
    await click(button('tab-files'));
    expect(screen.getByText('/home/ana/a.iso')).toBeTruthy();
    expect(screen.queryByTestId('message')).toBeNull();
  });

  it('deletes the selection in the order picked, shows the GB message and runs the search again', async () => {
    let scans = 0;
    const fake = host({
      find_large_files_with_progress_cmd: () =>
        ++scans === 1 ? [file('/h/1'), file('/h/2'), file('/h/3'), file('/h/4')] : [file('/h/4')],
      delete_files_cmd: { deleted: 3, freed: 1610612736 },
    });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('tab-files'));
    for (const path of ['/h/3', '/h/1', '/h/2']) await click(checkbox(path));
    expect(countText()).toBe('3 selected');
    await click(screen.getByText('Delete Selected'));
    expect(fake.calls.filter((c) => c.cmd === 'delete_files_cmd')).toEqual([
      { cmd: 'delete_files_cmd', args: { paths: ['/h/3', '/h/1', '/h/2'] } },
    ]);
    expect(fake.names().at(-1)).toBe('find_large_files_with_progress_cmd');
    expect(screen.getByTestId('message').textContent).toBe('✓ 3 fichiers supprimés - 1.50 GB libérés');
    expect(countText()).toBe('Select all');
  });

  it('shows 0.00 GB for a deletion that frees nothing', async () => {
    host({ delete_files_cmd: { deleted: 0, freed: 0 } });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('tab-files'));
    await click(checkbox('/home/ana/a.iso'));
    await click(screen.getByText('Delete Selected'));
    expect(screen.getByTestId('message').textContent).toBe('✓ 0 fichiers supprimés - 0.00 GB libérés');
  });

  it('keeps the selection after a failed deletion, shows the text and starts no rescan', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = host({
      delete_files_cmd: () => {
        throw 'invalid args `paths` for command `delete_files_cmd`: expected a sequence';
      },
    });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('tab-files'));
    await click(checkbox('/home/ana/b.mkv'));
    await click(screen.getByText('Delete Selected'));
    expect(screen.getByTestId('message').textContent).toBe(
      '✗ Erreur: invalid args `paths` for command `delete_files_cmd`: expected a sequence',
    );
    expect(screen.getByTestId('message').className).toContain('bg-red-50');
    expect(errors).toHaveBeenCalledWith('Error deleting files:', expect.stringContaining('invalid args'));
    expect(countText()).toBe('1 selected');
    expect(fake.names().filter((n) => n === 'find_large_files_with_progress_cmd')).toHaveLength(1);
  });

  it('disables both delete buttons while one deletion runs', async () => {
    const deletion = deferred();
    host({ delete_files_cmd: () => deletion.promise });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('tab-files'));
    await click(checkbox('/home/ana/a.iso'));
    await click(screen.getByText('Delete Selected'));
    expect(screen.getByText('Deleting...').closest('button').disabled).toBe(true);
    await act(async () => deletion.resolve({ deleted: 1, freed: 0 }));
    expect(screen.queryByText('Deleting...')).toBeNull();
  });

  it('quarantines threats with its own message, and the rescan keeps that message', async () => {
    let scans = 0;
    const fake = host({
      scan_for_malware_with_progress_cmd: () =>
        ++scans === 1 ? [threat('/h/x.exe'), threat('/h/y.vbs', 'low')] : [threat('/h/y.vbs', 'low')],
      delete_files_cmd: { deleted: 1, freed: 536870912 },
    });
    render(<AnalyzerView />);
    await click(button('scan-malware'));
    await click(button('tab-malware'));
    await click(checkbox('/h/x.exe'));
    await click(screen.getByText('Quarantine & Delete'));
    expect(fake.names().slice(-3)).toEqual(['delete_files_cmd', 'get_home_dir_cmd', 'scan_for_malware_with_progress_cmd']);
    expect(screen.getByTestId('message').textContent).toBe('✓ 1 fichiers malveillants supprimés - 0.50 GB libérés');
    expect(button('tab-malware').textContent).toBe('Malware (1)');
  });

  it('shows a failed malware scan on the message line, and a new scan from the button clears it', async () => {
    let fail = true;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host({
      scan_for_malware_with_progress_cmd: () => {
        if (fail) throw 'scan refused';
        return [threat('/h/x.exe')];
      },
    });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('scan-malware'));
    await click(button('tab-files'));
    expect(screen.getByTestId('message').textContent).toBe('✗ Erreur lors du scan: scan refused');
    fail = false;
    await click(button('scan-malware'));
    expect(screen.queryByTestId('message')).toBeNull();
  });

  it.each([
    ['critical', 'bg-red-100 text-red-800 dark:bg-red-900 dark:text-red-200'],
    ['high', 'bg-orange-100 text-orange-800 dark:bg-orange-900 dark:text-orange-200'],
    ['medium', 'bg-yellow-100 text-yellow-800 dark:bg-yellow-900 dark:text-yellow-200'],
    ['low', 'bg-blue-100 text-blue-800 dark:bg-blue-900 dark:text-blue-200'],
    ['unheard-of', 'bg-blue-100 text-blue-800 dark:bg-blue-900 dark:text-blue-200'],
    ['constructor', 'bg-blue-100 text-blue-800 dark:bg-blue-900 dark:text-blue-200'],
  ])('a %s threat gets the badge %s', (level, classes) => {
    expect(badgeClass(level)).toBe(classes);
  });

  it('shows a low threat as a blue LOW badge', async () => {
    host({ scan_for_malware_with_progress_cmd: [threat('/h/a.js', 'low')] });
    render(<AnalyzerView />);
    await click(button('scan-malware'));
    await click(button('tab-malware'));
    const badge = screen.getByTestId('malware-panel').querySelector('[data-part="badge"]');
    expect(badge.textContent).toBe('LOW');
    expect(badge.className).toContain('bg-blue-100');
  });

  it('selects all rows, and clearing one row counts one fewer and clears select-all', async () => {
    host({ find_large_files_with_progress_cmd: [file('/h/1'), file('/h/2'), file('/h/3')] });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('tab-files'));
    await click(selectAll());
    expect(countText()).toBe('3 selected');
    expect(selectAll().checked).toBe(true);
    await click(checkbox('/h/2'));
    expect(countText()).toBe('2 selected');
    expect(selectAll().checked).toBe(false);
    await click(selectAll());
    expect(countText()).toBe('3 selected');
    await click(selectAll());
    expect(countText()).toBe('Select all');
  });

  it('after a rescan keeps selected paths the new list still holds and drops those it no longer shows', async () => {
    let scans = 0;
    const fake = host({
      find_large_files_with_progress_cmd: () =>
        ++scans === 1 ? [file('/h/gone'), file('/h/stays')] : [file('/h/stays'), file('/h/new')],
      delete_files_cmd: { deleted: 1, freed: 1 },
    });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('tab-files'));
    await click(checkbox('/h/gone'));
    await click(checkbox('/h/stays'));
    await click(button('scan-files'));
    expect(countText()).toBe('1 selected');
    expect(checkbox('/h/stays').checked).toBe(true);
    await click(screen.getByText('Delete Selected'));
    expect(fake.calls.find((c) => c.cmd === 'delete_files_cmd').args).toEqual({ paths: ['/h/stays'] });
  });

  it('stays usable with long, right-to-left and non-ASCII paths and ten thousand rows', async () => {
    const rows = Array.from({ length: 10000 }, (_, i) => file(`/home/ana/${'دليل/'.repeat(i % 3)}${'x'.repeat(i % 7 ? 5 : 400)}-${i}.iso`, 101));
    host({ find_large_files_with_progress_cmd: rows });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('tab-files'));
    expect(screen.getByText('Top 10000 Large Files')).toBeTruthy();
    // Testing Library's label lookup is quadratic in the rows; the view is not.
    await click(document.querySelector('input[aria-label="select all"]'));
    expect(countText()).toBe('10000 selected');
  }, 60_000);

  it.each([
    ['an empty list', []],
    ['an answer that is no list', { unexpected: true }],
  ])('shows "No large files found" for %s', async (_label, answer) => {
    host({ find_large_files_with_progress_cmd: answer });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('tab-files'));
    expect(screen.getByText('No large files found')).toBeTruthy();
    expect(screen.getByText('Top 0 Large Files')).toBeTruthy();
  });

  it.each([
    ['files', 'find_large_files_with_progress_cmd', 'scan-files', ['File Path', 'Size', 'Modified']],
    ['malware', 'scan_for_malware_with_progress_cmd', 'scan-malware', ['File Path', 'Threat Type', 'Level', 'Reason']],
  ])('the %s table heads read as written and its rows skip null elements', async (tab, command, scanButton, heads) => {
    const good = tab === 'files' ? file('/home/ana/kept.iso') : threat('/home/ana/kept.exe');
    host({ [command]: [null, good, null] });
    render(<AnalyzerView />);
    await click(button(scanButton));
    await click(button(`tab-${tab}`));
    const table = screen.getByTestId(`${tab}-panel`).querySelector('table');
    const headCells = [...table.querySelectorAll('thead th')].slice(1);
    expect(headCells.map((th) => th.textContent)).toEqual(heads);
    for (const th of headCells) expect(th.className).not.toMatch(/\buppercase\b/);
    expect(table.querySelectorAll('tbody tr')).toHaveLength(1);
    expect(checkbox(good.path)).toBeTruthy();
  });

  it('shows nothing for a missing modified date, not 1 January 1970', async () => {
    host({ find_large_files_with_progress_cmd: [{ ...file('/home/ana/a.iso'), modified: null }] });
    render(<AnalyzerView />);
    await click(button('scan-files'));
    await click(button('tab-files'));
    const cells = screen.getByTestId('files-panel').querySelectorAll('tbody td');
    expect(cells[cells.length - 1].textContent).toBe('');
  });

  it('shows the hints before a scan succeeded', async () => {
    host();
    render(<AnalyzerView />);
    await click(button('tab-files'));
    expect(screen.getByTestId('files-panel').textContent).toContain('Click "Scan Files" to start analyzing your disk');
    await click(button('tab-malware'));
    expect(screen.getByTestId('malware-panel').textContent).toContain('Click "Scan Malware" to scan for threats');
  });
});

describe('selections', () => {
  const rows = [{ path: 'a' }, { path: 'b' }, { path: 'a' }];
  it.each([
    ['toggling adds in pick order', toggled(['b'], 'a'), ['b', 'a']],
    ['toggling again removes', toggled(['b', 'a'], 'b'), ['a']],
    ['select-all picks each path once', afterSelectAll([], rows), ['a', 'b']],
    ['select-all on a full selection empties it', afterSelectAll(['a', 'b', 'c'], rows), []],
    ['a rescan keeps what the list shows', keptIn(['b', 'z', 'a'], rows), ['b', 'a']],
  ])('%s', (_label, got, want) => {
    expect(got).toEqual(want);
  });
});
