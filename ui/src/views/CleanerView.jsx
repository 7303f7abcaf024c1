import { useState } from 'react';
import { createPortal } from 'react-dom';
import { motion } from 'framer-motion';
import { FontAwesomeIcon } from '@fortawesome/react-fontawesome';
import {
  faBolt,
  faCircleCheck,
  faCircleExclamation,
  faMagnifyingGlass,
  faTrash,
} from '@fortawesome/free-solid-svg-icons';
import { invoke } from '../bridge.js';
import { useEvents, useMounted } from '../hooks.js';
import { useTexts } from '../texts/useTexts.js';
import { formatBytes, localDate, localTime, titleWords } from '../format.js';
import { recordList } from '../records.js';
import Heading from '../components/Heading.jsx';
import PulseBars from '../components/PulseBars.jsx';
import { card, checkBox, dangerButton, dropIn, primaryButton, progressPanel, riseIn, viewFrame } from '../components/look.js';

// The four categories in the order a run goes through them.
const CATEGORIES = [
  { id: 'temp', label: '🗑️ Temporary Files', command: 'clean_temp_files_cmd' },
  { id: 'browser', label: '🌐 Browser Cache', command: 'clean_browser_cache_cmd' },
  { id: 'logs', label: '📝 Log Files', command: 'clean_log_files_cmd' },
  { id: 'cache', label: '💾 App Cache', command: 'clean_app_cache_cmd' },
];

const ALL_CHECKED = { temp: true, browser: true, logs: true, cache: true };

function CategoryProgress({ label, payload }) {
  const done = payload?.status === 'done';
  let state;
  if (done) {
    state = (
      <span className="font-bold text-green-600 dark:text-green-400">
        {payload.files ?? 0} files • {formatBytes(payload.space ?? 0)}
      </span>
    );
  } else if (payload?.status === 'scanning') {
    state = <span className="font-bold text-blue-600 dark:text-blue-400">Scanning...</span>;
  } else {
    state = <span className="font-bold text-slate-400">Pending...</span>;
  }
  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between text-sm text-slate-700 dark:text-slate-300">
        <span>{label}</span>
        <span data-part="state">{state}</span>
      </div>
      <motion.div
        className="h-2 w-full rounded-full overflow-hidden bg-slate-200 dark:bg-slate-600"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
      >
        <motion.div
          data-part="fill"
          className={`h-full rounded-full bg-gradient-to-r ${done ? 'from-green-500 to-emerald-500' : 'from-blue-500 to-purple-500'}`}
          initial={{ width: '0%' }}
          animate={{ width: done ? '100%' : '60%' }}
          transition={{ duration: 0.5 }}
        />
      </motion.div>
    </div>
  );
}

function DetailsDialog({ category, files, onClose }) {
  const shown = files.filter((file) => file?.category === category);
  // Into the body, like the page's other modal dialog, so the overlay covers the whole window.
  return createPortal(
    <motion.div
      className="fixed inset-0 z-50 bg-black/50 p-4 flex items-center justify-center"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      onClick={onClose}
      data-testid="details-overlay"
    >
      <motion.div
        role="dialog"
        aria-modal="true"
        aria-label={`${titleWords(category)} - Fichiers détaillés`}
        className="w-full max-w-2xl max-h-[80vh] flex flex-col rounded-xl bg-white dark:bg-slate-900 border border-slate-200 dark:border-slate-700 shadow-2xl"
        initial={{ scale: 0.95 }}
        animate={{ scale: 1 }}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="flex items-center justify-between gap-4 p-6 border-b border-slate-200 dark:border-slate-700">
          <h3 className="text-xl font-bold text-slate-900 dark:text-white">{titleWords(category)} - Fichiers détaillés</h3>
          <button
            type="button"
            aria-label="close"
            onClick={onClose}
            className="text-slate-500 hover:text-slate-700 dark:hover:text-slate-300 text-xl leading-none"
          >
            ✕
          </button>
        </div>
        <ul className="flex-1 overflow-y-auto p-6 space-y-3">
          {shown.map((file, index) => (
            <motion.li
              key={index}
              className="p-3 rounded-lg bg-slate-50 dark:bg-slate-800 border border-slate-200 dark:border-slate-700"
              initial={{ opacity: 0, x: -10 }}
              animate={{ opacity: 1, x: 0 }}
              transition={{ delay: index * 0.01 }}
            >
              <p className="font-mono text-sm break-all text-slate-900 dark:text-slate-100" dir="auto">
                {file.path}
              </p>
              <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">
                {formatBytes(file.size)} • {localDate(file.modified)}
              </p>
            </motion.li>
          ))}
        </ul>
        <div className="p-6 border-t border-slate-200 dark:border-slate-700">
          <button
            type="button"
            onClick={onClose}
            className="w-full py-2 rounded-lg bg-blue-500 hover:bg-blue-600 text-white font-semibold"
          >
            Fermer
          </button>
        </div>
      </motion.div>
    </motion.div>,
    document.body,
  );
}

