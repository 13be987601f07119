// Brings the Material Icons symbol font, in its filled and outlined styles,
// into the program's assets as TrueType files (every platform's font loader
// reads TrueType; not all of them read WOFF2), and writes the table from a
// symbol's name to its code point (src/elements/symbols.json), so that views
// name symbols and never carry code points.
//
//   cd tools && npm ci && npm run symbols
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import * as fontkit from 'fontkit';
import wawoff2 from 'wawoff2';

const pkg = new URL('./node_modules/@material-design-icons/font/', import.meta.url);
const assets = new URL('../assets/fonts/', import.meta.url);
const STYLES = [
  { woff2: 'material-icons.woff2', ttf: 'MaterialIcons-Regular.ttf' },
  { woff2: 'material-icons-outlined.woff2', ttf: 'MaterialIconsOutlined-Regular.ttf' },
];

// The package lists its symbol names in its type declarations.
const names = [...readFileSync(new URL('index.d.ts', pkg), 'utf8').matchAll(/^\s+"([a-z0-9_]+)",?$/gm)]
  .map((m) => m[1]);
if (names.length < 1000)
  throw new Error(`only ${names.length} symbol names found; has the package changed its layout?`);

// name -> code point in one style: the font shapes the name into its ligature
// glyph, and the glyph's private-use code point is what the program draws.
function codePoints(font) {
  const byGlyph = new Map();
  for (const cp of font.characterSet)
    if (cp >= 0xe000 && !byGlyph.has(font.glyphForCodePoint(cp).id))
      byGlyph.set(font.glyphForCodePoint(cp).id, cp);
  const out = new Map();
  for (const name of names) {
    const glyphs = font.layout(name).glyphs;
    if (glyphs.length === 1 && byGlyph.has(glyphs[0].id))
      out.set(name, byGlyph.get(glyphs[0].id));
  }
  return out;
}

const tables = [];
for (const style of STYLES) {
  const woff2 = readFileSync(new URL(style.woff2, pkg));
  tables.push(codePoints(fontkit.create(woff2)));
  const ttf = await wawoff2.decompress(woff2);
  writeFileSync(new URL(style.ttf, assets), ttf);
}
copyFileSync(new URL('LICENSE', pkg), new URL('LICENSE-MaterialIcons.txt', assets));

// Only names that both styles draw, at the same code point, so that a view
// can switch a symbol between its outlined and filled forms.
const table = {};
const skipped = [];
for (const name of [...names].sort()) {
  const cps = tables.map((t) => t.get(name));
  if (cps.every((cp) => cp !== undefined && cp === cps[0]))
    table[name] = cps[0].toString(16);
  else
    skipped.push(name);
}

const target = fileURLToPath(new URL('../src/elements/symbols.json', import.meta.url));
writeFileSync(target, JSON.stringify(table, null, 0).replace(/,"/g, ',\n"') + '\n');
console.log(`wrote ${Object.keys(table).length} symbols to ${target}; ${skipped.length} not in both styles`);
