import { motion } from 'framer-motion';
import { barPercent } from '../format.js';

// A rounded 0.5 rem track that fades in, with a filled part whose width eases
// to `percent` of the track.
export default function ProgressBar({ percent, fill, duration = 0.3, track = 'bg-slate-200 dark:bg-slate-600', label }) {
  const width = barPercent(percent);
  return (
    <motion.div
      className={`h-2 w-full rounded-full overflow-hidden ${track}`}
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      role="progressbar"
      aria-label={label}
      aria-valuenow={width}
    >
      <motion.div
        className={`h-full rounded-full bg-gradient-to-r ${fill}`}
        data-part="fill"
        initial={{ width: '0%' }}
        animate={{ width: `${width}%` }}
        transition={{ duration, ease: 'easeOut' }}
      />
    </motion.div>
  );
}
