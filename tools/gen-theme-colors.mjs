// Writes the light and dark colour schemes of the program as a table that the
// program reads at start (src/elements/themecolors.json). Both come from one
// seed colour by the Material tonal-spot method (standard
// contrast), computed by Google's reference implementation so the program
// needs no colour science of its own.
//
//   cd tools && npm ci && npm run theme-colors
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import {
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

const table = {
  seed: hex(SEED),
  method: 'tonal-spot, standard contrast',
  generator: 'tools/gen-theme-colors.mjs with @material/material-color-utilities',
  light: scheme(false),
  dark: scheme(true),
};

const target = fileURLToPath(new URL('../src/elements/themecolors.json', import.meta.url));
writeFileSync(target, JSON.stringify(table, null, 2) + '\n');
console.log(`wrote ${target}`);
