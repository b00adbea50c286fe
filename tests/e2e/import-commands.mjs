// The import commands in headless Chromium, against the real studio.
//
//   node tests/e2e/import-commands.mjs <brevonix> <home> <vault> <picked>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault`; `picked` holds the PNG files
// local-1, local-2, pasted, annotated, watched-1 and watched-2; XDG_DATA_HOME lies inside `home`.
//
// Checks, each command called once through the interface's bridge, that:
// - cmd_import_local_files counts the new files once (a path listed twice is a duplicate) and
//   each new asset has its folder and `meta.json` in the vault and its row in the gallery's page;
// - cmd_ingest_clipboard_image answers the id of a stored asset with the pasted image's prompt;
// - cmd_ingest_annotated_ref stores an annotation reference that the gallery never lists;
// - cmd_ingest_watch_folder_batch imports the files and moves them into the Trash with their
//   `.trashinfo` records.
// Exits non-zero on any failure.

import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// The folder of the asset `id` under the vault's "assets" tree, or null.
function assetFolder(vault, id) {
  const stack = [path.join(vault, "assets")];
  while (stack.length) {
    const dir = stack.pop();
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (!entry.isDirectory()) continue;
      const full = path.join(dir, entry.name);
      if (entry.name === id) return full;
      stack.push(full);
    }
  }
  return null;
}

function sidecar(vault, id) {
  const folder = assetFolder(vault, id);
  expect(folder && existsSync(path.join(folder, "meta.json")), `no folder with meta.json for ${id}`);
  return JSON.parse(readFileSync(path.join(folder, "meta.json"), "utf8"));
}

async function run() {
  const [program, home, vault, picked] = process.argv.slice(2);
  expect(program && home && vault && picked, "usage: import-commands.mjs <brevonix> <home> <vault> <picked>");
  const dataHome = process.env.XDG_DATA_HOME ?? "";
  expect(dataHome.startsWith(home + path.sep), "XDG_DATA_HOME must lie inside the private home");
  const file = (name) => path.join(picked, name);

  await withStudioPage(program, home, async ({ page, invoke }) => {
    const listed = async () => (await invoke("cmd_list_assets_page", { filter: { limit: 500 } })).items;
    const before = await listed();

    // Local files: the second listing of local-1 is a duplicate.
    const created = await invoke("cmd_import_local_files", {
      paths: [file("local-1.png"), file("local-2.png"), file("local-1.png")],
    });
    expect(created === 2, `cmd_import_local_files answered ${created}`);
    let items = await listed();
    const imported = items.filter((item) => item.file_name === "local-1.png" || item.file_name === "local-2.png");
    expect(items.length === before.length + 2 && imported.length === 2, `the page lists ${items.length} items`);
    for (const item of imported) {
      const meta = sidecar(vault, item.id);
      expect(meta.provider === "manual" && meta.origin_type === "import", `local import sidecar ${JSON.stringify(meta)}`);
      expect(item.title === item.file_name.replace(/\.png$/, ""), `title ${item.title} of ${item.file_name}`);
    }

    // A pasted image.
    const pastedId = await invoke("cmd_ingest_clipboard_image", {
      imageBase64: `data:image/png;base64,${readFileSync(file("pasted.png")).toString("base64")}`,
    });
    expect(typeof pastedId === "string" && /^ast_/.test(pastedId), `cmd_ingest_clipboard_image answered ${pastedId}`);
    expect(sidecar(vault, pastedId).prompts?.user_prompt === "剪贴板粘贴图片", "the pasted image's prompt");
    items = await listed();
    expect(items.some((item) => item.id === pastedId), "the pasted image is not listed");

    // An annotated reference: stored, never listed.
    const refId = await invoke("cmd_ingest_annotated_ref", {
      parentAssetId: imported[0].id,
      imageBase64: readFileSync(file("annotated.png")).toString("base64"),
      title: "把天空调亮",
    });
    expect(typeof refId === "string" && /^ast_/.test(refId), `cmd_ingest_annotated_ref answered ${refId}`);
    const refMeta = sidecar(vault, refId);
    expect(refMeta.asset_kind === "annotation_ref", `the reference's kind ${refMeta.asset_kind}`);
    const afterRef = await listed();
    expect(!afterRef.some((item) => item.id === refId) && afterRef.length === items.length, "the reference is listed");

    // A watched-folder batch whose sources go to the Trash.
    const batch = await invoke("cmd_ingest_watch_folder_batch", {
      paths: [file("watched-1.png"), file("watched-2.png")],
      projectId: null,
      moveSourceToTrash: true,
    });
    expect(batch === 2, `cmd_ingest_watch_folder_batch answered ${batch}`);
    items = await listed();
    for (const name of ["watched-1.png", "watched-2.png"]) {
      const item = items.find((i) => i.file_name === name);
      expect(item && item.provider === "watch_folder", `${name} is not listed as a watched-folder import`);
      expect(!existsSync(file(name)), `${name} is still in its folder`);
      expect(existsSync(path.join(dataHome, "Trash", "files", name)), `${name} is not in the Trash`);
      const info = readFileSync(path.join(dataHome, "Trash", "info", `${name}.trashinfo`), "utf8");
      expect(info.includes(`Path=${file(name)}\n`) && /DeletionDate=\d{4}-/.test(info), `trashinfo ${info}`);
    }
  });
  console.log("import e2e: 4 commands, sidecars, gallery page and Trash checked");
}

runWithDeadline("import-commands", OVERALL_TIMEOUT_MS, run);
