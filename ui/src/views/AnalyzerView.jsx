import { useMemo, useState } from 'react';
import { motion } from 'framer-motion';
import { AlertCircle, AlertTriangle, BarChart3, Shield, Trash2, Zap } from 'lucide-react';
import { invoke } from '../bridge.js';
import { useEvents, useMounted } from '../hooks.js';
import { useTexts } from '../texts/useTexts.js';
import { fixed, localDate } from '../format.js';
import { recordList } from '../records.js';
import Heading from '../components/Heading.jsx';
import ProgressBar from '../components/ProgressBar.jsx';
import PulseBars from '../components/PulseBars.jsx';
import { card, checkBox, dangerButton, dropIn, errorBox, primaryButton, successBox, viewFrame } from '../components/look.js';
import { afterSelectAll, allSelected, keptIn, toggled } from './selection.js';

const GIB = 1073741824;
const NO_FILE_PROGRESS = { filesScanned: 0, filesFound: 0 };
const NO_MALWARE_PROGRESS = { filesScanned: 0, threatsFound: 0 };

const BADGE = {
  critical: 'bg-red-100 text-red-800 dark:bg-red-900 dark:text-red-200',
  high: 'bg-orange-100 text-orange-800 dark:bg-orange-900 dark:text-orange-200',
  medium: 'bg-yellow-100 text-yellow-800 dark:bg-yellow-900 dark:text-yellow-200',
};
const LOW_BADGE = 'bg-blue-100 text-blue-800 dark:bg-blue-900 dark:text-blue-200';

export function badgeClass(level) {
  return Object.prototype.hasOwnProperty.call(BADGE, level) ? BADGE[level] : LOW_BADGE;
}

const percentOf = (value, full) => Math.min(((Number(value) || 0) / full) * 100, 100);
const freedGB = (bytes) => ((Number(bytes) || 0) / GIB).toFixed(2);

function ScanButton({ look, disabled, onClick, children, testId }) {
  return (
    <motion.button
      type="button"
      data-testid={testId}
      disabled={disabled}
      onClick={onClick}
      whileHover={{ scale: disabled ? 1 : 1.05 }}
      whileTap={{ scale: disabled ? 1 : 0.95 }}
      className={`${look} flex items-center gap-2 px-5 py-3 font-semibold whitespace-nowrap disabled:opacity-50 disabled:cursor-not-allowed`}
    >
      {children}
    </motion.button>
  );
}

function ProgressPanel({ kind, icon: Icon, iconClass, title, subtitle, rows, pulse, testId }) {
  const look =
    kind === 'malware'
      ? 'bg-gradient-to-br from-red-50 to-orange-50 dark:from-slate-800 dark:to-slate-700 border-red-200 dark:border-slate-600'
      : 'bg-gradient-to-br from-blue-50 to-purple-50 dark:from-slate-800 dark:to-slate-700 border-blue-200 dark:border-slate-600';
  return (
    <motion.div className={`${look} rounded-xl p-8 border space-y-6`} data-testid={testId} {...dropIn}>
      <div className="flex items-center gap-4">
        <Icon size={28} className={`${iconClass} animate-turn`} />
        <div>
          <p className="text-lg font-semibold text-slate-900 dark:text-white">{title}</p>
          <p className="text-sm text-slate-600 dark:text-slate-400">{subtitle}</p>
        </div>
      </div>
      {rows.map((row) => (
        <div key={row.label} className="space-y-2">
          <div className="flex items-center justify-between text-sm text-slate-700 dark:text-slate-300">
            <span>{row.label}</span>
            <span className={`font-bold ${row.valueClass}`} data-part="count">
              {row.value}
            </span>
          </div>
          <ProgressBar percent={row.percent} fill={row.fill} label={row.label} />
        </div>
      ))}
      <PulseBars gradient={pulse} />
    </motion.div>
  );
}

function MessageLine({ message }) {
  if (!message) return null;
  return (
    <motion.div className={message.startsWith('✓') ? successBox : errorBox} role="status" data-testid="message" {...dropIn}>
      {message}
    </motion.div>
  );
}

function SelectionBar({ selection, rows, onSelectAll, deleting, onDelete, label, busyLabel, buttonClass }) {
  return (
    <div className="flex items-center justify-between gap-4 px-4 py-3 rounded-lg bg-slate-50 dark:bg-slate-800">
      <label className="flex items-center gap-3 text-sm text-slate-700 dark:text-slate-300 cursor-pointer">
        <input type="checkbox" className={checkBox} aria-label="select all" checked={allSelected(selection, rows)} onChange={onSelectAll} />
        <span data-part="selected-count">{selection.length > 0 ? `${selection.length} selected` : 'Select all'}</span>
      </label>
      {selection.length > 0 && (
        <motion.button
          type="button"
          disabled={deleting}
          onClick={onDelete}
          initial={{ scale: 0.9 }}
          animate={{ scale: 1 }}
          className={`${buttonClass} flex items-center gap-2 px-4 py-2 rounded-lg text-white text-sm font-semibold disabled:opacity-50 disabled:cursor-not-allowed`}
        >
          <Trash2 size={16} />
          {deleting ? busyLabel : label}
        </motion.button>
      )}
    </div>
  );
}

