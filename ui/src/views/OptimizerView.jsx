import { useCallback, useEffect, useRef, useState } from 'react';
import { motion } from 'framer-motion';
import { FontAwesomeIcon } from '@fortawesome/react-fontawesome';
import { faHardDrive, faHeartPulse, faMicrochip, faToggleOn, faTriangleExclamation } from '@fortawesome/free-solid-svg-icons';
import { invoke } from '../bridge.js';
import { useMounted } from '../hooks.js';
import { useTexts } from '../texts/useTexts.js';
import { barPercent, fixed, formatBytes } from '../format.js';
import { recordList } from '../records.js';
import Heading from '../components/Heading.jsx';
import Modal from '../components/Modal.jsx';
import Spinner from '../components/Spinner.jsx';
import { card, primaryButton, riseIn, tipsPanel, viewFrame } from '../components/look.js';

export const POLL_MS = 3000;

export function gaugeGradient(value) {
  if (value < 50) return 'from-green-500 to-emerald-500';
  if (value < 75) return 'from-yellow-500 to-orange-500';
  return 'from-red-500 to-pink-500';
}

const GAUGES = [
  { key: 'cpu_usage', title: 'optimizer.cpuUsage', icon: faMicrochip, iconClass: 'text-blue-500' },
  { key: 'memory_usage', title: 'optimizer.memoryUsage', icon: faHeartPulse, iconClass: 'text-purple-500' },
  { key: 'disk_usage', title: 'optimizer.diskUsage', icon: faHardDrive, iconClass: 'text-orange-500' },
];

const TIPS = ['tip1', 'tip2', 'tip3', 'tip4', 'tip5', 'tip6'];
const rowLook =
  'flex items-center justify-between gap-4 p-4 rounded-lg bg-slate-50 dark:bg-slate-800 border border-slate-200 dark:border-slate-700 hover:shadow-md transition-shadow';

// A figure that is not a number (the disk figure when its query failed) shows
// "N/A" over an empty, grey track: nothing is known, so nothing is coloured.
function Gauge({ title, icon, iconClass, value, delay }) {
  const known = typeof value === 'number' && Number.isFinite(value);
  const width = barPercent(value);
  return (
    <motion.div className={card} data-testid="gauge" {...riseIn(delay)}>
      <div className="flex items-start gap-3 min-h-14 mb-2">
        <FontAwesomeIcon icon={icon} size="lg" className={`${iconClass} mt-1`} />
        <h3 className="text-lg font-semibold text-slate-900 dark:text-white">{title}</h3>
      </div>
      <p className="text-3xl font-bold text-slate-900 dark:text-white" data-part="figure">
        {known ? `${fixed(value, 1)}%` : 'N/A'}
      </p>
      <div className="mt-4 h-2 w-full rounded-full bg-slate-200 dark:bg-slate-700 overflow-hidden">
        <motion.div
          data-part="fill"
          className={`h-full rounded-full bg-gradient-to-r ${known ? gaugeGradient(value) : ''}`}
          initial={{ width: '0%' }}
          animate={{ width: `${width}%` }}
          transition={{ duration: 0.5 }}
        />
      </div>
    </motion.div>
  );
}

