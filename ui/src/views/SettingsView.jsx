import { useEffect, useRef, useState } from 'react';
import { FontAwesomeIcon } from '@fortawesome/react-fontawesome';
import { faFloppyDisk, faGear } from '@fortawesome/free-solid-svg-icons';
import { LANGUAGE_KEY } from '../texts/useTexts.js';
import { reloadPage } from '../page.js';
import Heading from '../components/Heading.jsx';
import { card, checkBox, errorBox, tipsPanel, viewFrame } from '../components/look.js';

export const SETTINGS_KEY = 'appSettings';
export const DEFAULT_SETTINGS = { theme: 'dark', autoScan: false, scanInterval: 24, safeMode: true, language: 'fr' };

// The stored object replaces the defaults whole: a key it lacks stays unset.
function storedSettings() {
  let text;
  try {
    text = window.localStorage.getItem(SETTINGS_KEY);
  } catch {
    return DEFAULT_SETTINGS;
  }
  if (!text) return DEFAULT_SETTINGS;
  try {
    const parsed = JSON.parse(text);
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return DEFAULT_SETTINGS;
    return parsed;
  } catch (error) {
    console.error('Error loading settings:', error);
    return DEFAULT_SETTINGS;
  }
}

// The interval field's text as a whole number from its leading digits (an
// optional sign first); anything else is not a number, stored as null.
export function readInterval(text) {
  const match = /^\s*([+-]?\d+)/.exec(String(text));
  return match ? Number.parseInt(match[1], 10) : Number.NaN;
}

const field =
  'w-full mt-2 appearance-none px-4 py-2 rounded-lg border border-slate-300 dark:border-slate-600 bg-white dark:bg-slate-800 text-slate-900 dark:text-white';
// A select drawn by the page rather than the system, so that it takes the
// theme's colours; its arrow comes from the style sheet.
function Choice({ value, onChange, children }) {
  return (
    <select className={`${field} select-arrow pr-10`} value={value ?? ''} onChange={(e) => onChange(e.target.value)}>
      {children}
    </select>
  );
}

const labelText = 'block text-sm font-medium text-slate-700 dark:text-slate-300';

export default function SettingsView() {
  const [settings, setSettings] = useState(storedSettings);
  const [saved, setSaved] = useState(false);
  const [saveError, setSaveError] = useState('');
  const savedTimer = useRef(null);

  useEffect(() => () => clearTimeout(savedTimer.current), []);

  const set = (key) => (value) => setSettings((s) => ({ ...s, [key]: value }));

  // Storage that refuses the write (full, or turned off) leaves the page as it
  // is, with the reason in the error box, instead of reloading as if saved.
  const save = () => {
    try {
      window.localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
      window.localStorage.setItem(LANGUAGE_KEY, settings.language);
    } catch (error) {
      console.error('Error saving settings:', error);
      setSaved(false);
      setSaveError(`✗ Erreur lors de l'enregistrement des paramètres: ${error}`);
      return;
    }
    setSaveError('');
    setSaved(true);
    clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setSaved(false), 3000);
    reloadPage();
  };

  const interval = settings.scanInterval;
  return (
    <div className={viewFrame}>
      <Heading title="Paramètres" subtitle="Configurez les préférences de Vantrel" />
      <div className="max-w-2xl space-y-6">
        <div className={`${card} space-y-4`}>
          <h3 className="flex items-center gap-2 text-lg font-semibold text-slate-900 dark:text-white">
            <FontAwesomeIcon icon={faGear} />
            Paramètres Généraux
          </h3>
          <label className={labelText}>
            Thème
            <Choice value={settings.theme} onChange={set('theme')}>
              <option value="light">Clair</option>
              <option value="dark">Sombre</option>
              <option value="auto">Auto</option>
            </Choice>
          </label>
          <label className={labelText}>
            Langue
            <Choice value={settings.language} onChange={set('language')}>
              <option value="en">English</option>
              <option value="fr">Français</option>
            </Choice>
          </label>
        </div>

        <div className={`${card} space-y-4`}>
          <h3 className="text-lg font-semibold text-slate-900 dark:text-white">Analyse</h3>
          <label className="flex items-center gap-3 text-slate-700 dark:text-slate-300">
            <input type="checkbox" className={checkBox} checked={settings.autoScan === true} onChange={(e) => set('autoScan')(e.target.checked)} />
            Activer l&apos;analyse automatique
          </label>
          {settings.autoScan === true && (
            <label className={labelText}>
              Intervalle d&apos;analyse (heures)
              <input
                type="number"
                min="1"
                max="168"
                className={field}
                value={typeof interval === 'number' && Number.isFinite(interval) ? interval : ''}
                onChange={(e) => set('scanInterval')(readInterval(e.target.value))}
              />
            </label>
          )}
          <label className="flex items-center gap-3 text-slate-700 dark:text-slate-300">
            <input type="checkbox" className={checkBox} checked={settings.safeMode === true} onChange={(e) => set('safeMode')(e.target.checked)} />
            Mode sûr (analyser sans supprimer)
          </label>
        </div>

        <div className={tipsPanel}>
          <h3 className="text-lg font-semibold text-slate-900 dark:text-white">À propos de Vantrel</h3>
          <p className="mt-3 text-slate-700 dark:text-slate-300">
            <strong>Version :</strong> 1.0.0
          </p>
          <p className="mt-2 text-sm text-slate-600 dark:text-slate-400">
            Vantrel est un nettoyeur système rapide et sécurisé qui vous aide à libérer de l&apos;espace disque et à
            optimiser les performances de votre ordinateur.
          </p>
        </div>

        <button
          type="button"
          onClick={save}
          className="w-full flex items-center justify-center gap-2 py-3 rounded-lg bg-gradient-to-r from-green-500 to-emerald-500 text-white font-semibold shadow hover:shadow-lg transition-shadow"
        >
          <FontAwesomeIcon icon={faFloppyDisk} />
          Enregistrer les paramètres
        </button>

        {saveError && (
          <div role="alert" className={`${errorBox} text-center`}>
            {saveError}
          </div>
        )}

        {saved && (
          <div className="text-center rounded-lg p-4 bg-green-50 dark:bg-green-900/20 border border-green-200 dark:border-green-800 text-green-700 dark:text-green-300">
            ✓ Paramètres enregistrés avec succès
          </div>
        )}
      </div>
    </div>
  );
}
