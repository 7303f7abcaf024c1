import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';

vi.mock('../page.js', () => ({ reloadPage: vi.fn() }));
const { reloadPage } = await import('../page.js');
const { default: SettingsView } = await import('./SettingsView.jsx');

const select = (label) => screen.getByLabelText(label);
const selectedText = (label) => select(label).selectedOptions[0].textContent;
const box = (label) => screen.getByLabelText(label);
const save = () => act(async () => fireEvent.click(screen.getByText('Enregistrer les paramètres')));

describe('SettingsView', () => {
  it('shows the defaults when nothing is stored', () => {
    render(<SettingsView />);
    expect(selectedText('Thème')).toBe('Sombre');
    expect(selectedText('Langue')).toBe('Français');
    expect(box("Activer l'analyse automatique").checked).toBe(false);
    expect(screen.queryByLabelText("Intervalle d'analyse (heures)")).toBeNull();
    expect(box('Mode sûr (analyser sans supprimer)').checked).toBe(true);
  });

  it('saves the defaults in their key order, writes the language and reloads', async () => {
    render(<SettingsView />);
    await save();
    expect(window.localStorage.getItem('appSettings')).toBe(
      '{"theme":"dark","autoScan":false,"scanInterval":24,"safeMode":true,"language":"fr"}',
    );
    expect(window.localStorage.getItem('appLanguage')).toBe('fr');
    expect(reloadPage).toHaveBeenCalledTimes(1);
    expect(screen.getByText('✓ Paramètres enregistrés avec succès')).toBeTruthy();
  });

  it('stores English as the language, in French texts', async () => {
    window.localStorage.setItem('appLanguage', 'en');
    render(<SettingsView />);
    expect(screen.getByText('Paramètres')).toBeTruthy();
    fireEvent.change(select('Langue'), { target: { value: 'en' } });
    await save();
    expect(window.localStorage.getItem('appLanguage')).toBe('en');
    expect(JSON.parse(window.localStorage.getItem('appSettings')).language).toBe('en');
  });

  it.each([
    ['an emptied field', '', null],
    ['a value above the field limit', '500', 500],
    ['a signed value', '-3', -3],
  ])('stores the interval of %s as typed', async (_label, typed, stored) => {
    render(<SettingsView />);
    fireEvent.click(box("Activer l'analyse automatique"));
    fireEvent.change(screen.getByLabelText("Intervalle d'analyse (heures)"), { target: { value: typed } });
    await save();
    expect(JSON.parse(window.localStorage.getItem('appSettings')).scanInterval).toBe(stored);
  });

  it('takes a stored object whole: a missing safeMode shows unchecked', () => {
    window.localStorage.setItem('appSettings', '{"theme":"light","autoScan":true,"scanInterval":null,"language":"en"}');
    render(<SettingsView />);
    expect(selectedText('Thème')).toBe('Clair');
    expect(selectedText('Langue')).toBe('English');
    expect(box('Mode sûr (analyser sans supprimer)').checked).toBe(false);
    expect(screen.getByLabelText("Intervalle d'analyse (heures)").value).toBe('');
  });

  it.each([
    ['text that is not JSON', '{"theme":'],
    ['JSON that is no object', '[1,2]'],
    ['JSON null', 'null'],
  ])('logs and ignores %s, showing the defaults', (_label, stored) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.localStorage.setItem('appSettings', stored);
    render(<SettingsView />);
    expect(selectedText('Thème')).toBe('Sombre');
    expect(box('Mode sûr (analyser sans supprimer)').checked).toBe(true);
    if (stored === '{"theme":') expect(errors).toHaveBeenCalledWith('Error loading settings:', expect.any(SyntaxError));
  });

  it('says so in the error look when the storage refuses the save, and does not reload', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const refuse = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    reloadPage.mockClear();
    render(<SettingsView />);
    await save();
    refuse.mockRestore();
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe(
      "✗ Erreur lors de l'enregistrement des paramètres: QuotaExceededError: The quota has been exceeded.",
    );
    expect(alert.className).toContain('bg-red-50');
    expect(screen.queryByText('✓ Paramètres enregistrés avec succès')).toBeNull();
    expect(reloadPage).not.toHaveBeenCalled();
    expect(errors).toHaveBeenCalledWith('Error saving settings:', expect.any(DOMException));
  });
});
