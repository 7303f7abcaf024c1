import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import DashboardView from './DashboardView.jsx';
import { deferred, installFakeHost } from '../../test/fakeHost.js';

const STATS = {
  total_size: 536870912000,
  used_size: 245220485939,
  free_size: 291650426061,
  percentage_used: 45.678,
  large_files_count: 3,
  large_files_size: 1610612736,
};

const card = (id) => within(screen.getByTestId(id));
const figure = (id) => screen.getByTestId(id).querySelector('[data-part="figure"]').textContent;
const line = (id) => screen.getByTestId(id).querySelector('[data-part="line"]').textContent;

describe('DashboardView', () => {
  it('loads the statistics once at mount, without an argument object, and shows the four cards', async () => {
    const fake = installFakeHost({ analyze_disk_cmd: STATS });
    render(<DashboardView onNavigate={() => {}} />);
    expect(screen.getByRole('status')).toBeTruthy();
    await screen.findByTestId('card-disk-usage');
    expect(fake.calls).toEqual([{ cmd: 'analyze_disk_cmd' }]);
    expect(figure('card-disk-usage')).toBe('45.7%');
    expect(line('card-disk-usage')).toBe('228.38 GB / 500 GB');
    expect(screen.getByTestId('card-disk-usage').querySelector('[data-part="fill"]').style.width).toBe('45.678%');
    expect(figure('card-free-space')).toBe('271.62 GB');
    expect(line('card-free-space')).toBe('Disponible sur votre système');
    expect(figure('card-large-files')).toBe('3');
    expect(line('card-large-files')).toBe('1.5 GB total');
    expect(card('card-system-status').getByText('Sain')).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows a zero total as 0.0%, an empty bar and 0 B / 0 B', async () => {
    installFakeHost({
      analyze_disk_cmd: { total_size: 0, used_size: 0, free_size: 0, percentage_used: 0, large_files_count: 0, large_files_size: 0 },
    });
    window.localStorage.setItem('appLanguage', 'en');
    render(<DashboardView onNavigate={() => {}} />);
    await screen.findByTestId('card-disk-usage');
    expect(figure('card-disk-usage')).toBe('0.0%');
    expect(screen.getByTestId('card-disk-usage').querySelector('[data-part="fill"]').style.width).toBe('0%');
    expect(line('card-disk-usage')).toBe('0 B / 0 B');
    expect(figure('card-large-files')).toBe('0');
    expect(line('card-large-files')).toBe('0 B total');
  });

  it('shows "Failed to load stats" whatever the rejection says, and no cards before any success', async () => {
    installFakeHost({
      analyze_disk_cmd: () => {
        throw "Failed to get disk info: Impossible d'obtenir les informations du disque";
      },
    });
    render(<DashboardView onNavigate={() => {}} />);
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to load stats');
    expect(screen.queryByTestId('card-disk-usage')).toBeNull();
    expect(screen.getByText('Actions Rapides')).toBeTruthy();
  });

  it('keeps the old cards under the error after a failed refresh, and a success clears the error', async () => {
    let fail = false;
    installFakeHost({
      analyze_disk_cmd: () => {
        if (fail) throw 'boom';
        return STATS;
      },
    });
    render(<DashboardView onNavigate={() => {}} />);
    await screen.findByTestId('card-disk-usage');
    fail = true;
    await act(async () => fireEvent.click(screen.getByText('Actualiser')));
    expect(screen.getByRole('alert').textContent).toBe('Failed to load stats');
    expect(figure('card-disk-usage')).toBe('45.7%');
    fail = false;
    await act(async () => fireEvent.click(screen.getByText('Actualiser')));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the spinner in place of the cards while a refresh runs, and clears it at the first answer', async () => {
    const answers = [deferred(), deferred()];
    let n = 0;
    const fake = installFakeHost({ analyze_disk_cmd: () => answers[n++].promise });
    render(<DashboardView onNavigate={() => {}} />);
    fireEvent.click(screen.getByText('Actualiser'));
    expect(fake.calls).toHaveLength(2);
    await act(async () => answers[1].resolve({ ...STATS, percentage_used: 10 }));
    expect(figure('card-disk-usage')).toBe('10.0%');
    await act(async () => answers[0].resolve(STATS));
    expect(figure('card-disk-usage')).toBe('45.7%');
  });

  it.each([
    ['Nettoyer Temp', 'cleaner'],
    ['Cache Navigateur', 'cleaner'],
    ['Analyser', 'analyzer'],
    ['Optimiser', 'optimizer'],
  ])('the quick action %s opens %s, also while the statistics failed', async (label, view) => {
    installFakeHost({});
    const onNavigate = vi.fn();
    render(<DashboardView onNavigate={onNavigate} />);
    await screen.findByRole('alert');
    fireEvent.click(screen.getByText(label));
    expect(onNavigate).toHaveBeenCalledWith(view);
  });

  it('drops an answer that arrives after the view was left', async () => {
    const answer = deferred();
    installFakeHost({ analyze_disk_cmd: () => answer.promise });
    const errors = vi.spyOn(console, 'error');
    const { unmount } = render(<DashboardView onNavigate={() => {}} />);
    unmount();
    await act(async () => answer.resolve(STATS));
    expect(errors).not.toHaveBeenCalled();
  });
});
