#!/usr/bin/env node
// Refuses an include that points up the layer order of src/, an include of a folder the order
// does not know, and two files that include each other (directly or through others); and, for
// the interface in ui/src, imports against its own rule (see checkInterface below).
//
//   node scripts/check-layers.mjs [root]     (root defaults to the checkout; its src/ and ui/src/ are read)
//
// Layers run from the top down. A folder includes its own files and those of folders in lower
// layers only; folders that share a layer never include each other.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, posix, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const LAYERS = [
  ['main'],
  ['shell'],
  ['app'],
  ['rpc'],
  ['agent_tools'],
  ['presets', 'cockpit'],
  ['workbench', 'plugins', 'imports'],
  ['commands'],
  ['vault'],
  ['agent'],
  ['delivery', 'smart'],
  ['ingest'],
  ['editing'],
  ['catalogue'],
  ['search'],
  ['workflow'],
  ['extension_hub', 'services', 'media_tasks'],
  ['cloud'],
  ['core'],
  ['db'],
  ['platform'],
  ['media'],
  ['documents'],
  ['models'],
  ['common'],
];

const rank = new Map(LAYERS.flatMap((folders, i) => folders.map((f) => [f, i])));

function sources(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...sources(path));
    else if (/\.(h|hpp|cpp)$/.test(name)) out.push(path);
  }
  return out;
}

// The folder a file of src/ belongs to: its first path component, or "main" for files at the top.
function folderOf(rel) {
  const parts = rel.split(sep);
  return parts.length > 1 ? parts[0] : 'main';
}

// Every cycle of `graph` (node -> the nodes it reaches) among the nodes `known` accepts, each
// once whichever node it is entered from, described by `describe` (the path, first node again
// at its end).
function cycles(graph, known, describe) {
  const found = [];
  const state = new Map();
  const stack = [];
  const seen = new Set();
  const visit = (node) => {
    state.set(node, 1);
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (!known(next)) continue;
      if (state.get(next) === 1) {
        const cycle = stack.slice(stack.indexOf(next));
        const key = [...cycle].sort().join('|');
        if (!seen.has(key)) {
          seen.add(key);
          found.push(describe([...cycle, next]));
        }
      } else if (!state.has(next)) {
        visit(next);
      }
    }
    stack.pop();
    state.set(node, 2);
  };
  for (const node of graph.keys()) if (!state.has(node)) visit(node);
  return found;
}

export function check(root) {
  const src = join(root, 'src');
  const problems = [];
  const graph = new Map();
  for (const file of sources(src)) {
    const rel = relative(src, file);
    const from = folderOf(rel);
    if (!rank.has(from)) problems.push(`${rel}: folder "${from}" has no place in the layer order`);
    const includes = [];
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)) {
      const target = m[1];
      if (!target.includes('/')) continue;
      includes.push(target.split('/').join(sep));
      const to = target.split('/')[0];
      if (to === from) continue;
      if (!rank.has(to)) {
        problems.push(`${rel}: includes "${target}" from "${to}", which has no place in the layer order`);
      } else if (rank.has(from) && rank.get(to) <= rank.get(from)) {
        const how = rank.get(to) === rank.get(from) ? 'a folder of its own layer' : 'a higher layer';
        problems.push(`${rel}: includes "${target}" from ${how} ("${from}" may include only layers below it)`);
      }
    }
    graph.set(rel, includes);
  }
  // Include cycles between files, each reported once.
  problems.push(...cycles(graph, (node) => graph.has(node), (path) => `include cycle: ${path.join(' -> ')}`));
  return problems;
}

// The interface's own import rule, for the modules of ui/src. Its folders have three roles:
//   hosts   the files at the top of ui/src (App.tsx, main.tsx, mount.tsx) and shell/: they
//           assemble the window and may import any module;
//   leaves  folders of shared pieces, and the top file version.ts: they import other leaves only;
//   views   folders of one part of the window each: a view imports its own files, shell/, the
//           leaves, and another view only through that view's index.ts (what it exposes).
// No two modules import each other, directly or through others. Tests (*.test.ts, *.test.tsx,
// test-setup.ts) may reach into what they test; a module of a folder without a role fails.
export const UI_LEAVES = [
  'bridge', 'chooser', 'errors', 'events', 'i18n', 'keys', 'layout', 'markdown', 'media', 'notices', 'prefs',
  'search', 'theme', 'workspace',
];
export const UI_VIEWS = [
  'actions', 'agent', 'automation', 'catalogue', 'cloud', 'delivery', 'extension', 'gallery', 'ingest', 'inspector', 'onboarding', 'organise', 'palette', 'plugins', 'viewer',
];
const UI_HOST_FOLDERS = ['shell'];
const UI_TOP_LEAVES = ['version.ts'];

