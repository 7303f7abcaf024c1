import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import AppShell from './components/AppShell.jsx';
import './index.css';

// The first render runs while the script is evaluated rather than in a later
// task, so the dashboard's first call leaves before the first frame is laid
// out and painted, and that frame already holds the sidebar and the dashboard.
const root = createRoot(document.getElementById('root'));
flushSync(() => {
  root.render(
    <StrictMode>
      <AppShell />
    </StrictMode>,
  );
});
