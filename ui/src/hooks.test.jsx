import { useLayoutEffect } from 'react';
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useMounted } from './hooks.js';

// A component that reads the flag the way an answer to a call made from a
// layout effect does: before any passive effect of the first commit has run.
function Probe({ seen }) {
  const mounted = useMounted();
  useLayoutEffect(() => {
    seen.push(mounted.current);
    return () => queueMicrotask(() => seen.push(mounted.current));
  }, [mounted, seen]);
  return null;
}

describe('useMounted', () => {
  it('is true from the layout phase of the first commit and false after the unmount', async () => {
    const seen = [];
    const { unmount } = render(<Probe seen={seen} />);
    expect(seen).toEqual([true]);
    unmount();
    await Promise.resolve();
    expect(seen).toEqual([true, false]);
  });
});
