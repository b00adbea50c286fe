// The layer check on the real tree and on small planted trees.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check } from '../../scripts/check-layers.mjs';

const checkout = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'layers-'));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, 'src', path)), { recursive: true });
    writeFileSync(join(root, 'src', path), text);
  }
  return root;
}

test('the source tree keeps the layer order', () => {
  assert.deepEqual(check(checkout), []);
});

test('includes down the order, within a folder and of system headers pass', () => {
  const root = tree({
    'main.cpp': '#include "shell/window.h"\n#include "common/text.h"\n',
    'shell/gtk/window.cpp': '#include "shell/window.h"\n#include <gtk/gtk.h>\n',
    'shell/window.h': '#include "app/dispatch.h"\n',
    'db/open.cpp': '#include "db/open.h"\n#include "models/asset.h"\n#include "common/errors.h"\n',
  });
  try {
    assert.deepEqual(check(root), []);
  } finally {
    rmSync(root, { recursive: true });
  }
});

test('an upward include (delivery into vault, the vault into commands), one between folders of one layer, an unknown folder and a cycle are refused', () => {
  const root = tree({
    'db/open.cpp': '#include "db/open.h"\n#include "vault/store.h"\n',
    'delivery/gallery.cpp': '#include "vault/layout.h"\n#include "ingest/ingest_core.h"\n',
    'vault/switch.cpp': '#include "commands/catalogue.h"\n',
    'extension_hub/control.cpp': '#include "services/editors.h"\n',
    'models/asset.h': '#include "mystery/thing.h"\n',
    'common/a.h': '#include "common/b.h"\n',
    'common/b.h': '#include "common/c.h"\n',
    'common/c.h': '#include "common/a.h"\n',
  });
  try {
    const problems = check(root);
    const expected = [
      /^db\/open\.cpp: includes "vault\/store\.h" from a higher layer/,
      /^delivery\/gallery\.cpp: includes "vault\/layout\.h" from a higher layer/,
      /^vault\/switch\.cpp: includes "commands\/catalogue\.h" from a higher layer/,
      /^extension_hub\/control\.cpp: includes "services\/editors\.h" from a folder of its own layer/,
      /^models\/asset\.h: includes "mystery\/thing\.h" from "mystery", which has no place/,
      /^include cycle: common\/\w\.h -> common\/\w\.h -> common\/\w\.h -> common\/\w\.h$/,
    ];
    for (const pattern of expected) assert.ok(problems.some((p) => pattern.test(p)), `${pattern} in ${problems.join('\n')}`);
    assert.equal(problems.length, expected.length, problems.join('\n'));
  } finally {
    rmSync(root, { recursive: true });
  }
});