export default function OptimizerView() {
  const { t } = useTexts();
  const mounted = useMounted();
  const [programs, setPrograms] = useState([]);
  const [hogs, setHogs] = useState([]);
  const [figures, setFigures] = useState({ cpu_usage: 0, memory_usage: 0, disk_usage: 0 });
  const [programsLoading, setProgramsLoading] = useState(false);
  const [hogsLoading, setHogsLoading] = useState(false);
  const [dialog, setDialog] = useState(null);
  const answerDialog = useRef(null);

  // Loads one of the two lists behind its loading flag; a rejection is only logged.
  const loadList = useCallback(
    async (command, setList, setLoading, logLine) => {
      setLoading(true);
      try {
        const list = await invoke(command);
        if (mounted.current) setList(recordList(list));
      } catch (error) {
        console.error(logLine, error);
      } finally {
        if (mounted.current) setLoading(false);
      }
    },
    [mounted],
  );

  const loadPrograms = useCallback(
    () => loadList('get_startup_programs_cmd', setPrograms, setProgramsLoading, 'Error loading programs:'),
    [loadList],
  );

  const loadHogs = useCallback(
    () => loadList('get_memory_hogs_cmd', setHogs, setHogsLoading, 'Error loading memory hogs:'),
    [loadList],
  );

  const loadFigures = useCallback(async () => {
    try {
      const answer = await invoke('get_system_performance_cmd');
      console.log('Performance data received:', answer);
      if (mounted.current && answer && typeof answer === 'object') setFigures(answer);
    } catch (error) {
      console.error('Error loading performance:', error);
    }
  }, [mounted]);

  useEffect(() => {
    loadPrograms();
    loadFigures();
    loadHogs();
    const timer = setInterval(loadFigures, POLL_MS);
    return () => clearInterval(timer);
  }, [loadPrograms, loadFigures, loadHogs]);

  // Shows a page dialog and resolves with the user's answer.
  const ask = (message, confirm) =>
    new Promise((resolve) => {
      answerDialog.current = resolve;
      setDialog({ message, confirm });
    });

  const onDialogAnswer = useCallback((yes) => {
    setDialog(null);
    answerDialog.current?.(yes);
    answerDialog.current = null;
  }, []);

  const kill = async (hog) => {
    const yes = await ask(`Are you sure you want to kill "${hog.name}" (PID: ${hog.pid})?`, true);
    if (!yes || !mounted.current) return;
    try {
      await invoke('kill_process_cmd', { pid: hog.pid });
    } catch (error) {
      console.error('Error killing process:', error);
      if (mounted.current) await ask(`Failed to kill process: ${error}`, false);
      return;
    }
    if (mounted.current) await loadHogs();
  };

  const disable = async (program) => {
    try {
      await invoke('disable_startup_program_cmd', { name: program.name });
    } catch (error) {
      console.error('Error disabling program:', error);
      return;
    }
    if (!mounted.current) return;
    setPrograms((list) => list.map((p) => (p.name === program.name ? { ...p, enabled: false } : p)));
  };

  return (
    <div className={viewFrame}>
      <div className="flex items-start justify-between gap-4">
        <Heading title={t('optimizer.title')} subtitle={t('optimizer.subtitle')} />
        <button
          type="button"
          data-testid="refresh-programs"
          disabled={programsLoading}
          onClick={loadPrograms}
          className={`${primaryButton} shrink-0 px-6 py-3 font-semibold disabled:opacity-50`}
        >
          {programsLoading ? 'Loading...' : t('optimizer.refresh')}
        </button>
      </div>

      <div className="grid grid-cols-1 md:grid-cols-3 gap-6">
        {GAUGES.map((gauge, index) => (
          <Gauge
            key={gauge.key}
            title={t(gauge.title)}
            icon={gauge.icon}
            iconClass={gauge.iconClass}
            value={figures[gauge.key]}
            delay={index * 0.1}
          />
        ))}
      </div>

      <div className={card} data-testid="hogs-card">
        <div className="flex items-center justify-between gap-4 mb-4">
          <div className="flex items-center gap-3">
            <FontAwesomeIcon icon={faTriangleExclamation} size="lg" className="text-red-500" />
            <h3 className="text-lg font-semibold text-slate-900 dark:text-white">{t('optimizer.memoryHogs')}</h3>
          </div>
          <button
            type="button"
            data-testid="refresh-hogs"
            disabled={hogsLoading}
            onClick={loadHogs}
            className="px-4 py-2 rounded-lg bg-blue-500 hover:bg-blue-600 text-white text-sm font-medium disabled:opacity-50"
          >
            {hogsLoading ? 'Loading...' : 'Refresh'}
          </button>
        </div>
        {hogsLoading ? (
          <Spinner className="py-12" />
        ) : hogs.length > 0 ? (
          <div className="space-y-3">
            {hogs.map((hog, index) => (
              <div key={`${hog.pid}-${index}`} className={rowLook} data-part="hog-row">
                <div className="min-w-0 flex-1">
                  <p className="font-medium truncate text-slate-900 dark:text-white" dir="auto" title={hog.name}>
                    {hog.name}
                  </p>
                  <p className="text-xs text-slate-500 dark:text-slate-400">PID: {hog.pid}</p>
                </div>
                <div className="text-right">
                  <p className="font-semibold whitespace-nowrap text-slate-900 dark:text-white">{fixed(hog.memory_mb, 1)} MB</p>
                  <p className="text-xs text-slate-500 dark:text-slate-400">{fixed(hog.memory_percent, 1)}%</p>
                </div>
                <button
                  type="button"
                  onClick={() => kill(hog)}
                  className="px-3 py-1 rounded bg-red-500 hover:bg-red-600 text-white text-sm"
                >
                  Kill
                </button>
              </div>
            ))}
          </div>
        ) : (
          <p className="py-12 text-center text-slate-500 dark:text-slate-400">{t('optimizer.noMemoryHogs')}</p>
        )}
      </div>

      <div className={card} data-testid="programs-card">
        <div className="flex items-center gap-3 mb-4">
          <FontAwesomeIcon icon={faToggleOn} size="lg" className="text-orange-500" />
          <h3 className="text-lg font-semibold text-slate-900 dark:text-white">{t('optimizer.startupPrograms')}</h3>
        </div>
        {programsLoading ? (
          <Spinner className="py-12" />
        ) : programs.length > 0 ? (
          <div className="space-y-3">
            {programs.map((program, index) => (
              <div key={`${program.name}-${index}`} className={rowLook} data-part="program-row">
                <div className="min-w-0 flex-1">
                  <p className="font-medium truncate text-slate-900 dark:text-white" dir="auto" title={program.name}>
                    {program.name}
                  </p>
                  <p className="text-xs truncate text-slate-500 dark:text-slate-400" dir="auto" title={program.path}>
                    {program.path}
                  </p>
                  <p className="text-xs text-slate-500 dark:text-slate-400">Size: {formatBytes(program.size)}</p>
                </div>
                {program.enabled ? (
                  <button
                    type="button"
                    onClick={() => disable(program)}
                    className="px-3 py-1 rounded bg-red-500 hover:bg-red-600 text-white text-sm"
                  >
                    {t('optimizer.disable')}
                  </button>
                ) : (
                  <button
                    type="button"
                    disabled
                    className="px-3 py-1 rounded bg-slate-300 text-slate-500 dark:bg-slate-600 dark:text-slate-400 text-sm cursor-not-allowed"
                  >
                    {t('optimizer.disabled')}
                  </button>
                )}
              </div>
            ))}
          </div>
        ) : (
          <p className="py-12 text-center text-slate-500 dark:text-slate-400">{t('optimizer.noStartupPrograms')}</p>
        )}
      </div>

      <div className={tipsPanel}>
        <h3 className="text-lg font-semibold text-slate-900 dark:text-white mb-4">{t('optimizer.optimizationTips')}</h3>
        <ul className="space-y-2">
          {TIPS.map((tip) => (
            <li key={tip} className="flex gap-3 text-slate-700 dark:text-slate-300">
              <span className="font-bold text-blue-500">✓</span>
              <span>{t(`optimizer.${tip}`)}</span>
            </li>
          ))}
        </ul>
      </div>

      {dialog && <Modal message={dialog.message} confirm={dialog.confirm} onAnswer={onDialogAnswer} />}
    </div>
  );
}