function modules(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...modules(path));
    else if (/\.(ts|tsx|js|jsx|mjs)$/.test(name) && !name.endsWith('.d.ts')) out.push(path);
  }
  return out;
}

const isTestModule = (rel) => /\.test\.(ts|tsx|js|jsx|mjs)$/.test(rel) || rel === 'test-setup.ts';

// The role of a module by its path under ui/src (forward slashes), and its folder.
function uiRole(rel) {
  const slash = rel.indexOf('/');
  if (slash < 0) return { folder: null, role: UI_TOP_LEAVES.includes(rel) ? 'leaf' : 'host' };
  const folder = rel.slice(0, slash);
  const role = UI_HOST_FOLDERS.includes(folder)
    ? 'host'
    : UI_LEAVES.includes(folder)
      ? 'leaf'
      : UI_VIEWS.includes(folder)
        ? 'view'
        : null;
  return { folder, role };
}

// The relative module names a source imports: static imports and re-exports (type-only ones
// too), imports for effect, and import() (also as a type).
function importedNames(text) {
  const names = [];
  const patterns = [
    /^\s*(?:import|export)\s+(?:type\s+)?[\w$\s{},*]*?\bfrom\s*["']([^"']+)["']/gm,
    /^\s*import\s*["']([^"']+)["']/gm,
    /\bimport\(\s*["']([^"']+)["']\s*\)/g,
  ];
  for (const pattern of patterns) for (const m of text.matchAll(pattern)) if (m[1].startsWith('.')) names.push(m[1]);
  return names;
}

export function checkInterface(root) {
  const src = join(root, 'ui', 'src');
  const problems = [];
  const graph = new Map();
  const files = modules(src).map((file) => relative(src, file).split(sep).join('/'));
  const known = new Set(files);
  for (const rel of files) {
    const from = uiRole(rel);
    const test = isTestModule(rel);
    if (!from.role && !test) problems.push(`ui/src/${rel}: folder "${from.folder}" has no role in the interface's import rule`);
    const edges = [];
    const text = readFileSync(join(src, rel), 'utf8');
    for (const name of importedNames(text)) {
      const target = posix.normalize(posix.join(posix.dirname(rel), name.replace(/\?.*$/, '')));
      if (target.startsWith('../')) continue;  // outside ui/src: the package file, resources
      edges.push(target);
      if (test || !from.role || from.role === 'host') continue;
      const to = uiRole(target);
      if (to.folder !== null && to.folder === from.folder) continue;
      if (from.role === 'leaf') {
        if (to.role !== 'leaf')
          problems.push(`ui/src/${rel}: imports "${name}", but a shared leaf imports only other leaves`);
      } else if (to.role === 'host' && to.folder === null) {
        problems.push(`ui/src/${rel}: imports "${name}", the root of the interface, which no view imports`);
      } else if (to.role === 'view' && target !== `${to.folder}/index.ts`) {
        problems.push(`ui/src/${rel}: imports "${name}" from inside the view "${to.folder}", not from its index.ts`);
      } else if (to.role === null && to.folder !== null) {
        problems.push(`ui/src/${rel}: imports "${name}" from "${to.folder}", which has no role in the rule`);
      }
    }
    graph.set(rel, edges);
  }
  // Import cycles between modules, each reported once.
  problems.push(...cycles(graph, (node) => known.has(node), (path) => `import cycle: ${path.map((f) => `ui/src/${f}`).join(' -> ')}`));
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] ?? join(fileURLToPath(new URL('.', import.meta.url)), '..');
  const problems = check(root);
  const uiProblems = checkInterface(root);
  for (const p of [...problems, ...uiProblems]) console.error(p);
  if (problems.length)
    console.error(`${problems.length} include${problems.length === 1 ? '' : 's'} against the layer order`);
  if (uiProblems.length)
    console.error(`${uiProblems.length} import${uiProblems.length === 1 ? '' : 's'} against the interface's rule`);
  if (problems.length || uiProblems.length) process.exit(1);
}
