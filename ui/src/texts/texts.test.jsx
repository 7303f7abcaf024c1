import { describe, expect, it } from 'vitest';
import { textTable } from './textTable.js';
import { lookUp, useTexts } from './useTexts.js';

const keysOf = (language) =>
  Object.entries(textTable[language]).flatMap(([section, texts]) => Object.keys(texts).map((k) => `${section}.${k}`));

describe('textTable', () => {
  it('holds the same 92 keys in both languages, sections in order', () => {
    expect(Object.keys(textTable)).toEqual(['fr', 'en']);
    for (const language of ['fr', 'en']) {
      expect(Object.keys(textTable[language])).toEqual(['sidebar', 'dashboard', 'cleaner', 'analyzer', 'optimizer', 'settings']);
    }
    expect(keysOf('fr')).toHaveLength(92);
    expect(keysOf('en')).toEqual(keysOf('fr'));
    for (const key of keysOf('en')) {
      expect(lookUp('en', key)).not.toBe(key);
      expect(lookUp('fr', key)).not.toBe(key);
    }
  });
});

describe('useTexts', () => {
  it.each([
    ['nothing stored', null, 'Optimiseur Système'],
    ['"en" stored', 'en', 'System Optimizer'],
    ['"fr" stored', 'fr', 'Optimiseur Système'],
    ['"de" stored', 'de', 'Optimiseur Système'],
    ['an empty value stored', '', 'Optimiseur Système'],
    ['a name of an object property stored', 'constructor', 'Optimiseur Système'],
  ])('with %s the sidebar subtitle reads as the table says', (_label, stored, text) => {
    if (stored !== null) window.localStorage.setItem('appLanguage', stored);
    expect(useTexts().t('sidebar.subtitle')).toBe(text);
  });

  it.each([
    ['a key the table lacks', 'dashboard.noSuchKey'],
    ['a section the table lacks', 'nowhere.title'],
    ['a key that goes one level too deep', 'dashboard.title.more'],
    ['a section instead of a text', 'dashboard'],
    ['an inherited property name', 'dashboard.toString'],
  ])('returns %s unchanged, dots included', (_label, key) => {
    window.localStorage.setItem('appLanguage', 'en');
    expect(useTexts().t(key)).toBe(key);
  });

  it('reads the stored language again at each call', () => {
    expect(useTexts().t('sidebar.dashboard')).toBe('Tableau de Bord');
    window.localStorage.setItem('appLanguage', 'en');
    expect(useTexts().t('sidebar.dashboard')).toBe('Dashboard');
  });
});
