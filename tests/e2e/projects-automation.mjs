// Projects, categories, tag merges and the automation run in headless Chromium, against the
// real studio.
//
//   node tests/e2e/projects-automation.mjs <brevonix> <home> <fixture.json>
//
// `home` is a private BREVONIX_HOME whose vault (`fixture.vault`) holds, besides two
// pictures, the notes `ast_ab` (tags a, b; in the conversation `fixture.conversation`),
// `ast_bc` (tags b, c) and `ast_orphan` (an iteration without a parent, tagged 极简风 and
// mine).
//
// Checks that:
// - the sidebar's own controls create a project (a sub-project under it), edit its name,
//   create a category and delete both, each answered by the core and mirrored into the
//   vault's `vault.json`;
// - a project cannot be moved under its own sub-project (the core's message reaches the page);
// - a conversation's assets join a project, merging tag b into a gives {a} and {a, c}, the
//   automation settings are stored as sent, and the re-filing run repairs the orphan's
//   origin and withdraws only the managed style tag, all through the page's bridge.
// Exits non-zero on any failure.

import { readFile } from "node:fs/promises";
import path from "node:path";
import { launchChromium, runWithDeadline, startStudio, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 30_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `check` until it holds or `STEP_TIMEOUT_MS` has passed. */
async function expect_eventually(check, message) {
  const until = Date.now() + STEP_TIMEOUT_MS;
  while (!(await check())) {
    if (Date.now() > until) throw new Error(message);
    await sleep(100);
  }
}

const sameList = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function manifest(fixture) {
  return JSON.parse(await readFile(path.join(fixture.vault, "vault.json"), "utf8"));
}

async function run() {
  const [program, home, fixtureFile] = process.argv.slice(2);
  expect(program && home && fixtureFile, "usage: projects-automation.mjs <brevonix> <home> <fixture.json>");
  const fixture = JSON.parse(await readFile(fixtureFile, "utf8"));

  const studio = await startStudio(program, home);
  let stopped = false;
  const browser = await launchChromium({ width: 1280, height: 900 });
  try {
    const { context, page } = browser;
    context.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    const failedReasons = new Map();
    page.on("requestfailed", (request) => failedReasons.set(request.url(), request.failure()?.errorText ?? ""));
    await page.goto(studio.url);
    await page.locator('.gallery [data-asset-id="ast_ab"]').waitFor();
    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a), [cmd, args]);
    const failure = (cmd, args) =>
      page.evaluate(
        ([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a).then(() => null, (error) => String(error)),
        [cmd, args],
      );
    const sidebar = page.locator("aside.sidebar");
    const entry = (label) => sidebar.locator(".side-entry", { has: page.locator(".side-entry__label", { hasText: label }) });
    // Sections show only their busy entries until "展开全部" is pressed; new entries are empty.
    const expandAll = async () => {
      const toggle = sidebar.locator("button.link-button", { hasText: "展开全部" });
      while ((await toggle.count()) > 0) await toggle.first().click();
    };
    const projectId = async (name) => (await manifest(fixture)).projects.find((p) => p.name === name)?.id;

    // A project and a sub-project from the sidebar's own fields.
    await sidebar.locator('button[title="新建项目"]').click();
    const rootField = sidebar.getByPlaceholder("输入项目名称回车…");
    await rootField.fill("Alpha");
    await rootField.press("Enter");
    await expect_eventually(async () => (await projectId("Alpha")) !== undefined, "Alpha never reached vault.json");
    await expandAll();
    await entry("Alpha").waitFor();
    await entry("Alpha").hover();
    await entry("Alpha").locator('button[title="新建子项目"]').click();
    const childField = sidebar.getByPlaceholder("在「Alpha」下新建子项目…");
    await childField.fill("Beta");
    await childField.press("Enter");
    await expect_eventually(async () => (await projectId("Beta")) !== undefined, "Beta never reached vault.json");
    await expandAll();
    await entry("Beta").waitFor();
    const alpha = await projectId("Alpha");
    const beta = await projectId("Beta");
    expect(alpha && beta, `vault.json lists ${JSON.stringify((await manifest(fixture)).projects)}`);
    const mirroredBeta = (await manifest(fixture)).projects.find((p) => p.id === beta);
    expect(mirroredBeta.parent_id === alpha && mirroredBeta.color === "#3b82f6" && mirroredBeta.sort_order === 0,
      `the sub-project is mirrored as ${JSON.stringify(mirroredBeta)}`);

    // The project form renames it.
    await entry("Alpha").hover();
    await entry("Alpha").locator('button[title="编辑项目颜色与自动标签"]').click();
    await sidebar.getByLabel("项目名称").fill("Alpha Renamed");
    await sidebar.locator(".project-form button[type=submit]").click();
    await entry("Alpha Renamed").waitFor();

    // A move under its own sub-project is refused; the name sent with it stays.
    const refused = await failure("cmd_update_project", { projectId: alpha, name: "Alpha Moved", parentId: beta });
    expect(refused?.includes("不能将项目移动到自身或子项目内部"), `the move answered ${refused}`);
    expect((await manifest(fixture)).projects.find((p) => p.id === alpha)?.name === "Alpha Moved",
      "the name sent with the refused move is not applied");

    // A category from its field.
    await sidebar.locator('button[title="新建资源类别"]').click();
    const categoryField = sidebar.getByPlaceholder("输入类别名称回车…");
    await categoryField.fill("Gamma");
    await categoryField.press("Enter");
    await expandAll();
    await entry("Gamma").waitFor();
    const gamma = (await manifest(fixture)).categories.find((c) => c.name === "Gamma");
    expect(gamma?.sort_order === 99, `the category is mirrored as ${JSON.stringify(gamma)}`);

    // A conversation's assets join the sub-project.
    const conversations = await invoke("cmd_list_conversations", {});
    const conversation = conversations.find((c) => c.external_conv_id === fixture.conversation);
    expect(conversation, `no conversation among ${JSON.stringify(conversations)}`);
    const assigned = await invoke("cmd_assign_conversation_to_project", { conversationId: conversation.id, projectId: beta });
    expect(assigned === 1, `the conversation assignment changed ${assigned} assets`);
    const filed = await invoke("cmd_get_asset_detail", { assetId: "ast_ab" });
    expect(filed.item.project_id === beta, `ast_ab is filed in ${filed.item.project_id}`);

    // Tag b merged into a.
    const [overview, merged] = await invoke("cmd_rename_or_merge_tag", { oldName: "b", newName: "a" });
    expect(merged === 2 && overview.vault_configured, `the merge answered ${merged}`);
    const tagsOf = async (id) => (await invoke("cmd_get_asset_detail", { assetId: id })).item.tags;
    expect(sameList(await tagsOf("ast_ab"), ["a"]), `ast_ab has ${JSON.stringify(await tagsOf("ast_ab"))}`);
    expect(sameList(await tagsOf("ast_bc"), ["a", "c"]), `ast_bc has ${JSON.stringify(await tagsOf("ast_bc"))}`);

    // Automation settings stored as sent, then the one-pass run. The built-in tags are off, so
    // the run proposes nothing and only repairs and withdraws.
    const rule = { id: "", name: "Nothing matches", enabled: true, keywords: [], add_tags: ["x"] };
    await invoke("cmd_save_automation_config", { config: { auto_tag: false, auto_categorize: false, rules: [rule] } });
    const automation = (await manifest(fixture)).automation;
    const storedRule = { ...rule, target_project_id: null, target_category_id: null, add_tags: rule.add_tags };
    const { add_tags, ...ordered } = storedRule;
    expect(automation.auto_tag === false && automation.auto_categorize === false && sameList(automation.rules, [{ ...ordered, add_tags }]),
      `vault.json holds the settings ${JSON.stringify(automation)}`);
    const changed = await invoke("cmd_run_auto_organize_all", {});
    expect(changed === 1, `the run changed ${changed} assets`);
    const orphan = (await invoke("cmd_get_asset_detail", { assetId: "ast_orphan" })).item;
    expect(orphan.origin_type === "ai_gen" && sameList(orphan.tags, ["mine"]),
      `the orphan reads ${orphan.origin_type} ${JSON.stringify(orphan.tags)}`);
    const orphanSidecar = JSON.parse(
      await readFile(path.join(fixture.vault, "assets/2024/06/ast_orphan/meta.json"), "utf8"),
    );
    expect(orphanSidecar.origin_type === "ai_gen", `the orphan's sidecar reads ${orphanSidecar.origin_type}`);

    // The sub-project and the category go from their delete buttons.
    await entry("Beta").hover();
    await entry("Beta").locator('button[title="删除该项目（保留原文件）"]').click();
    await entry("Beta").waitFor({ state: "detached" });
    await entry("Gamma").hover();
    await entry("Gamma").locator('button[title="删除该类别"]').click();
    await entry("Gamma").waitFor({ state: "detached" });
    const after = await manifest(fixture);
    const names = after.projects.map((p) => p.name);
    expect(names.includes("Alpha Moved") && !names.includes("Beta"), `vault.json keeps ${JSON.stringify(names)}`);
    expect(!after.categories.some((c) => c.name === "Gamma"), "vault.json still lists the deleted category");
    const cleared = await invoke("cmd_get_asset_detail", { assetId: "ast_ab" });
    expect(cleared.item.project_id == null, `ast_ab is still filed in ${cleared.item.project_id}`);

    // Expected: a text note's card asks for its original as a picture, which the browser
    // refuses to take as one (the card then shows its text face).
    const notes = new Set(["ast_ab", "ast_bc", "ast_orphan"]);
    const unexpected = problems.filter((problem) => {
      const url = problem.startsWith("request failed: ") ? problem.slice("request failed: ".length) : null;
      if (url === null || failedReasons.get(url) !== "net::ERR_BLOCKED_BY_ORB") return true;
      const { pathname } = new URL(url);
      return !(pathname.startsWith("/v1/media/original/") && notes.has(pathname.split("/").pop()));
    });
    expect(unexpected.length === 0, unexpected.join("\n"));
    stopped = true;
    const ended = await studio.stop();
    expect(ended.code === 0 && ended.signal === null, `the studio ended with ${JSON.stringify(ended)}:\n${studio.output()}`);
    console.log("projects-automation e2e: projects, categories, tag merge, settings and the run answered by the core");
  } finally {
    await browser.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}

runWithDeadline("projects-automation e2e", OVERALL_TIMEOUT_MS, run);
