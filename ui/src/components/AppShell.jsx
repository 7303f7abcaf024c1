import { useEffect, useState } from 'react';
import { FontAwesomeIcon } from '@fortawesome/react-fontawesome';
import { faBroom, faChartPie, faGear, faMagnifyingGlass, faMoon, faSun } from '@fortawesome/free-solid-svg-icons';
import { useTexts } from '../texts/useTexts.js';
import DashboardView from '../views/DashboardView.jsx';
import AnalyzerView from '../views/AnalyzerView.jsx';
import CleanerView from '../views/CleanerView.jsx';
import OptimizerView from '../views/OptimizerView.jsx';
import SettingsView from '../views/SettingsView.jsx';

const NAVIGATION = [
  { id: 'dashboard', label: 'sidebar.dashboard', icon: faChartPie },
  { id: 'analyzer', label: 'sidebar.analyzer', icon: faMagnifyingGlass },
  { id: 'cleaner', label: 'sidebar.cleaner', icon: faBroom },
  { id: 'optimizer', label: 'sidebar.optimizer', icon: faGear },
  { id: 'settings', label: 'sidebar.settings', icon: faGear },
];

function CurrentView({ id, onNavigate }) {
  switch (id) {
    case 'analyzer':
      return <AnalyzerView />;
    case 'cleaner':
      return <CleanerView />;
    case 'optimizer':
      return <OptimizerView />;
    case 'settings':
      return <SettingsView />;
    default:
      return <DashboardView onNavigate={onNavigate} />;
  }
}

// The frame around the views. Neither the current view nor the theme is
// stored: every load starts on the dashboard, dark.
export default function AppShell() {
  const { t } = useTexts();
  const [view, setView] = useState('dashboard');
  const [dark, setDark] = useState(true);

  useEffect(() => {
    document.documentElement.classList.toggle('dark', dark);
  }, [dark]);

  return (
    <div className={`${dark ? 'dark ' : ''}h-screen bg-white dark:bg-slate-950`}>
      <div className="flex h-full">
        <aside className="w-64 shrink-0 flex flex-col bg-gradient-to-b from-slate-100 to-slate-50 dark:from-slate-900 dark:to-slate-950 border-r border-slate-200 dark:border-slate-800 shadow-lg">
          <div className="p-6 flex flex-col items-center text-center">
            <div className="w-20 h-20 rounded-2xl bg-gradient-to-br from-blue-400 to-blue-600 flex items-center justify-center shadow-lg">
              <img src="/icon.png" alt="Vantrel Logo" width="64" height="64" className="w-16 h-16" />
            </div>
            <h2 className="mt-4 text-2xl font-bold text-center bg-gradient-to-r from-blue-500 to-purple-600 bg-clip-text text-transparent">
              Vantrel
            </h2>
            <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{t('sidebar.subtitle')}</p>
          </div>
          <nav className="px-4 space-y-2" aria-label="Views">
            {NAVIGATION.map((entry) => {
              const current = entry.id === view;
              return (
                <button
                  key={entry.id}
                  type="button"
                  data-view={entry.id}
                  aria-current={current ? 'page' : undefined}
                  onClick={() => setView(entry.id)}
                  className={`w-full flex items-center gap-3 px-4 py-3 rounded-lg text-left font-medium transition-colors ${
                    current
                      ? 'bg-gradient-to-r from-blue-500 to-purple-500 text-white shadow-lg'
                      : 'text-slate-700 dark:text-slate-300 hover:bg-slate-200 dark:hover:bg-slate-800'
                  }`}
                >
                  <FontAwesomeIcon icon={entry.icon} size="lg" fixedWidth />
                  <span>{t(entry.label)}</span>
                </button>
              );
            })}
          </nav>
        </aside>
        <div className="flex-1 min-w-0 flex flex-col">
          <header className="flex items-center justify-between px-8 py-4 bg-white dark:bg-slate-900 border-b border-slate-200 dark:border-slate-800">
            <span className="text-lg font-semibold text-slate-900 dark:text-white" data-testid="header-title">
              {view.charAt(0).toUpperCase() + view.slice(1)}
            </span>
            <button
              type="button"
              aria-label="Toggle theme"
              data-testid="theme-toggle"
              onClick={() => setDark((d) => !d)}
              className="p-2 rounded-lg text-slate-600 dark:text-slate-300 hover:bg-slate-100 dark:hover:bg-slate-800"
            >
              <FontAwesomeIcon icon={dark ? faSun : faMoon} size="lg" />
            </button>
          </header>
          <main className="flex-1 overflow-y-auto">
            <CurrentView key={view} id={view} onNavigate={setView} />
          </main>
        </div>
      </div>
    </div>
  );
}
