import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { MotionGlobalConfig } from 'framer-motion';

// Animations end at once, so a test reads the state an animation ends in.
MotionGlobalConfig.skipAnimations = true;

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__VANTREL__;
  document.documentElement.classList.remove('dark');
});
