import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import OptimizerView, { gaugeGradient } from './OptimizerView.jsx';
import { deferred, installFakeHost } from '../../test/fakeHost.js';

const HOGS = [
  { name: 'firefox-esr', pid: 4242, memory_mb: 1210.5, memory_percent: 7.56 },
  { name: 'code', pid: 77, memory_mb: 640, memory_percent: 4 },
];
const PROGRAMS = [
  { name: 'Syncer', path: '/opt/syncer/bin/syncer', enabled: true, size: 0 },
  { name: 'Chat', path: '/usr/bin/chat', enabled: true, size: 0 },
];

const click = (element) => act(async () => fireEvent.click(element));
const figures = () => [...document.querySelectorAll('[data-testid="gauge"] [data-part="figure"]')].map((el) => el.textContent);

function host(overrides = {}) {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  return installFakeHost({
    get_startup_programs_cmd: PROGRAMS,
    get_system_performance_cmd: { cpu_usage: 12.5, memory_usage: 61, disk_usage: 80 },
    get_memory_hogs_cmd: HOGS,
    kill_process_cmd: true,
    disable_startup_program_cmd: true,
    ...overrides,
  });
}

async function mounted(overrides) {
  const fake = host(overrides);
  const view = render(<OptimizerView />);
  await act(async () => {});
  return { fake, ...view };
}

