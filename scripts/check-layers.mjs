#!/usr/bin/env node
// Refuses an include that points up the layer order of src/, an include of a folder the order
// does not know, and two files that include each other (directly or through others).
//
//   node scripts/check-layers.mjs [root]     (root defaults to the checkout; its src/ is read)
//
// Layers run from the top down. A folder includes its own files and those of folders in lower
// layers only; folders that share a layer never include each other.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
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
  const state = new Map();
  const stack = [];
  const seen = new Set();
  const visit = (node) => {
    state.set(node, 1);
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (!graph.has(next)) continue;
      if (state.get(next) === 1) {
        const cycle = stack.slice(stack.indexOf(next));
        const key = [...cycle].sort().join('|');
        if (!seen.has(key)) {
          seen.add(key);
          problems.push(`include cycle: ${[...cycle, next].join(' -> ')}`);
        }
      } else if (!state.has(next)) {
        visit(next);
      }
    }
    stack.pop();
    state.set(node, 2);
  };
  for (const node of graph.keys()) if (!state.has(node)) visit(node);
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] ?? join(fileURLToPath(new URL('.', import.meta.url)), '..');
  const problems = check(root);
  if (problems.length) {
    for (const p of problems) console.error(p);
    console.error(`${problems.length} include${problems.length === 1 ? '' : 's'} against the layer order`);
    process.exit(1);
  }
}
