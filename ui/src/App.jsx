import { useEffect, useState } from 'react';
import { invoke } from './bridge.js';

// Key the end-to-end run writes in one start of the program and reads in the
// next, to show that the page's local storage survives a restart.
const PROBE_KEY = 'vantrelE2E';

function readProbe() {
  try {
    return window.localStorage.getItem(PROBE_KEY);
  } catch {
    return null;
  }
}

export default function App() {
  const [home, setHome] = useState({ state: 'loading' });
  const [probe] = useState(readProbe);

  useEffect(() => {
    let live = true;
    invoke('get_home_dir_cmd').then(
      (path) => live && setHome({ state: 'ok', path }),
      (error) => live && setHome({ state: 'error', error }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="min-h-screen bg-slate-950 text-slate-100 flex items-center justify-center p-8">
      <section className="max-w-xl w-full rounded-2xl border border-slate-800 bg-slate-900/70 p-8 space-y-6 shadow-xl">
        <header className="flex items-center gap-4">
          <img src="/icon.png" alt="" width="56" height="56" className="rounded-xl" />
          <div>
            <h1 className="text-3xl font-bold tracking-tight">Vantrel</h1>
            <p className="text-slate-400">The interface is under construction.</p>
          </div>
        </header>

        <dl className="space-y-3 text-sm">
          <div>
            <dt className="text-slate-400">Home folder</dt>
            <dd className="font-mono break-all">
              {home.state === 'loading' && <span className="text-slate-500">Loading…</span>}
              {home.state === 'ok' && <span data-testid="home-dir">{home.path}</span>}
              {home.state === 'error' && (
                <span data-testid="home-dir-error" className="text-red-400">
                  {home.error}
                </span>
              )}
            </dd>
          </div>
          <div>
            <dt className="text-slate-400">Stored probe value</dt>
            <dd className="font-mono break-all" data-testid="storage-value">
              {probe ?? ''}
            </dd>
          </div>
        </dl>
      </section>
    </main>
  );
}
