import { useEffect, useRef } from 'react';

// A modal dialog of the page itself (the shell admits no host dialogs): a
// message with one button, or a question with two. Escape answers "no", and a
// question starts focused on its safe answer.
export default function Modal({ message, confirm, onAnswer }) {
  const first = useRef(null);
  useEffect(() => {
    first.current?.focus();
    const onKey = (e) => e.key === 'Escape' && onAnswer(false);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onAnswer]);
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <div
        role={confirm ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-label={message}
        className="w-full max-w-md rounded-xl bg-white dark:bg-slate-900 border border-slate-200 dark:border-slate-700 shadow-2xl p-6 animate-scale-in"
      >
        <p className="text-slate-900 dark:text-white break-words">{message}</p>
        <div className="mt-6 flex justify-end gap-3">
          {confirm && (
            <button
              ref={first}
              type="button"
              onClick={() => onAnswer(false)}
              className="px-4 py-2 rounded-lg bg-slate-200 dark:bg-slate-700 text-slate-800 dark:text-slate-100 hover:bg-slate-300 dark:hover:bg-slate-600"
            >
              Cancel
            </button>
          )}
          <button
            ref={confirm ? undefined : first}
            type="button"
            onClick={() => onAnswer(true)}
            className="px-4 py-2 rounded-lg bg-blue-500 hover:bg-blue-600 text-white"
          >
            OK
          </button>
        </div>
      </div>
    </div>
  );
}
