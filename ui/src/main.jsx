import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import AppShell from './components/AppShell.jsx';
import './index.css';

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <AppShell />
  </StrictMode>,
);
