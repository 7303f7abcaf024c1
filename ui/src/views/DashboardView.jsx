import { useCallback, useEffect, useLayoutEffect, useState } from 'react';
import { motion } from 'framer-motion';
import { FontAwesomeIcon } from '@fortawesome/react-fontawesome';
import {
  faBolt,
  faBroom,
  faGear,
  faGlobe,
  faHardDrive,
  faMagnifyingGlass,
  faTriangleExclamation,
} from '@fortawesome/free-solid-svg-icons';
import { invoke } from '../bridge.js';
import { useMounted } from '../hooks.js';
import { useTexts } from '../texts/useTexts.js';
import { barPercent, fixed, formatBytes } from '../format.js';
import Heading from '../components/Heading.jsx';
import Spinner from '../components/Spinner.jsx';
import { card, errorBox, primaryButton, riseIn, viewFrame } from '../components/look.js';

const QUICK_ACTIONS = [
  { label: 'dashboard.cleanTemp', icon: faBroom, view: 'cleaner' },
  { label: 'dashboard.browserCache', icon: faGlobe, view: 'cleaner' },
  { label: 'dashboard.analyze', icon: faMagnifyingGlass, view: 'analyzer' },
  { label: 'dashboard.optimize', icon: faGear, view: 'optimizer' },
];

// The header keeps room for a title of two lines, so that the figures of a row
// of cards line up whichever titles wrap.
function StatCard({ title, icon, iconClass, figure, delay, children, testId }) {
  return (
    <motion.div className={card} data-testid={testId} {...riseIn(delay)}>
      <div className="flex items-start justify-between gap-2 min-h-10 mb-3">
        <h3 className="text-sm font-semibold text-slate-600 dark:text-slate-400">{title}</h3>
        <FontAwesomeIcon icon={icon} size="lg" className={iconClass} />
      </div>
      <p className="text-2xl font-bold text-slate-900 dark:text-white" data-part="figure">
        {figure}
      </p>
      <div className="mt-2 text-xs text-slate-500" data-part="line">
        {children}
      </div>
    </motion.div>
  );
}

export default function DashboardView({ onNavigate }) {
  const { t } = useTexts();
  const mounted = useMounted();
  const [stats, setStats] = useState(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(null);

  const load = useCallback(() => {
    setLoading(true);
    invoke('analyze_disk_cmd')
      .then(
        (answer) => {
          if (!mounted.current) return;
          setStats(answer);
          setError(null);
        },
        () => mounted.current && setError('Failed to load stats'),
      )
      .finally(() => mounted.current && setLoading(false));
  }, [mounted]);

  // The first call leaves in the layout phase, before the browser paints the
  // first frame, instead of waiting behind that paint for the passive effects.
  useLayoutEffect(() => {
    load();
  }, [load]);

  useEffect(() => {
    // Marks the first figures on screen for the start-up benchmark.
    if (stats && !loading && typeof performance?.mark === 'function') {
      if (performance.getEntriesByName?.('vantrel-dashboard-figures').length === 0) {
        performance.mark('vantrel-dashboard-figures');
      }
    }
  }, [stats, loading]);

  return (
    <div className={viewFrame}>
      <div className="flex items-start justify-between gap-4">
        <Heading title={t('dashboard.title')} subtitle={t('dashboard.subtitle')} />
        <button type="button" onClick={load} className={`${primaryButton} shrink-0 px-6 py-3 font-semibold transition-transform hover:scale-105`}>
          {t('dashboard.refresh')}
        </button>
      </div>

      {error && (
        <div className={`${errorBox} flex items-center gap-3`} role="alert">
          <FontAwesomeIcon icon={faTriangleExclamation} className="text-red-600 dark:text-red-400" />
          <span>{error}</span>
        </div>
      )}

      {loading ? (
        <Spinner className="h-64" />
      ) : (
        stats && (
          <div className="grid grid-cols-1 md:grid-cols-2 lg:grid-cols-4 gap-6">
            <StatCard
              testId="card-disk-usage"
              title={t('dashboard.diskUsage')}
              icon={faHardDrive}
              iconClass="text-blue-500"
              figure={`${fixed(stats.percentage_used, 1)}%`}
              delay={0}
            >
              <div className="h-2 w-full rounded-full bg-slate-200 dark:bg-slate-700 mb-2 overflow-hidden">
                <div
                  data-part="fill"
                  className="h-full rounded-full bg-gradient-to-r from-blue-500 to-purple-500 transition-[width] duration-150"
                  style={{ width: `${barPercent(stats.percentage_used)}%` }}
                />
              </div>
              {formatBytes(stats.used_size)} / {formatBytes(stats.total_size)}
            </StatCard>
            <StatCard
              testId="card-free-space"
              title={t('dashboard.freeSpace')}
              icon={faHardDrive}
              iconClass="text-green-500"
              figure={formatBytes(stats.free_size)}
              delay={0.1}
            >
              {t('dashboard.availableOnYourSystem')}
            </StatCard>
            <StatCard
              testId="card-large-files"
              title={t('dashboard.largeFiles')}
              icon={faTriangleExclamation}
              iconClass="text-orange-500"
              figure={String(Number(stats.large_files_count) || 0)}
              delay={0.2}
            >
              {formatBytes(stats.large_files_size)} {t('dashboard.total')}
            </StatCard>
            <motion.div
              data-testid="card-system-status"
              className="rounded-xl p-6 shadow-soft bg-gradient-to-br from-blue-500 to-purple-500 text-white"
              {...riseIn(0.3)}
            >
              <div className="flex items-start justify-between gap-2 min-h-10 mb-3">
                <h3 className="text-sm font-semibold opacity-90">{t('dashboard.systemStatus')}</h3>
                <FontAwesomeIcon icon={faBolt} size="lg" />
              </div>
              <p className="text-2xl font-bold">{t('dashboard.healthy')}</p>
              <p className="mt-2 text-xs opacity-75">{t('dashboard.allSystemsOperational')}</p>
            </motion.div>
          </div>
        )
      )}

      <div className={card}>
        <h3 className="text-lg font-semibold text-slate-900 dark:text-white mb-4">{t('dashboard.quickActions')}</h3>
        <div className="grid grid-cols-2 md:grid-cols-4 gap-4">
          {QUICK_ACTIONS.map((action) => (
            <button
              key={action.label}
              type="button"
              onClick={() => onNavigate?.(action.view)}
              className="flex flex-col items-center gap-3 p-4 rounded-lg bg-slate-50 dark:bg-slate-800 text-slate-700 dark:text-slate-200 shadow-md transition-transform hover:scale-105"
            >
              <FontAwesomeIcon icon={action.icon} size="2x" className="text-blue-500" />
              <span className="text-sm font-medium">{t(action.label)}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