function Hint({ words, rest }) {
  return (
    <p className="py-10 text-center text-slate-500 dark:text-slate-400">
      Click &quot;{words}&quot;{rest}
    </p>
  );
}

const cell = 'px-4 py-3';
// Header texts show as written ("File Path", "Threat Type"): no case change by the style.
const headCell = `${cell} text-xs font-semibold text-slate-500 dark:text-slate-400`;

// One result tab: its list with the message line, the selection bar and the
// table while its scan is idle; otherwise the empty state or the hint. The
// first column is always the path.
function ResultPanel({
  testId,
  heading,
  rows,
  scanning,
  succeeded,
  message,
  selection,
  selectedSet,
  setSelection,
  selectedRowClass,
  deleting,
  onDelete,
  deleteLabel,
  deletingLabel,
  deleteClass,
  minWidth,
  columns,
  empty,
  hint,
}) {
  let body;
  if (!scanning && rows.length > 0) {
    body = (
      <>
        <MessageLine message={message} />
        <SelectionBar
          selection={selection}
          rows={rows}
          onSelectAll={() => setSelection((s) => afterSelectAll(s, rows))}
          deleting={deleting}
          onDelete={onDelete}
          label={deleteLabel}
          busyLabel={deletingLabel}
          buttonClass={deleteClass}
        />
        <div className="overflow-x-auto">
          <table className={`w-full table-fixed ${minWidth} text-sm`}>
            <thead className="border-b border-slate-200 dark:border-slate-700 text-left">
              <tr>
                <th className={`${headCell} w-12`}>
                  <input type="checkbox" className={checkBox} disabled aria-label="row selection" />
                </th>
                {columns.map((column) => (
                  <th key={column.head} className={`${headCell} ${column.width ?? ''} ${column.right ? 'text-right' : ''}`}>
                    {column.head}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((row, index) => {
                const selected = selectedSet.has(row.path);
                return (
                  <tr key={index} className={`border-b border-slate-100 dark:border-slate-800 ${selected ? selectedRowClass : ''}`}>
                    <td className={cell}>
                      <input
                        type="checkbox"
                        className={checkBox}
                        aria-label={`select ${row.path}`}
                        checked={selected}
                        onChange={() => setSelection((s) => toggled(s, row.path))}
                      />
                    </td>
                    <td className={`${cell} truncate text-slate-900 dark:text-slate-100`} title={row.path} dir="auto">
                      {row.path}
                    </td>
                    {columns.slice(1).map((column) => (
                      <td
                        key={column.head}
                        className={`${cell} ${column.right ? 'text-right whitespace-nowrap' : ''} ${column.truncate ? 'truncate' : ''} ${
                          column.wrap ? 'break-words' : ''
                        } ${column.muted ? 'text-slate-500 dark:text-slate-400' : 'text-slate-700 dark:text-slate-300'}`}
                      >
                        {column.cell(row)}
                      </td>
                    ))}
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      </>
    );
  } else if (!scanning && succeeded) {
    body = <div className="py-10 flex flex-col items-center gap-3 text-slate-500 dark:text-slate-400">{empty}</div>;
  } else {
    body = hint;
  }
  return (
    <div className={`${card} space-y-4`} data-testid={testId}>
      <h3 className="flex items-center gap-2 text-lg font-semibold text-slate-900 dark:text-white">{heading}</h3>
      {body}
    </div>
  );
}

export default function AnalyzerView() {
  const { t } = useTexts();
  const mounted = useMounted();
  const [tab, setTab] = useState('overview');
  const [largeFiles, setLargeFiles] = useState([]);
  const [threats, setThreats] = useState([]);
  const [fileScanning, setFileScanning] = useState(false);
  const [malwareScanning, setMalwareScanning] = useState(false);
  const [fileResult, setFileResult] = useState(false);
  const [malwareResult, setMalwareResult] = useState(false);
  const [fileProgress, setFileProgress] = useState(NO_FILE_PROGRESS);
  const [malwareProgress, setMalwareProgress] = useState(NO_MALWARE_PROGRESS);
  const [selectedFiles, setSelectedFiles] = useState([]);
  const [selectedThreats, setSelectedThreats] = useState([]);
  const [deleting, setDeleting] = useState(false);
  const [message, setMessage] = useState('');

  // Sets for the row lookups, so ten thousand rows render in linear time.
  const fileSet = useMemo(() => new Set(selectedFiles), [selectedFiles]);
  const threatSet = useMemo(() => new Set(selectedThreats), [selectedThreats]);

  const live = (fn) => (...args) => mounted.current && fn(...args);

  useEvents({
    'scan-progress': live((payload) => setFileProgress({ ...NO_FILE_PROGRESS, ...payload })),
    'malware-scan-progress': live((payload) => setMalwareProgress({ ...NO_MALWARE_PROGRESS, ...payload })),
  });

  const scanFiles = async () => {
    setFileScanning(true);
    setFileProgress(NO_FILE_PROGRESS);
    try {
      const list = recordList(await invoke('find_large_files_with_progress_cmd', { limit: 100 }));
      if (!mounted.current) return;
      setLargeFiles(list);
      setSelectedFiles((selection) => keptIn(selection, list));
      setFileResult(true);
    } catch (error) {
      console.error('Error loading files:', error);
    } finally {
      if (mounted.current) setFileScanning(false);
    }
  };

  const scanMalware = async ({ keepMessage = false } = {}) => {
    setMalwareScanning(true);
    if (!keepMessage) setMessage('');
    setMalwareProgress(NO_MALWARE_PROGRESS);
    try {
      let root;
      try {
        root = await invoke('get_home_dir_cmd');
      } catch {
        root = '/Users';
      }
      const list = recordList(await invoke('scan_for_malware_with_progress_cmd', { rootPath: root, limit: 100 }));
      if (!mounted.current) return;
      setThreats(list);
      setSelectedThreats((selection) => keptIn(selection, list));
      setMalwareResult(true);
    } catch (error) {
      console.error('Error scanning for malware:', error);
      if (mounted.current) setMessage(`✗ Erreur lors du scan: ${error}`);
    } finally {
      if (mounted.current) setMalwareScanning(false);
    }
  };

  const deleteSelection = async ({ selection, clear, successWords, logLine, rescan }) => {
    if (selection.length === 0) return;
    setDeleting(true);
    setMessage('');
    try {
      let answer;
      try {
        answer = await invoke('delete_files_cmd', { paths: selection });
      } catch (error) {
        if (!mounted.current) return;
        setMessage(`✗ Erreur: ${error}`);
        console.error(logLine, error);
        return;
      }
      if (!mounted.current) return;
      setMessage(`✓ ${Number(answer?.deleted) || 0} ${successWords} - ${freedGB(answer?.freed)} GB libérés`);
      clear([]);
      await rescan();
    } finally {
      if (mounted.current) setDeleting(false);
    }
  };

  const deleteFiles = () =>
    deleteSelection({
      selection: selectedFiles,
      clear: setSelectedFiles,
      successWords: 'fichiers supprimés',
      logLine: 'Error deleting files:',
      rescan: scanFiles,
    });

  const deleteThreats = () =>
    deleteSelection({
      selection: selectedThreats,
      clear: setSelectedThreats,
      successWords: 'fichiers malveillants supprimés',
      logLine: 'Error deleting malware:',
      rescan: () => scanMalware({ keepMessage: true }),
    });

  const label = (scanning, succeeded, again, first) =>
    t(scanning ? 'analyzer.scanning' : succeeded ? again : first);

  const tabClass = (current, colour) =>
    `flex items-center gap-2 px-4 py-3 -mb-px border-b-2 font-medium transition-colors ${
      current ? colour : 'border-transparent text-slate-600 dark:text-slate-400 hover:text-slate-900 dark:hover:text-slate-200'
    }`;

  return (
    <div className={viewFrame}>
      <div className="flex flex-wrap items-start justify-between gap-4">
        <Heading title={t('analyzer.title')} subtitle={t('analyzer.subtitle')} />
        <div className="flex flex-wrap gap-3">
          <ScanButton testId="scan-files" look={primaryButton} disabled={fileScanning} onClick={() => scanFiles()}>
            {label(fileScanning, fileResult, 'analyzer.rescanFiles', 'analyzer.scanFiles')}
          </ScanButton>
          <ScanButton testId="scan-malware" look={dangerButton} disabled={malwareScanning} onClick={() => scanMalware()}>
            <Shield size={18} />
            {label(malwareScanning, malwareResult, 'analyzer.rescanMalware', 'analyzer.scanMalware')}
          </ScanButton>
        </div>
      </div>

      <div className="flex gap-2 border-b border-slate-200 dark:border-slate-700" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={tab === 'files'}
          data-testid="tab-files"
          onClick={() => setTab('files')}
          className={tabClass(tab === 'files', 'border-blue-600 text-blue-600 dark:border-blue-400 dark:text-blue-400')}
        >
          <BarChart3 size={18} />
          Large Files
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === 'malware'}
          data-testid="tab-malware"
          onClick={() => setTab('malware')}
          className={tabClass(tab === 'malware', 'border-red-600 text-red-600 dark:border-red-400 dark:text-red-400')}
        >
          <AlertTriangle size={18} />
          Malware ({threats.length})
        </button>
      </div>

      {fileScanning && (
        <ProgressPanel
          testId="file-progress"
          kind="files"
          icon={Zap}
          iconClass="text-blue-500"
          title="Scanning your disk..."
          subtitle="Finding large files"
          pulse="from-blue-400 to-purple-400"
          rows={[
            {
              label: 'Files scanned',
              value: fileProgress.filesScanned,
              valueClass: 'text-blue-600 dark:text-blue-400',
              percent: percentOf(fileProgress.filesScanned, 5000),
              fill: 'from-blue-500 to-purple-500',
            },
            {
              label: 'Large files found',
              value: fileProgress.filesFound,
              valueClass: 'text-purple-600 dark:text-purple-400',
              percent: percentOf(fileProgress.filesFound, 50),
              fill: 'from-purple-500 to-pink-500',
            },
          ]}
        />
      )}

      {malwareScanning && (
        <ProgressPanel
          testId="malware-progress"
          kind="malware"
          icon={Shield}
          iconClass="text-red-500"
          title="Scanning for malware..."
          subtitle="Deep system scan in progress"
          pulse="from-red-400 to-orange-400"
          rows={[
            {
              label: 'Files scanned',
              value: malwareProgress.filesScanned,
              valueClass: 'text-red-600 dark:text-red-400',
              percent: percentOf(malwareProgress.filesScanned, 10000),
              fill: 'from-red-500 to-orange-500',
            },
            {
              label: 'Threats detected',
              value: malwareProgress.threatsFound,
              valueClass: 'text-orange-600 dark:text-orange-400',
              percent: percentOf(malwareProgress.threatsFound, 100),
              fill: 'from-orange-500 to-red-500',
            },
          ]}
        />
      )}

      {tab === 'files' && (
        <ResultPanel
          testId="files-panel"
          heading={
            <>
              <BarChart3 size={24} className="text-blue-500" />
              Top {largeFiles.length} Large Files
            </>
          }
          rows={largeFiles}
          scanning={fileScanning}
          succeeded={fileResult}
          message={message}
          selection={selectedFiles}
          selectedSet={fileSet}
          setSelection={setSelectedFiles}
          selectedRowClass="bg-blue-50 dark:bg-blue-900/20"
          deleting={deleting}
          onDelete={deleteFiles}
          deleteLabel="Delete Selected"
          deletingLabel="Deleting..."
          deleteClass="bg-red-500 hover:bg-red-600"
          minWidth="min-w-[40rem]"
          columns={[
            { head: 'File Path' },
            { head: 'Size', width: 'w-32', right: true, cell: (file) => `${fixed(file.size_mb, 2)} MB` },
            { head: 'Modified', width: 'w-32', right: true, cell: (file) => localDate(file.modified), muted: true },
          ]}
          empty={
            <>
              <AlertCircle size={40} className="text-slate-400" />
              <p>No large files found</p>
            </>
          }
          hint={<Hint words="Scan Files" rest=" to start analyzing your disk" />}
        />
      )}

      {tab === 'malware' && (
        <ResultPanel
          testId="malware-panel"
          heading={
            <>
              <AlertTriangle size={24} className="text-red-500" />
              Detected Malware ({threats.length})
            </>
          }
          rows={threats}
          scanning={malwareScanning}
          succeeded={malwareResult}
          message={message}
          selection={selectedThreats}
          selectedSet={threatSet}
          setSelection={setSelectedThreats}
          selectedRowClass="bg-red-50 dark:bg-red-900/20"
          deleting={deleting}
          onDelete={deleteThreats}
          deleteLabel="Quarantine & Delete"
          deletingLabel="Quarantining..."
          deleteClass="bg-red-600 hover:bg-red-700"
          minWidth="min-w-[48rem]"
          columns={[
            { head: 'File Path' },
            { head: 'Threat Type', width: 'w-40', cell: (threat) => threat.threat_type, truncate: true },
            {
              head: 'Level',
              width: 'w-28',
              cell: (threat) => (
                <span className={`px-2 py-1 rounded text-xs font-semibold ${badgeClass(threat.threat_level)}`} data-part="badge">
                  {String(threat.threat_level ?? '').toUpperCase()}
                </span>
              ),
            },
            { head: 'Reason', cell: (threat) => threat.reason, muted: true, wrap: true },
          ]}
          empty={
            <>
              <Shield size={40} className="text-green-400" />
              <p>No malware detected - Your system is clean!</p>
            </>
          }
          hint={<Hint words="Scan Malware" rest=" to scan for threats" />}
        />
      )}
    </div>
  );
}
