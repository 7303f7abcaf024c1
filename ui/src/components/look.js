// The look the views share, as Tailwind class lists.

export const viewFrame = 'p-8 space-y-8 animate-fade-in';
export const card =
  'bg-white dark:bg-slate-900 rounded-xl p-6 shadow-soft border border-slate-200 dark:border-slate-700';
export const primaryButton =
  'bg-gradient-to-r from-blue-500 to-purple-500 text-white rounded-lg shadow hover:shadow-lg transition-shadow';
export const dangerButton =
  'bg-gradient-to-r from-red-500 to-orange-500 text-white rounded-lg shadow hover:shadow-lg transition-shadow';
export const errorBox =
  'bg-red-50 dark:bg-red-900/20 border border-red-200 dark:border-red-800 text-red-700 dark:text-red-400 rounded-lg p-4';
export const successBox =
  'bg-green-50 dark:bg-green-900/20 border border-green-200 dark:border-green-800 text-green-700 dark:text-green-400 rounded-lg p-4';
export const progressPanel =
  'bg-gradient-to-br from-blue-50 to-purple-50 dark:from-slate-800 dark:to-slate-700 rounded-xl p-8 border border-blue-200 dark:border-slate-600';
export const tipsPanel =
  'bg-gradient-to-br from-blue-50 to-purple-50 dark:from-slate-800 dark:to-slate-900 rounded-xl p-6 border border-blue-200 dark:border-slate-700';

// A card that fades in while rising 20 pixels into place.
export const riseIn = (delay = 0) => ({
  initial: { opacity: 0, y: 20 },
  animate: { opacity: 1, y: 0 },
  transition: { delay },
});

// A panel or line that slides down 10 pixels into place.
export const dropIn = {
  initial: { opacity: 0, y: -10 },
  animate: { opacity: 1, y: 0 },
};

export const checkBox = 'h-4 w-4 shrink-0 accent-blue-500 cursor-pointer';
