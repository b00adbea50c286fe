// Text artifacts in headless Chromium, against the real studio.
//
//   node tests/e2e/text-artifacts.mjs <brevonix> <home> <vault>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault`.
//
// Checks, through the page's command bridge with the arguments the interface sends, that:
// - a Mermaid text becomes a diagram asset stored byte for byte as artifact.mmd with its
//   sidecar, and the same text again is answered with the same asset;
// - an edited text saved as a version lands below its parent with the parent's title and
//   tags, becomes the chain's cover, and leaves the parent's file as it was;
// - the asset text reader answers each version's own text, and an unknown parent is refused
//   with the core's message, storing nothing.
// Exits non-zero on any failure.

import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// Every `meta.json` under the vault's asset folders.
function sidecarCount(vault) {
  let count = 0;
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(path.join(dir, entry.name));
      else if (entry.name === "meta.json") count += 1;
    }
  };
  if (existsSync(path.join(vault, "assets"))) walk(path.join(vault, "assets"));
  return count;
}

async function run() {
  const [program, home, vault] = process.argv.slice(2);
  expect(program && home && vault, "usage: text-artifacts.mjs <brevonix> <home> <vault>");

  await withStudioPage(program, home, async ({ invoke, errorOf: refusal }) => {
    const sidecarsBefore = sidecarCount(vault);

    // A new artifact: the kind is normalised, the name generated, the bytes kept as sent.
    const diagram = "\nflowchart TD\n  A[开始] --> B[结束]\n\n";
    const made = await invoke("cmd_ingest_text_artifact", {
      request: { content: diagram, media_type: " Mermaid ", title: "流程", tags: ["图", "草稿"] },
    });
    expect(made.deduplicated === false && made.root_asset_id === made.asset_id, `made ${JSON.stringify(made)}`);
    const parent = await invoke("cmd_get_asset_detail", { assetId: made.asset_id });
    expect(parent.item.media_type === "diagram" && parent.file_name === "artifact.mmd", `parent ${JSON.stringify(parent.item)}`);
    expect(path.basename(parent.file_abs_path).endsWith(".mmd"), `stored as ${parent.file_abs_path}`);
    expect(readFileSync(parent.file_abs_path, "utf8") === diagram, "the stored diagram differs from the text sent");
    const parentMeta = JSON.parse(readFileSync(path.join(path.dirname(parent.file_abs_path), "meta.json"), "utf8"));
    expect(parentMeta.id === made.asset_id && parentMeta.media_type === "diagram", `sidecar ${JSON.stringify(parentMeta)}`);
    const again = await invoke("cmd_ingest_text_artifact", { request: { content: diagram, media_type: "code" } });
    expect(again.deduplicated === true && again.asset_id === made.asset_id, `the same text again: ${JSON.stringify(again)}`);

    // A blank text is refused.
    const blank = await refusal("cmd_ingest_text_artifact", { request: { content: " \n " } });
    expect(blank.includes("文本资产内容不能为空"), `a blank artifact answered ${blank}`);

    // A version, as the interface's "save as version" sends it.
    const edited = "flowchart TD\n  A[开始] --> C[检查] --> B[结束]\n";
    const version = await invoke("cmd_update_text_artifact_version", {
      request: { parent_asset_id: made.asset_id, content: edited, title: null, edit_note: "加一步检查", set_as_cover: true },
    });
    expect(version.item.id !== made.asset_id && version.item.root_asset_id === made.asset_id, `version ${JSON.stringify(version.item)}`);
    expect(version.item.title === "流程" && version.item.user_prompt === "加一步检查", "the version's title or note");
    expect(JSON.stringify([...version.item.tags].sort()) === JSON.stringify(["图", "草稿"].sort()), `tags ${version.item.tags}`);
    expect(version.item.is_cover === true, "the version is not the cover");
    expect(version.lineage_edges.some((e) => e.parent_asset_id === made.asset_id && e.child_asset_id === version.item.id),
      `edges ${JSON.stringify(version.lineage_edges)}`);
    expect(readFileSync(version.file_abs_path, "utf8") === edited, "the version's stored file differs");
    expect(readFileSync(parent.file_abs_path, "utf8") === diagram, "the parent's file changed");
    const versionMeta = JSON.parse(readFileSync(path.join(path.dirname(version.file_abs_path), "meta.json"), "utf8"));
    expect(versionMeta.root_asset_id === made.asset_id, `version sidecar ${JSON.stringify(versionMeta)}`);

    // Each asset's text is its own file's.
    expect((await invoke("cmd_get_asset_text_content", { assetId: made.asset_id })) === diagram, "the parent's text");
    expect((await invoke("cmd_get_asset_text_content", { assetId: version.item.id })) === edited, "the version's text");

    const orphan = await refusal("cmd_update_text_artifact_version", {
      request: { parent_asset_id: "ast_nowhere", content: "x", title: null, edit_note: null, set_as_cover: true },
    });
    expect(orphan.includes("父版本资产不存在: ast_nowhere"), `an unknown parent answered ${orphan}`);
    expect(sidecarCount(vault) === sidecarsBefore + 2, `sidecars: ${sidecarsBefore} before, ${sidecarCount(vault)} after`);
  });
  console.log("text artifacts e2e: artifact, duplicate, version and texts checked against the vault's files");
}

runWithDeadline("text-artifacts", OVERALL_TIMEOUT_MS, run);
