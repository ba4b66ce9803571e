import js from '@eslint/js';
import globals from 'globals';

// The page is one classic script of global functions joined from many files,
// so every piece sees the others' top-level names: they are declared here
// as readonly globals, read from the pieces themselves.
import { pageGlobals } from './page/tests/page-globals.mjs';

export default [
  js.configs.recommended,
  {
    files: ['page/**/*.js'],
    ignores: ['page/tests/**'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser, ...pageGlobals(), XLSX: 'readonly', TAVIK_CAIXA: 'readonly' },
    },
    rules: {
      'no-unused-vars': 'off',
      'no-redeclare': 'off',
      'no-empty': ['error', { allowEmptyCatch: true }],
    },
  },
  {
    files: ['**/*.mjs', 'eslint.config.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node } },
  },
  {
    // Browser tests and page benchmarks hand functions to the page to run.
    files: ['page/tests/browser/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser, ...pageGlobals() } },
  },
];
