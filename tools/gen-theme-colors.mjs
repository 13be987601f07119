// Writes the light and dark colour schemes of the program as a table that the
// program reads at start (src/elements/themecolors.json). Both come from one
// seed colour by the Material tonal-spot method (standard
// contrast), computed by Google's reference implementation so the program
// needs no colour science of its own.
//
// Beside the scheme, each look gets the colours it fixes itself (window,
// cards) and the status colours (red, green, orange, blue, teal, grey) in a
// tone of their hue that stays legible where the views put them: small text
// at least 4.5:1 and outlines at least 3:1 (WCAG 2.1 relative luminance).
//
//   cd tools && npm ci && npm run theme-colors
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import {
  argbFromHex,
  Hct,
  MaterialDynamicColors,
  SchemeTonalSpot,
} from '@material/material-color-utilities';

const SEED = 0xff1677ff;

// The roles the views use, named as the design system names them.
const ROLES = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'background', 'onBackground',
  'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant',
  'surfaceDim', 'surfaceBright',
  'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer',
  'surfaceContainerHigh', 'surfaceContainerHighest',
  'outline', 'outlineVariant', 'shadow', 'scrim',
  'inverseSurface', 'inverseOnSurface', 'inversePrimary', 'surfaceTint',
];

const hex = (argb) => '#' + (argb >>> 0).toString(16).padStart(8, '0').slice(2);

function scheme(isDark) {
  const s = new SchemeTonalSpot(Hct.fromInt(SEED), isDark, 0.0);
  const out = {};
  for (const role of ROLES) {
    const color = MaterialDynamicColors[role];
    if (!color)
      throw new Error(`unknown colour role ${role}`);
    out[role] = hex(color.getArgb(s));
  }
  return out;
}

// WCAG 2.1: relative luminance of an sRGB colour and the contrast ratio.
const channels = (argb) => [(argb >> 16) & 255, (argb >> 8) & 255, argb & 255];
function luminance(argb) {
  const [r, g, b] = channels(argb).map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}
// fg at alpha over bg, as the views tint a background with its ink.
function over(fg, alpha, bg) {
  const f = channels(fg);
  const b = channels(bg);
  const [r, g, bl] = f.map((v, i) => Math.round(v * alpha + b[i] * (1 - alpha)));
  return ((0xff << 24) | (r << 16) | (g << 8) | bl) >>> 0;
}

// A little above the thresholds, so that rounding to 8 bits never drops a
// colour below them.
const TEXT = 4.6;
const OUTLINE = 3.1;
// The strongest tint of its own colour that a status ink stands on (a
// selected filter chip, 15 %).
const TINT = 0.15;

// The nearest tone of the colour's hue and chroma, starting from its own and
// going darker (or lighter), that passes. The colour itself when it passes.
function toneThatPasses(argb, darker, passes) {
  if (passes(argb))
    return argb;
  const [r, g, b] = channels(argb);
  if (r === g && g === b) {
    // A grey stays a plain grey.
    for (let v = r; v >= 0 && v <= 255; v += darker ? -1 : 1) {
      const candidate = ((0xff << 24) | (v << 16) | (v << 8) | v) >>> 0;
      if (passes(candidate))
        return candidate;
    }
  } else {
    const hct = Hct.fromInt(argb);
    for (let tone = hct.tone; tone >= 0 && tone <= 100; tone += darker ? -0.5 : 0.5) {
      const candidate = Hct.from(hct.hue, hct.chroma, tone).toInt();
      if (passes(candidate))
        return candidate;
    }
  }
  throw new Error(`no tone of ${hex(argb)} passes`);
}

// The status colours the pages name, as the design system's swatches give
// them (shade 500).
const STATUS = {
  red: '#f44336', green: '#4caf50', orange: '#ff9800', blue: '#2196f3', teal: '#009688', grey: '#9e9e9e',
};
// Status colours that also fill a message bar or a button under white text.
const FILLS = ['red', 'green'];
const WHITE = 0xffffffff;

function look(isDark) {
  const roles = scheme(isDark);
  const role = (name) => argbFromHex(roles[name]);
  const window = isDark ? 0xff141414 : role('surface');
  const card = isDark ? 0xff1f1f1f : role('surfaceContainerLow');
  // Where status inks stand: pages and cards, also tinted with the ink
  // itself, and menus.
  const grounds = [window, card];
  const menu = role('surfaceContainer');
  const out = { ...roles };
  out.windowBackground = hex(window);
  out.cardFill = hex(card);
  // The card's outline: grey, as the look's own, in a tone that shows the
  // card's edge against both the page and the card.
  const border = isDark ? 0xff2d2d2d : 0xffeeeeee;
  out.cardBorder = hex(toneThatPasses(border, !isDark,
      (c) => contrast(c, window) >= OUTLINE && contrast(c, card) >= OUTLINE));
  for (const [name, swatch] of Object.entries(STATUS)) {
    out[name] = hex(toneThatPasses(argbFromHex(swatch), !isDark, (c) =>
        contrast(c, menu) >= TEXT &&
        grounds.every((g) => contrast(c, g) >= TEXT && contrast(c, over(c, TINT, g)) >= TEXT)));
  }
  for (const name of FILLS) {
    const fill = toneThatPasses(argbFromHex(STATUS[name]), true, (c) => contrast(WHITE, c) >= TEXT);
    out[name + 'Fill'] = hex(fill);
  }
  out.onStatusFill = hex(WHITE);
  return out;
}

const table = {
  seed: hex(SEED),
  method: 'tonal-spot, standard contrast; status colours and card outline toned for WCAG 2.1 AA',
  generator: 'tools/gen-theme-colors.mjs with @material/material-color-utilities',
  light: look(false),
  dark: look(true),
};

const target = fileURLToPath(new URL('../src/elements/themecolors.json', import.meta.url));
writeFileSync(target, JSON.stringify(table, null, 2) + '\n');
console.log(`wrote ${target}`);
