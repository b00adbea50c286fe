// Saving a discovered resource, called through the interface's bridge in headless Chromium
// against the real studio.
//
//   node tests/e2e/discovered-save.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME with a vault. The inbox starts empty at every start, so
// the save of an id it does not hold must be refused with the inbox's own text (the command
// is wired into the program's table, not left unimplemented) and must leave the vault alone.
// Exits non-zero on any failure.

import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 90_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: discovered-save.mjs <brevonix> <home>");

  await withStudioPage(program, home, async ({ invoke, errorOf: refusal }) => {
    const before = (await invoke("get_vault_overview", {})).total_assets;
    const unknown = await refusal("cmd_ingest_discovered_resource", {
      discoveredId: "dsc_01JNOTINTHEINBOX0000000000",
      projectId: null,
      extraTags: ["草稿"],
    });
    expect(unknown.includes("该发现资源已过期或被移除"), `an unknown resource answered ${unknown}`);
    const after = (await invoke("get_vault_overview", {})).total_assets;
    expect(after === before, `assets: ${before} before, ${after} after`);
  });
  console.log("discovered-save e2e: an id outside the inbox is refused and the vault is unchanged");
}

runWithDeadline("discovered-save", OVERALL_TIMEOUT_MS, run);
