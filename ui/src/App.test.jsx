import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import App from './App.jsx';
import { installFakeHost } from '../test/fakeHost.js';

let fake;
beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  fake?.uninstall();
});

describe('placeholder page', () => {
  it('names the product and says it is unfinished', async () => {
    fake = installFakeHost({ get_home_dir_cmd: '/home/ana' });
    render(<App />);
    expect(screen.getByRole('heading').textContent).toBe('Vantrel');
    expect(screen.getByText(/under construction/i)).toBeTruthy();
    await screen.findByTestId('home-dir');
  });

  it('shows the home folder the shell answers with', async () => {
    fake = installFakeHost({ get_home_dir_cmd: 'C:\\Users\\Zoë Ösel' });
    render(<App />);
    const el = await screen.findByTestId('home-dir');
    expect(el.textContent).toBe('C:\\Users\\Zoë Ösel');
    expect(screen.queryByTestId('home-dir-error')).toBeNull();
    expect(fake.calls).toEqual([{ cmd: 'get_home_dir_cmd', args: {} }]);
  });

  it('shows the rejection text when the home folder cannot be had', async () => {
    fake = installFakeHost({
      get_home_dir_cmd: () => {
        throw 'Could not find home directory';
      },
    });
    render(<App />);
    const el = await screen.findByTestId('home-dir-error');
    expect(el.textContent).toBe('Could not find home directory');
    expect(screen.queryByTestId('home-dir')).toBeNull();
  });

  it.each([
    ['the stored probe value', 'run-1 ✓', 'run-1 ✓'],
    ['nothing when the key is absent', null, ''],
  ])('shows %s', async (_label, stored, shown) => {
    if (stored !== null) window.localStorage.setItem('vantrelE2E', stored);
    fake = installFakeHost({ get_home_dir_cmd: '/home/ana' });
    render(<App />);
    expect(screen.getByTestId('storage-value').textContent).toBe(shown);
    await screen.findByTestId('home-dir');
  });
});
