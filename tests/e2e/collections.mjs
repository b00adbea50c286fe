// The library collections of `vault.json` in headless Chromium, against the real studio.
//
//   node tests/e2e/collections.mjs <brevonix> <home> <vault>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault` (a new vault: its three
// starter smart folders, no kits, templates or tag groups).
//
// Checks that:
// - the sidebar's "new smart folder" form and the title bar's "save as smart folder" button
//   create smart folders (name and query trimmed) that land in `vault.json` and show in the
//   sidebar, and that an entry's delete button removes one again;
// - the menu's "New Smart Folder…" action brings a hidden sidebar back with the form open,
//   and the folder saved from it lands in `vault.json`;
// - the bridge calls of the interface for style kits, prompt templates (with their usage count)
//   and tag groups answer the overview from the real core, and each change lands in
//   `vault.json` and, for kits and templates, in their files in "styles" and "recipes";
// - a smart folder with a blank name is refused with the core's message and changes nothing.
// Exits non-zero on any failure.

import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { launchChromium, runWithDeadline, startStudio, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 30_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function run() {
  const [program, home, vault] = process.argv.slice(2);
  expect(program && home && vault, "usage: collections.mjs <brevonix> <home> <vault>");
  const manifest = () => JSON.parse(readFileSync(path.join(vault, "vault.json"), "utf8"));
  const recordFile = (folder, id) => path.join(vault, folder, `${id}.json`);
  const readRecord = (folder, id) => JSON.parse(readFileSync(recordFile(folder, id), "utf8"));

  const studio = await startStudio(program, home);
  let stopped = false;
  const browser = await launchChromium({ width: 1280, height: 900 });
  try {
    const { context, page } = browser;
    context.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(studio.url);
    const sidebar = page.locator(".side-entry");
    // The section starts folded; its toggle shows the starter folders of the new vault.
    await page.locator(".side-section__toggle", { hasText: "智能文件夹" }).click();
    await sidebar.filter({ hasText: "高分精选" }).waitFor();
    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a), [cmd, args]);

    // Smart folders through the sidebar's own form...
    await page.getByTitle("新建智能文件夹").click();
    await page.locator('.side-form input[name="name"]').fill("  高分竖版  ");
    await page.locator('.side-form input[name="query"]').fill("  stars:4+  ");
    await page.locator(".side-form").getByRole("button", { name: "保存" }).click();
    const created = sidebar.filter({ hasText: "高分竖版" });
    await created.waitFor();
    let folders = manifest().smart_folders;
    expect(folders.length === 4, `vault.json holds ${folders.length} smart folders after the sidebar's save`);
    const made = folders[3];
    expect(made.name === "高分竖版" && made.query === "stars:4+" && /^smf_/.test(made.id), `stored ${JSON.stringify(made)}`);

    // ...and through the title bar's "save as smart folder" once a search is active.
    const search = page.getByRole("searchbox");
    await search.click();
    await search.pressSequentially("stars:3+", { delay: 20 });
    await page.getByRole("button", { name: "存为智能文件夹" }).click();
    const nameField = page.getByPlaceholder("智能文件夹名…");
    await nameField.fill("三星以上");
    await page.locator(".inline-form").getByRole("button", { name: "保存" }).click();
    await sidebar.filter({ hasText: "三星以上" }).waitFor();
    folders = manifest().smart_folders;
    expect(folders.length === 5 && folders[4].name === "三星以上", `after the title bar's save: ${JSON.stringify(folders)}`);

    // An entry's own delete button removes the folder from the sidebar and the manifest.
    await created.hover();
    await created.getByTitle("删除智能文件夹").click();
    await created.waitFor({ state: "detached" });
    folders = manifest().smart_folders;
    expect(!folders.some((f) => f.id === made.id) && folders.length === 4, `after the delete: ${JSON.stringify(folders)}`);

    // The menu's "New Smart Folder…", delivered as the shell delivers "menu://action", with the
    // section folded and the sidebar hidden: the sidebar comes back with the form open.
    await page.locator(".side-section__toggle", { hasText: "智能文件夹" }).click();
    await sidebar.filter({ hasText: "高分精选" }).waitFor({ state: "detached" });
    await page.getByTitle("收起左侧导航栏 (Ctrl+\\)").click();
    await page.locator(".sidebar").waitFor({ state: "detached" });
    await page.evaluate(() =>
      window.__BREVONIX_INTERNALS__.emit("menu://action", { action: "menu:file:new_smart_folder" }),
    );
    const menuName = page.locator('.side-form input[name="name"]');
    await menuName.waitFor();
    expect(
      await menuName.evaluate((input) => input === document.activeElement),
      "the form opened from the menu does not have the focus",
    );
    await menuName.fill("竖版海报");
    await page.locator('.side-form input[name="query"]').fill("ratio:竖版");
    await page.locator(".side-form").getByRole("button", { name: "保存" }).click();
    await sidebar.filter({ hasText: "竖版海报" }).waitFor();
    folders = manifest().smart_folders;
    expect(
      folders.length === 5 && folders[4].name === "竖版海报" && folders[4].query === "ratio:竖版",
      `after the menu's new smart folder: ${JSON.stringify(folders)}`,
    );

    // The core's refusal reaches the caller; nothing changes.
    const before = readFileSync(path.join(vault, "vault.json"), "utf8");
    const refused = await invoke("cmd_upsert_smart_folder", {
      folder: { id: "", name: "   ", color: null, query: "", created_at: Date.now() },
    }).then(
      () => "accepted",
      (error) => String(error?.message ?? error),
    );
    expect(refused.includes("Smart folder name cannot be empty"), `a blank name answered ${refused}`);
    expect(readFileSync(path.join(vault, "vault.json"), "utf8") === before, "a refused folder changed vault.json");

    // Style kits, as the interface's bridge sends them.
    let overview = await invoke("cmd_upsert_style_kit", {
      kit: {
        id: "",
        name: "青瓷",
        tagline: null,
        palette_hexes: [" #ABC ", "12", "#ff00AA", "fff"],
        positive_directives: ["留白"],
        negative_guardrails: [],
        anchor_asset_ids: [],
        linked_studio_branding: false,
        created_at: 0,
        updated_at: 0,
      },
    });
    const kit = overview.style_kits[0];
    expect(same(kit.palette_hexes, ["#abc", "#ff00aa", "#fff"]), `the kit's palette: ${JSON.stringify(kit.palette_hexes)}`);
    expect(/^stk_/.test(kit.id) && manifest().style_kits[0].id === kit.id, "the kit is not in vault.json");
    expect(same(readRecord("styles", kit.id), manifest().style_kits[0]), "the kit's file differs from vault.json");
    overview = await invoke("cmd_delete_style_kit", { styleKitId: kit.id });
    expect(overview.style_kits.length === 0 && manifest().style_kits.length === 0, "the kit survived its delete");
    expect(!existsSync(recordFile("styles", kit.id)), "the kit's file survived its delete");

    // Prompt templates and their usage count.
    overview = await invoke("cmd_upsert_prompt_template", {
      template: {
        id: "",
        title: "海报",
        content: "{{主体}} 海报",
        tags: ["海报"],
        reference_thumb_url: "http://127.0.0.1:1/stale",
        created_at: 0,
        updated_at: 0,
      },
    });
    const template = overview.prompt_templates[0];
    expect(/^tpl_/.test(template.id), `the template's id: ${template.id}`);
    expect(manifest().prompt_templates[0].reference_thumb_url === null, "a derived thumbnail link was stored");
    overview = await invoke("cmd_increment_template_usage", { templateId: template.id, approvedDelta: 0 });
    overview = await invoke("cmd_increment_template_usage", { templateId: template.id, approvedDelta: 2 });
    const counted = manifest().prompt_templates[0];
    expect(counted.usage_count === 2 && counted.approved_output_count === 2, `counted ${JSON.stringify(counted)}`);
    expect(overview.prompt_templates[0].usage_count === 2, "the overview misses the count");
    expect(same(readRecord("recipes", template.id), counted), "the template's file differs from vault.json");
    overview = await invoke("cmd_delete_prompt_template", { templateId: template.id });
    expect(overview.prompt_templates.length === 0 && manifest().prompt_templates.length === 0, "the template survived");
    expect(!existsSync(recordFile("recipes", template.id)), "the template's file survived its delete");

    // Tag groups are replaced whole.
    await invoke("cmd_save_tag_groups", { groups: [{ id: "", name: " 人物 ", color: "#fff", tags: ["a", "b"] }] });
    overview = await invoke("cmd_save_tag_groups", { groups: [{ id: "", name: "风格", color: "#000", tags: ["c"] }] });
    const groups = manifest().tag_groups;
    expect(groups.length === 1 && groups[0].name === "风格" && /^tgp_/.test(groups[0].id), `groups ${JSON.stringify(groups)}`);
    expect(same(overview.tag_groups, groups), "the overview's groups differ from vault.json");

    expect(problems.length === 0, `problems on the page:\n${problems.join("\n")}`);
    const ended = await studio.stop();
    stopped = true;
    expect(ended.code === 0, `the studio ended with ${JSON.stringify(ended)}`);
    console.log("collections e2e: 3 smart-folder controls and the menu action, 7 collection commands, vault.json and record files checked");
  } finally {
    await browser.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}

runWithDeadline("collections", OVERALL_TIMEOUT_MS, run);