export default function CleanerView() {
  const { t } = useTexts();
  const mounted = useMounted();
  const [history, setHistory] = useState([]);
  const [results, setResults] = useState(null);
  const [cleaning, setCleaning] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState('');
  const [progress, setProgress] = useState({});
  const [dialogOpen, setDialogOpen] = useState(false);
  const [dialogCategory, setDialogCategory] = useState(null);
  const [checked, setChecked] = useState(ALL_CHECKED);

  useEvents({
    'clean-scan-progress': (payload) => {
      if (!mounted.current || typeof payload?.category !== 'string') return;
      setProgress((map) => ({ ...map, [payload.category]: payload }));
    },
  });

  const scan = async () => {
    setScanning(true);
    setError('');
    console.log('Starting scan for cleaning...');
    try {
      const answer = await invoke('scan_for_cleaning_cmd');
      console.log('Scan results:', answer);
      if (mounted.current) setResults(answer);
    } catch (reason) {
      console.error('Scan error:', reason);
      if (mounted.current) setError(`Scan error: ${reason}`);
    } finally {
      if (mounted.current) setScanning(false);
    }
  };

  const clean = async () => {
    setCleaning(true);
    setError('');
    const chosen = CATEGORIES.filter((c) => checked[c.id]);
    if (chosen.length === 0) {
      setError('Please select at least one category to clean');
      setCleaning(false);
      return;
    }
    console.log(
      'Starting cleaning for operations:',
      chosen.map((c) => c.id),
    );
    for (const category of chosen) {
      if (!mounted.current) return;
      console.log(`Cleaning ${category.id}...`);
      setError('');
      console.log(`Starting clean operation: ${category.id}`);
      try {
        const record = await invoke(category.command);
        console.log('Clean operation completed:', record);
        if (mounted.current) setHistory((list) => [record, ...list]);
      } catch (reason) {
        console.error('Clean error:', reason);
        if (mounted.current) setError(`Error: ${reason}`);
      }
    }
    if (mounted.current) setCleaning(false);
  };

  const categories = recordList(results?.categories);
  const files = recordList(results?.files);

  return (
    <div className={viewFrame}>
      <Heading title={t('cleaner.title')} subtitle={t('cleaner.subtitle')} />

      {error && (
        <motion.div
          role="alert"
          className="flex items-center gap-3 rounded-lg p-4 bg-red-50 dark:bg-red-900/20 border border-red-200 dark:border-red-800"
          {...dropIn}
        >
          <FontAwesomeIcon icon={faCircleExclamation} size="lg" className="text-red-500" />
          <span className="font-medium text-red-900 dark:text-red-200 break-words min-w-0">{error}</span>
        </motion.div>
      )}

      {scanning && (
        <motion.div className={`${progressPanel} space-y-6`} data-testid="clean-progress" {...dropIn}>
          <div className="flex items-center gap-4">
            <FontAwesomeIcon icon={faBolt} size="2x" className="text-blue-500 animate-turn" />
            <div>
              <p className="text-lg font-semibold text-slate-900 dark:text-white">Scanning your computer...</p>
              <p className="text-sm text-slate-600 dark:text-slate-400">Deep scan in progress</p>
            </div>
          </div>
          {CATEGORIES.map((c) => (
            <CategoryProgress key={c.id} label={c.label} payload={progress[c.id]} />
          ))}
          <PulseBars gradient="from-blue-400 to-purple-400" />
        </motion.div>
      )}

      {!scanning && !results && (
        <motion.div className={`${card} text-center space-y-4`} data-testid="start-card" {...riseIn()}>
          <h3 className="text-lg font-semibold text-slate-900 dark:text-white">{t('cleaner.scanYourComputer')}</h3>
          <p className="text-slate-600 dark:text-slate-400">{t('cleaner.scanDescription')}</p>
          <button
            type="button"
            disabled={scanning}
            onClick={scan}
            className={`${primaryButton} w-full py-3 font-semibold flex items-center justify-center gap-2`}
          >
            <FontAwesomeIcon icon={faMagnifyingGlass} />
            {t('cleaner.scanNow')}
          </button>
        </motion.div>
      )}

      {!scanning && results && (
        <motion.div className={`${card} space-y-6`} data-testid="results-card" {...riseIn()}>
          <div className="flex items-start justify-between gap-4">
            <div>
              <h3 className="text-lg font-semibold text-slate-900 dark:text-white">Scan Results</h3>
              <p className="text-sm text-slate-600 dark:text-slate-400" data-part="summary">
                Found {results.total_files ?? 0} files • {formatBytes(results.total_space)} to free
              </p>
            </div>
            <button
              type="button"
              onClick={scan}
              className="px-3 py-1.5 text-sm rounded-lg bg-slate-200 hover:bg-slate-300 dark:bg-slate-700 dark:hover:bg-slate-600 text-slate-800 dark:text-slate-100"
            >
              Re-scan
            </button>
          </div>
          <div className="grid grid-cols-1 md:grid-cols-2 gap-4">
            {categories.map((entry, index) => (
              <motion.label
                key={`${entry.category}-${index}`}
                data-category={entry.category}
                className="block p-4 rounded-lg border border-slate-200 dark:border-slate-700 hover:bg-slate-50 dark:hover:bg-slate-800 cursor-pointer"
                initial={{ opacity: 0, scale: 0.95 }}
                animate={{ opacity: 1, scale: 1 }}
              >
                <div className="flex items-center gap-3">
                  <input
                    type="checkbox"
                    className={checkBox}
                    aria-label={`clean ${entry.category}`}
                    checked={Boolean(checked[entry.category])}
                    onChange={() => setChecked((c) => ({ ...c, [entry.category]: !c[entry.category] }))}
                  />
                  <span className="text-2xl">{entry.icon}</span>
                  <div className="flex-1 min-w-0">
                    <p className="font-semibold text-slate-900 dark:text-white">{titleWords(entry.category)}</p>
                    <p className="text-xs text-slate-600 dark:text-slate-400">
                      {entry.files_count ?? 0} files • {formatBytes(entry.space_to_free)}
                    </p>
                  </div>
                  <button
                    type="button"
                    onClick={(e) => {
                      e.preventDefault();
                      e.stopPropagation();
                      setDialogCategory(entry.category);
                      setDialogOpen(true);
                    }}
                    className="px-3 py-1 rounded bg-blue-500 hover:bg-blue-600 text-white text-xs"
                  >
                    Détails
                  </button>
                </div>
                <p className="mt-2 text-sm text-slate-500">{entry.description}</p>
              </motion.label>
            ))}
          </div>
          <button
            type="button"
            disabled={cleaning}
            onClick={clean}
            className={`${dangerButton} w-full py-3 font-semibold flex items-center justify-center gap-2 disabled:opacity-50 disabled:cursor-not-allowed`}
          >
            <FontAwesomeIcon icon={faTrash} size="lg" />
            {cleaning ? 'Cleaning...' : 'Start Cleaning'}
          </button>
        </motion.div>
      )}

      {history.length > 0 && (
        <motion.div className={`${card} space-y-3`} data-testid="history-card" {...riseIn()}>
          <h3 className="text-lg font-semibold text-slate-900 dark:text-white">Cleaning History</h3>
          {history.map((record, index) => {
            console.log('Rendering result:', record);
            return (
              <motion.div
                key={record?.id ?? index}
                data-part="history-row"
                className="flex items-center gap-4 p-4 rounded-lg bg-slate-50 dark:bg-slate-800 border border-slate-200 dark:border-slate-700"
                initial={{ opacity: 0, x: -20 }}
                animate={{ opacity: 1, x: 0 }}
              >
                <FontAwesomeIcon icon={faCircleCheck} size="lg" className="text-green-500" />
                <div className="flex-1 min-w-0">
                  <p className="font-semibold text-slate-900 dark:text-white">{titleWords(record?.operation)}</p>
                  <p className="text-sm text-slate-600 dark:text-slate-400">
                    {record?.files_deleted ?? 0} files • {formatBytes(record?.space_freed)}
                  </p>
                </div>
                <span className="text-xs text-slate-500 dark:text-slate-400 whitespace-nowrap">
                  {typeof record?.timestamp === 'string' ? localTime(record.timestamp) : new Date().toLocaleTimeString()}
                </span>
              </motion.div>
            );
          })}
        </motion.div>
      )}

      {dialogOpen && dialogCategory && results && (
        <DetailsDialog category={dialogCategory} files={files} onClose={() => setDialogOpen(false)} />
      )}
    </div>
  );
}
