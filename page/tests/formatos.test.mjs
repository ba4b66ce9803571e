import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const page = loadPage();
const NB = '\u00A0';

test('money and number formats', () => {
  const cases = [
    ['fmt', [0.004], '0,00'],
    ['fmt', [-1234.5], `-1${NB}234,50`],
    ['fmt', [1e9], `1${NB}000${NB}000${NB}000,00`],
    ['fmt', ['abc'], '0,00'],
    ['fmtN_', [1234567.891, 2], `1${NB}234${NB}567,89`],
    ['fmtN_', [-0.004, 2], '0,00'],
    ['fmtN_', [-0.006, 2], '-0,01'],
    ['fmtN_', [NaN, 2], '0,00'],
    ['fmtN_', [Infinity, 3], '0,000'],
    ['fmtN_', [12.3456, 4], '12,3456'],
    ['fmt0', [1234.4], `1${NB}234`],
    ['fmt0', [-0.4], '0'],
    ['fmtD', [0.004], ''],
    ['fmtD', [-0.004], ''],
    ['fmtD', [5], '5,00'],
    ['grp3', ['1234567'], `1${NB}234${NB}567`],
    ['grp3', ['123'], '123'],
    ['pct', [0.1234], '12,3%'],
    ['pct', [0.5, 0], '50%'],
    ['pct', [0.14, 2], '14,00%'],
    ['pct', [Infinity], '—'],
    ['pct', [NaN], '—'],
  ];
  for (const [fn, args, want] of cases) {
    assert.equal(page[fn](...args), want, `${fn}(${args.map(String).join(', ')})`);
  }
});

test('num reads what people type', () => {
  const cases = [
    ['', 0], [null, 0], [undefined, 0], [NaN, 0], [Infinity, 0], [7.5, 7.5],
    ['abc', 0], ['2,5', 2.5], ['1 000', 1000], [`1${NB}000`, 1000], ['1\u202F000,5', 1000.5],
    ['1.234,5', 1234.5], ['12,5 kg', 12.5], ['1.5', 1.5], ['-3,25', -3.25], ['  42  ', 42],
    ['1.234.567,89', 1234567.89], ['kg 12', 0],
  ];
  for (const [v, want] of cases) assert.equal(page.num(v), want, `num(${JSON.stringify(v)})`);
});

test('esc makes any text inert in markup and attributes', () => {
  assert.equal(page.esc(null), '');
  assert.equal(page.esc(undefined), '');
  assert.equal(page.esc(0), '0');
  assert.equal(page.esc(`<a href="x" title='y'>&</a>`), '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;');
});

test('jsArg gives a JavaScript literal that survives attribute decoding', () => {
  const hostile = `O'Neil "&" </script><img src=x onerror=alert(1)> \\ \u2028`;
  const attr = page.jsArg(hostile);
  assert.doesNotMatch(attr, /["'<>]/);
  // What the browser hands the handler: the attribute value, entities decoded.
  const decoded = attr.replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  assert.equal(JSON.parse(decoded), hostile);
});

test('uid makes short, distinct record ids', () => {
  const ids = new Set(Array.from({ length: 2000 }, () => page.uid()));
  assert.equal(ids.size, 2000);
  for (const id of [...ids].slice(0, 50)) assert.match(id, /^[0-9a-z]{5,11}$/);
});

test('periods', () => {
  assert.equal(page.perKey(2026, 3), '2026-03');
  assert.equal(page.perKey(2026, 12), '2026-12');
  assert.equal(page.perLabel('2026-03'), 'Março 2026');
  assert.equal(page.MESES.length, 12);
});

test('ico draws a known key and passes raw path data through escaped', () => {
  assert.match(page.ico('cart'), /<path d="M3 4h2l2 12h11l2-8H6/);
  assert.match(page.ico('M1 1"><script>'), /d="M1 1&quot;&gt;&lt;script&gt;"/);
  assert.match(page.ico('cart'), /viewBox="0 0 24 24" aria-hidden="true"/);
});
