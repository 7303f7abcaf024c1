import { textTable } from './textTable.js';

export const LANGUAGE_KEY = 'appLanguage';

function storedLanguage() {
  try {
    return window.localStorage.getItem(LANGUAGE_KEY) || 'fr';
  } catch {
    return 'fr';
  }
}

// Looks a dotted key up in one language's table. A key that leads nowhere, or
// to an empty text, comes back as the key itself, so a gap shows on screen as
// its name rather than as nothing. There is no fallback to the other language.
export function lookUp(language, key) {
  const own = Object.prototype.hasOwnProperty;
  let node = own.call(textTable, language) ? textTable[language] : textTable.fr;
  for (const piece of String(key).split('.')) {
    if (node === null || typeof node !== 'object' || !own.call(node, piece)) return key;
    node = node[piece];
  }
  return typeof node === 'string' && node !== '' ? node : key;
}

// The language is read from local storage at each call, so a change shows at
// the component's next render.
export function useTexts() {
  const language = storedLanguage();
  return { t: (key) => lookUp(language, key) };
}
