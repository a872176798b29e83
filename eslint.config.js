// The JavaScript checked by the lint stage: ESLint's recommended rules, and no
// global that is not declared. The page's classic scripts share one scope, so
// each says at its top what it takes from the scripts loaded before it
// (`/* global … */`) and every name it adds to that scope (`/* exported … */`).
import { readFileSync } from 'node:fs';
import js from '@eslint/js';
import globals from 'globals';

const pageScripts = ['src/**/*.js'];

// Every name the page's scripts add to its scope, for the code that runs in the
// page from outside (the page tests' and the page benchmark's evaluate calls).
function pageNames() {
  const html = readFileSync(new URL('src/index.html', import.meta.url), 'utf8');
  const names = {};
  for (const [, src] of html.matchAll(/<script src="([^"]+)"><\/script>/g)) {
    const text = readFileSync(new URL('src/' + src, import.meta.url), 'utf8');
    for (const [, list] of text.matchAll(/\/\* exported ([^*]*)\*\//g)) {
      for (const name of list.split(',')) names[name.trim()] = 'readonly';
    }
  }
  return names;
}

export default [
  { ignores: ['build/', 'test-output/'] },
  js.configs.recommended,
  {
    files: [...pageScripts, 'host/src/shell/*.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
    rules: { 'no-implicit-globals': ['error', { lexicalBindings: true }] },
  },
  { files: ['**/*.mjs', 'eslint.config.js'], languageOptions: { globals: globals.node } },
  {
    files: ['tests/page/**/*.mjs', 'bench/page-bench.mjs', 'bench/logbook-bench.mjs'],
    languageOptions: { globals: { ...globals.browser, ...pageNames() } },
  },
];
