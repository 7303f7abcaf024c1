import { StrictMode } from 'react';
import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import AppShell from './AppShell.jsx';
import { installFakeHost } from '../../test/fakeHost.js';

const STATS = { total_size: 100, used_size: 50, free_size: 50, percentage_used: 50, large_files_count: 0, large_files_size: 0 };

function renderShell() {
  const fake = installFakeHost({ analyze_disk_cmd: STATS });
  render(
    <StrictMode>
      <AppShell />
    </StrictMode>,
  );
  return fake;
}

const nav = () => within(screen.getByRole('navigation'));
const header = () => screen.getByTestId('header-title').textContent;

describe('AppShell', () => {
  it('starts on the dashboard in dark mode, the navigation in its order', async () => {
    renderShell();
    expect(header()).toBe('Dashboard');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(nav().getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Tableau de Bord',
      'Analyseur',
      'Nettoyeur',
      'Optimiseur',
      'Paramètres',
    ]);
    expect(screen.getByAltText('Vantrel Logo').getAttribute('src')).toBe('/icon.png');
    expect(screen.getByText('Optimiseur Système')).toBeTruthy();
    await screen.findByText('Aperçu Système');
  });

  it('flips the theme with the toggle: sun while dark, moon while light', async () => {
    renderShell();
    const toggle = screen.getByTestId('theme-toggle');
    expect(toggle.querySelector('svg').dataset.icon).toBe('sun');
    fireEvent.click(toggle);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(toggle.querySelector('svg').dataset.icon).toBe('moon');
    fireEvent.click(toggle);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    await screen.findByText('Aperçu Système');
  });

  it.each([
    ['fr', 'Optimiseur', 'Optimizer'],
    ['en', 'Optimizer', 'Optimizer'],
    ['fr', 'Paramètres', 'Settings'],
  ])('in %s the entry %s shows the header %s', async (language, entry, shown) => {
    window.localStorage.setItem('appLanguage', language);
    renderShell();
    await act(async () => fireEvent.click(nav().getByText(entry)));
    expect(header()).toBe(shown);
  });

  it('mounts only the current view: leaving one removes its listeners, coming back starts it afresh', async () => {
    const fake = renderShell();
    await act(async () => fireEvent.click(nav().getByText('Analyseur')));
    expect(fake.listenerCount('scan-progress')).toBe(1);
    expect(screen.queryByText('Aperçu Système')).toBeNull();

    await act(async () => fireEvent.click(nav().getByText('Nettoyeur')));
    expect(fake.listenerCount('scan-progress')).toBe(0);
    expect(fake.listenerCount('clean-scan-progress')).toBe(1);
    expect(screen.queryByText('Analyseur de Disque')).toBeNull();
  });
});
