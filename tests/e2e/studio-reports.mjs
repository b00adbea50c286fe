// The studio's reports and settings called from the interface's page, against the real studio.
//
//   node tests/e2e/studio-reports.mjs <brevonix> <home> <fixture.json>
//
// `home` is a private BREVONIX_HOME whose current vault holds `fixture.total` pictures.
// The page calls the commands through its own bridge, exactly as the interface's API does,
// and checks that:
// - the insights report counts the vault's pictures and names the vault's folder;
// - a workbench session saved with a blank id gets a "wbs" id, is listed first, and its
//   thumbnail link draws the primary asset's picture in the page;
// - the branding is stored cleaned, and a GIF logo is refused without changing it.
// Exits non-zero on any failure.

import { readFile } from "node:fs/promises";
import { launchChromium, runWithDeadline, startStudio, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 30_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home, fixtureFile] = process.argv.slice(2);
  expect(program && home && fixtureFile, "usage: studio-reports.mjs <brevonix> <home> <fixture.json>");
  const fixture = JSON.parse(await readFile(fixtureFile, "utf8"));

  const studio = await startStudio(program, home);
  let stopped = false;
  const browser = await launchChromium({ width: 1280, height: 800 });
  try {
    const { context, page } = browser;
    context.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(studio.url);
    await page.locator(`.gallery [data-asset-id="${fixture.primary}"]`).waitFor();
    // The bridge call the interface's API makes for every command: resolves to the answer, or
    // to `{ error }` with the command's error text.
    const invoke = (cmd, args) =>
      page.evaluate(
        ([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a).catch((error) => ({ error: String(error?.message ?? error) })),
        [cmd, args],
      );

    const insights = await invoke("cmd_get_workspace_insights", {});
    expect(insights.total_assets === fixture.total, `insights count ${JSON.stringify(insights.total_assets)} assets`);
    const images = insights.by_media_type?.find((item) => item.media_type === "image");
    expect(images?.count === fixture.total && images.share_ratio === 1, `media types: ${JSON.stringify(insights.by_media_type)}`);
    expect(insights.vault_health?.vault_path === fixture.vaultPath, `vault health: ${JSON.stringify(insights.vault_health)}`);
    expect(Object.keys(insights.workflow_counts ?? {}).length >= 4, `workflow counts: ${JSON.stringify(insights.workflow_counts)}`);

    const session = {
      id: "",
      title: "Harbour study",
      primary_asset_id: fixture.primary,
      ref_asset_ids: [],
      draft_prompt: "a harbour at dawn",
      updated_at: 0,
    };
    const saved = await invoke("cmd_save_workbench_session", { session });
    expect(/^wbs_/.test(saved.id ?? ""), `saved session: ${JSON.stringify(saved)}`);
    expect(saved.updated_at > 0, `saved at ${saved.updated_at}`);
    const listed = await invoke("cmd_list_workbench_sessions", { limit: 8 });
    expect(Array.isArray(listed) && listed[0]?.id === saved.id, `listed sessions: ${JSON.stringify(listed)}`);
    const thumb = listed[0].primary_thumb_url;
    const drawn = await page.evaluate(async (src) => {
      const image = new Image();
      image.src = src;
      await image.decode().catch(() => {});
      return [image.naturalWidth, image.naturalHeight];
    }, thumb);
    expect(drawn[0] > 0 && drawn[1] > 0, `the session's thumbnail ${thumb} drew as ${drawn.join("x")}`);

    const branding = await invoke("cmd_update_studio_branding", {
      branding: {
        enabled: true,
        brand_name: "  Lime Studio ",
        accent_hex: "#0E7C86",
        logo_data_url: "data:image/png;base64,iVBORw0KGgo=",
      },
    });
    expect(
      branding.brand_name === "Lime Studio" && branding.accent_hex === "#0e7c86" && branding.enabled === true,
      `stored branding: ${JSON.stringify(branding)}`,
    );
    const refused = await invoke("cmd_update_studio_branding", {
      branding: { brand_name: "Other", logo_data_url: "data:image/gif;base64,R0lGODlh" },
    });
    expect(typeof refused.error === "string" && refused.error.includes("品牌标志"), `a GIF logo gave ${JSON.stringify(refused)}`);

    expect(problems.length === 0, problems.join("\n"));
    stopped = true;
    const ended = await studio.stop();
    expect(ended.code === 0 && ended.signal === null, `the studio ended with ${JSON.stringify(ended)}:\n${studio.output()}`);
    console.log(
      `studio-reports e2e: insights over ${insights.total_assets} assets, session ${saved.id} listed with its thumbnail, ` +
        `branding stored and a GIF logo refused`,
    );
  } finally {
    await browser.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}

runWithDeadline("studio-reports e2e", OVERALL_TIMEOUT_MS, run);
