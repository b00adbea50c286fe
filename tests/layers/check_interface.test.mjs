// The interface's import rule on the real tree and on small planted trees.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkInterface } from '../../scripts/check-layers.mjs';

const checkout = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

function withTree(files, body) {
  const root = mkdtempSync(join(tmpdir(), 'ui-rule-'));
  try {
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(root, 'ui', 'src', path)), { recursive: true });
      writeFileSync(join(root, 'ui', 'src', path), text);
    }
    return body(checkInterface(root));
  } finally {
    rmSync(root, { recursive: true });
  }
}

test('the interface keeps its import rule', () => {
  assert.deepEqual(checkInterface(checkout), []);
});

test('hosts import anything; views reach leaves, the shell and other views through their index', () => {
  const problems = withTree(
    {
      'App.tsx': 'import { Gallery } from "./gallery/Gallery.tsx";\nimport "./shell/shell.css";\n',
      'version.ts': 'import pkg from "../package.json";\n',
      'shell/Sidebar.tsx': 'import { AssetCard } from "../gallery/AssetCard.tsx";\n',
      'gallery/Gallery.tsx': [
        'import type {',
        '  Viewer,',
        '} from "../viewer/index.ts";',
        'import { records } from "../bridge/records.ts";',
        'import { Frame } from "../shell/Frame.tsx";',
        'import { AssetCard } from "./AssetCard.tsx";',
        'const Lazy = () => import("../viewer/index.ts");',
      ].join('\n'),
      'gallery/AssetCard.tsx': 'export const AssetCard = 1;\n',
      'viewer/index.ts': 'export type { Viewer } from "./Viewer.tsx";\n',
      'viewer/Viewer.tsx': 'import { version } from "../version.ts";\nimport { kinds } from "../media/kinds.ts";\n',
      'viewer/Viewer.test.tsx': 'import { AssetCard } from "../gallery/AssetCard.tsx";\n',
      'media/kinds.ts': 'import { records } from "../bridge/records.ts";\n',
      'bridge/records.ts': 'export const records = 1;\n',
      'shell/Frame.tsx': 'export const Frame = 1;\n',
    },
    (p) => p,
  );
  assert.deepEqual(problems, []);
});

test('a view reaching into another view, a leaf importing a view, an unknown folder and a cycle fail', () => {
  withTree(
    {
      'gallery/Gallery.tsx': 'import { stageModel } from "../viewer/stageModel.ts";\n',
      'ingest/drop.ts': 'export { isAssetDrag } from "../gallery/assetDrag.ts";\n',
      'inspector/Panel.tsx': 'const later = () => import("../viewer/Stage.tsx");\nimport App from "../App.tsx";\n',
      'media/kinds.ts': 'import { Gallery } from "../gallery/index.ts";\n',
      'bridge/api.ts': 'import type { Frame } from "../shell/Frame.tsx";\n',
      'mystery/thing.ts': 'export const thing = 1;\n',
      'viewer/a.ts': 'import { b } from "./b.ts";\n',
      'viewer/b.ts': 'import { c } from "./c.ts";\n',
      'viewer/c.ts': 'import { a } from "./a.ts";\n',
      'App.tsx': 'export default 1;\n',
      'shell/Frame.tsx': 'export const Frame = 1;\n',
    },
    (problems) => {
      const expected = [
        /^ui\/src\/gallery\/Gallery\.tsx: imports "\.\.\/viewer\/stageModel\.ts" from inside the view "viewer"/,
        /^ui\/src\/ingest\/drop\.ts: imports "\.\.\/gallery\/assetDrag\.ts" from inside the view "gallery"/,
        /^ui\/src\/inspector\/Panel\.tsx: imports "\.\.\/viewer\/Stage\.tsx" from inside the view "viewer"/,
        /^ui\/src\/inspector\/Panel\.tsx: imports "\.\.\/App\.tsx", the root of the interface/,
        /^ui\/src\/media\/kinds\.ts: imports "\.\.\/gallery\/index\.ts", but a shared leaf imports only other leaves/,
        /^ui\/src\/bridge\/api\.ts: imports "\.\.\/shell\/Frame\.tsx", but a shared leaf imports only other leaves/,
        /^ui\/src\/mystery\/thing\.ts: folder "mystery" has no role/,
        /^import cycle: ui\/src\/viewer\/\w\.ts -> ui\/src\/viewer\/\w\.ts -> ui\/src\/viewer\/\w\.ts -> ui\/src\/viewer\/\w\.ts$/,
      ];
      for (const pattern of expected) assert.ok(problems.some((p) => pattern.test(p)), `${pattern} in ${problems.join('\n')}`);
      assert.equal(problems.length, expected.length, problems.join('\n'));
    },
  );
});
