// The invoke round trip as the page times it, shared by the benchmarks of
// every form of the shell.

// Runs in the page. WebKit's performance.now() moves in whole milliseconds, and a
// round trip is shorter than that, so each call starts right on a clock tick, and
// after its answer the rest of the current tick is measured by spinning to the
// next one against a calibrated spin rate: sub-millisecond times from the page clock.
export const PAGE_BENCH = `
  const [calls, warmUp] = arguments;
  const api = window.__VANTREL__;
  const now = () => performance.now();
  const spinsToNextTick = () => { const t = now(); let n = 0; while (now() === t) n++; return n; };
  const nextTick = () => { const t = now(); let u; while ((u = now()) === t) {} return u; };

  return (async () => {
    for (let i = 0; i < warmUp; i++) await api.invoke("get_home_dir_cmd");
    nextTick();
    let tick = Infinity, spins = 0;
    for (let i = 0; i < 100; i++) {
      const t = now();
      spins += spinsToNextTick();
      tick = Math.min(tick, now() - t);
    }
    const spinsPerTick = spins / 100;
    const times = [];
    for (let i = 0; i < calls; i++) {
      const start = nextTick();
      await api.invoke("get_home_dir_cmd");
      const end = now();
      const left = Math.min(spinsToNextTick() / spinsPerTick, 1);
      times.push(end - start + tick * (1 - left));
    }
    return times;
  })();`;

export function percentile(sorted, p) {
  const rank = Math.ceil((p / 100) * sorted.length) - 1;
  return sorted[Math.min(sorted.length - 1, Math.max(0, rank))];
}