describe('OptimizerView', () => {
  it('starts the three loads in order without argument objects, and polls the load figures every 3 s', async () => {
    vi.useFakeTimers();
    const fake = host();
    const { unmount } = render(<OptimizerView />);
    expect(fake.calls).toEqual([
      { cmd: 'get_startup_programs_cmd' },
      { cmd: 'get_system_performance_cmd' },
      { cmd: 'get_memory_hogs_cmd' },
    ]);
    await act(async () => vi.advanceTimersByTime(2999));
    expect(fake.names().filter((n) => n === 'get_system_performance_cmd')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    await act(async () => vi.advanceTimersByTime(3000));
    expect(fake.names().filter((n) => n === 'get_system_performance_cmd')).toHaveLength(3);
    unmount();
    await act(async () => vi.advanceTimersByTime(9000));
    expect(fake.names().filter((n) => n === 'get_system_performance_cmd')).toHaveLength(3);
    vi.useRealTimers();
  });

  it('does not wait for a slow answer before the next poll', async () => {
    vi.useFakeTimers();
    const fake = host({ get_system_performance_cmd: () => new Promise(() => {}) });
    render(<OptimizerView />);
    await act(async () => vi.advanceTimersByTime(6000));
    expect(fake.names().filter((n) => n === 'get_system_performance_cmd')).toHaveLength(3);
    vi.useRealTimers();
  });

  it('shows 0.0% gauges until the first figures, then the figures with one decimal', async () => {
    const answer = deferred();
    host({ get_system_performance_cmd: () => answer.promise });
    render(<OptimizerView />);
    expect(figures()).toEqual(['0.0%', '0.0%', '0.0%']);
    await act(async () => answer.resolve({ cpu_usage: 49.99, memory_usage: 50, disk_usage: 75 }));
    expect(figures()).toEqual(['50.0%', '50.0%', '75.0%']);
    const fills = [...document.querySelectorAll('[data-testid="gauge"] [data-part="fill"]')];
    expect(fills.map((el) => el.className.match(/from-\S+ to-\S+/)[0])).toEqual([
      'from-green-500 to-emerald-500',
      'from-yellow-500 to-orange-500',
      'from-red-500 to-pink-500',
    ]);
    await waitFor(() => expect(fills.map((el) => el.style.width)).toEqual(['49.99%', '50%', '75%']));
  });

  it.each([
    [0, 'from-green-500 to-emerald-500'],
    [49.99, 'from-green-500 to-emerald-500'],
    [50, 'from-yellow-500 to-orange-500'],
    [74.99, 'from-yellow-500 to-orange-500'],
    [75, 'from-red-500 to-pink-500'],
    [100, 'from-red-500 to-pink-500'],
  ])('a figure of %s gets %s', (value, gradient) => {
    expect(gaugeGradient(value)).toBe(gradient);
  });

  it('shows N/A for a null disk figure while the other gauges keep working', async () => {
    await mounted({ get_system_performance_cmd: { cpu_usage: 3, memory_usage: 40.25, disk_usage: null } });
    expect(figures()).toEqual(['3.0%', '40.3%', 'N/A']);
  });

  it('lists the memory hogs and startup programs', async () => {
    await mounted();
    const hogs = within(screen.getByTestId('hogs-card'));
    expect(hogs.getByText('firefox-esr')).toBeTruthy();
    expect(hogs.getByText('PID: 4242')).toBeTruthy();
    expect(hogs.getByText('1210.5 MB')).toBeTruthy();
    expect(hogs.getByText('7.6%')).toBeTruthy();
    const programs = within(screen.getByTestId('programs-card'));
    expect(programs.getAllByText('Size: 0 B')).toHaveLength(2);
    expect(programs.getByText('/opt/syncer/bin/syncer')).toBeTruthy();
  });

  it('skips null elements of both lists and shows the rest', async () => {
    await mounted({ get_memory_hogs_cmd: [null, HOGS[0]], get_startup_programs_cmd: [PROGRAMS[1], null] });
    expect(document.querySelectorAll('[data-part="hog-row"]')).toHaveLength(1);
    expect(within(screen.getByTestId('hogs-card')).getByText('firefox-esr')).toBeTruthy();
    expect(document.querySelectorAll('[data-part="program-row"]')).toHaveLength(1);
    expect(within(screen.getByTestId('programs-card')).getByText('/usr/bin/chat')).toBeTruthy();
  });

  it('invokes nothing when the kill is declined', async () => {
    const { fake } = await mounted();
    await click(screen.getAllByText('Kill')[0]);
    const dialog = screen.getByRole('alertdialog');
    expect(dialog.textContent).toContain('Are you sure you want to kill "firefox-esr" (PID: 4242)?');
    expect(dialog.parentElement.parentElement).toBe(document.body);
    const before = fake.calls.length;
    await click(within(dialog).getByText('Cancel'));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(fake.calls.slice(before)).toEqual([]);
  });

  it('kills only after a yes, then reloads the memory hogs behind the spinner', async () => {
    const reload = deferred();
    let loads = 0;
    const { fake } = await mounted({ get_memory_hogs_cmd: () => (++loads === 1 ? HOGS : reload.promise) });
    await click(screen.getAllByText('Kill')[1]);
    expect(fake.names()).not.toContain('kill_process_cmd');
    await click(within(screen.getByRole('alertdialog')).getByText('OK'));
    expect(fake.calls.filter((c) => c.cmd === 'kill_process_cmd')).toEqual([{ cmd: 'kill_process_cmd', args: { pid: 77 } }]);
    expect(fake.names().at(-1)).toBe('get_memory_hogs_cmd');
    expect(within(screen.getByTestId('hogs-card')).getByRole('status')).toBeTruthy();
    expect(screen.getByTestId('refresh-hogs').textContent).toBe('Loading...');
    await act(async () => reload.resolve([]));
    expect(screen.getByText('Aucune application gourmande détectée')).toBeTruthy();
  });

  it('shows the failed kill in a message and does not reload the list', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fake } = await mounted({
      kill_process_cmd: () => {
        throw 'Failed to kill process';
      },
    });
    await click(screen.getAllByText('Kill')[0]);
    await click(within(screen.getByRole('alertdialog')).getByText('OK'));
    const message = screen.getByRole('dialog');
    expect(message.textContent).toContain('Failed to kill process: Failed to kill process');
    expect(within(message).queryByText('Cancel')).toBeNull();
    expect(errors).toHaveBeenCalledWith('Error killing process:', 'Failed to kill process');
    expect(fake.names().filter((n) => n === 'get_memory_hogs_cmd')).toHaveLength(1);
    await click(within(message).getByText('OK'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('greys a disabled program at once without loading the list again; a failed disable changes nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = false;
    const { fake } = await mounted({
      disable_startup_program_cmd: () => {
        if (fail) throw 'Failed to disable startup program: Chat';
        return true;
      },
    });
    const programs = within(screen.getByTestId('programs-card'));
    await click(programs.getAllByText('Désactiver')[0]);
    expect(fake.calls.filter((c) => c.cmd === 'disable_startup_program_cmd')).toEqual([
      { cmd: 'disable_startup_program_cmd', args: { name: 'Syncer' } },
    ]);
    expect(programs.getByText('Désactivé').closest('button').disabled).toBe(true);
    expect(fake.names().filter((n) => n === 'get_startup_programs_cmd')).toHaveLength(1);
    fail = true;
    await click(programs.getByText('Désactiver'));
    expect(programs.getAllByText('Désactivé')).toHaveLength(1);
  });

  it('the header refresh loads the startup programs only', async () => {
    const { fake } = await mounted();
    const before = fake.calls.length;
    await click(screen.getByTestId('refresh-programs'));
    expect(fake.calls.slice(before)).toEqual([{ cmd: 'get_startup_programs_cmd' }]);
  });

  it.each([
    ['fr', 'Aucune application gourmande détectée', 'Aucun programme au démarrage trouvé'],
    ['en', 'No memory hogs detected', 'No startup programs found'],
  ])('in %s empty answers show the empty texts', async (language, hogsText, programsText) => {
    window.localStorage.setItem('appLanguage', language);
    await mounted({ get_memory_hogs_cmd: [], get_startup_programs_cmd: [] });
    expect(screen.getByText(hogsText)).toBeTruthy();
    expect(screen.getByText(programsText)).toBeTruthy();
  });

  it('keeps the earlier content after failed loads and only logs them', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mounted({
      get_memory_hogs_cmd: () => {
        throw 'tasklist failed with status: ExitStatus(ExitStatus(1))';
      },
      get_system_performance_cmd: () => {
        throw "Impossible d'obtenir les informations sur la mémoire";
      },
    });
    expect(errors).toHaveBeenCalledWith('Error loading memory hogs:', 'tasklist failed with status: ExitStatus(ExitStatus(1))');
    expect(errors).toHaveBeenCalledWith('Error loading performance:', "Impossible d'obtenir les informations sur la mémoire");
    expect(figures()).toEqual(['0.0%', '0.0%', '0.0%']);
    expect(screen.getAllByText('Syncer')).toHaveLength(1);
  });
});
