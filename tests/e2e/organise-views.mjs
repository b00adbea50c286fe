// The AI organising views in headless Chromium against the real studio and a scripted model
// server on 127.0.0.1 (started by the calling test).
//
//   node tests/e2e/organise-views.mjs <brevonix> <home> <fixture.json>
//
// `home` is a private BREVONIX_HOME whose vault holds generated pictures: families of one
// picture re-encoded, resized and brightened, two spellings of one tag ("Poster" and "poster"),
// a conversation whose pictures were made minutes apart. `fixture.model_server` is the server's
// "/v1/" address; its model list names "qwen2.5vl:7b". Driving the page as a user does, checks that:
// - the title bar's 智能整理 opens the dialog: the cluster scan finds the families, folding one
//   into a lineage and trashing the rest of another are each one undo step; the tag check offers
//   the two spellings and merges them; the model settings are saved and the connection test
//   reaches the server;
// - the title bar's 助手 opens the drawer: an example instruction previews a plan with its chips
//   and executes the checked actions as one undo step, which the drawer's own link takes back;
// - the sidebar's 创作驾驶舱 shows the cockpit with the library's counts; claiming a lineage pair
//   links it, distilling a recipe opens the template editor with the draft, and the cockpit's
//   own instruction box opens the drawer on its plan.
// Exits non-zero on any failure.

import { readFile } from "node:fs/promises";
import path from "node:path";
import { expect, runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 240_000;
const shotDir = process.env.E2E_SCREENSHOT_DIR ?? null;

async function shot(page, name) {
  if (shotDir) await page.screenshot({ path: path.join(shotDir, `organise-${name}.png`) });
}

async function run() {
  const [program, home, fixtureFile] = process.argv.slice(2);
  expect(program && home && fixtureFile, "usage: organise-views.mjs <brevonix> <home> <fixture.json>");
  const fixture = JSON.parse(await readFile(fixtureFile, "utf8"));

  await withStudioPage(
    program,
    home,
    async ({ page, invoke }) => {
      await page.locator(".gallery [data-asset-id]").first().waitFor();
      const overview = () => invoke("get_vault_overview", {});
      const undoLabel = async () => (await overview()).undo_state?.undo_label ?? null;
      const liveCount = async () => (await overview()).total_assets;

      // ---- the smart organise dialog ----
      await page.getByRole("button", { name: "智能整理", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "AI 智能整理工作台" });
      await dialog.waitFor();
      await dialog.getByRole("tab", { name: "相似图聚类去重" }).click();
      await dialog.getByRole("button", { name: "全库视觉聚类扫描" }).click();
      const cards = dialog.getByTestId("cluster-card");
      await cards.first().waitFor();
      const clusterCount = await cards.count();
      expect(clusterCount >= 2, `clusters found: ${clusterCount}`);
      await expectText(dialog, /全库已建视觉指纹：\d+ 项（本次新增 \d+ 项）/);
      await shot(page, "clusters");

      const before = await liveCount();
      const foldable = cards.filter({ has: page.getByRole("button", { name: "折叠为同一创作脉络" }) }).first();
      const foldSize = await foldable.locator(".org-tile").count();
      await foldable.getByRole("button", { name: "折叠为同一创作脉络" }).click();
      await statusShows(page, `已将 ${foldSize} 项相似素材折叠为同一创作脉络`);
      expect((await undoLabel()) === `将 ${foldSize} 项相似图折叠为同一创作脉络`, `fold undo ${await undoLabel()}`);
      expect((await cards.count()) === clusterCount - 1, "the folded cluster is still shown");

      const trashable = cards.first();
      const trashSize = await trashable.locator(".org-tile").count();
      // The user keeps another member than the recommended one.
      await trashable.locator(".org-tile").nth(1).click();
      await trashable.getByRole("button", { name: "仅留主图，其余移入回收站" }).click();
      await statusShows(page, `其余 ${trashSize - 1} 项重复图移入回收站`);
      expect((await undoLabel()) === `清理 ${trashSize - 1} 项视觉重复素材`, `trash undo ${await undoLabel()}`);
      expect((await liveCount()) === before - (trashSize - 1), "the duplicates did not go to the trash");
      await invoke("cmd_undo", {});
      expect((await liveCount()) === before, "the trash step was not undone");

      // Tag hygiene: the tab starts a check at once.
      await dialog.getByRole("tab", { name: "原生 OCR & 标签体检" }).click();
      const row = dialog.getByTestId("hygiene-row").filter({ hasText: "#Poster" });
      await row.waitFor();
      await expectText(row, /大小写或符号重复 · 共涉及 \d+ 项资产/);
      await row.getByRole("button", { name: "一键合并" }).click();
      await statusShows(page, "已将 poster 合并为「Poster」");
      const tags = (await overview()).tags.map((t) => t.name);
      expect(tags.includes("Poster") && !tags.includes("poster"), `tags after the merge ${JSON.stringify(tags)}`);

      // Model settings and the connection test against the scripted server.
      await dialog.getByRole("tab", { name: "AI 视觉模型配置" }).click();
      await dialog.getByLabel("OpenAI 兼容 Base URL").fill(fixture.model_server);
      await dialog.getByRole("button", { name: "测试连通性" }).click();
      await dialog.getByRole("status").filter({ hasText: "连接成功（200 OK），已检测到模型 qwen2.5vl:7b" }).waitFor();
      const saved = await invoke("cmd_get_smart_ai_config", {});
      expect(saved.base_url === fixture.model_server.replace(/\/+$/, ""), `saved settings ${JSON.stringify(saved)}`);
      await shot(page, "settings");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // ---- the assistant drawer ----
      await page.getByRole("button", { name: "助手", exact: true }).click();
      const drawer = page.getByRole("dialog", { name: "翠隼助手" });
      await drawer.getByRole("button", { name: /帮我整理最近30天生成的横版产品摄影图/ }).click();
      const planBox = drawer.getByTestId("assistant-plan");
      await planBox.waitFor();
      for (const chip of ["横版构图", "图像资产", "最近 30 天"]) await planBox.getByText(chip, { exact: true }).waitFor();
      await planBox.getByRole("button", { name: "应用到主画廊 →" }).waitFor();
      await shot(page, "assistant-plan");
      const execute = planBox.getByRole("button", { name: /一键执行已勾选/ });
      await execute.click();
      await statusShows(page, "翠隼助手已安全完成 ");
      const report = drawer.getByTestId("assistant-report");
      await report.waitFor();
      const batchLabel = await undoLabel();
      expect(/^翠隼助手批量执行 \(\d+ 项\)$/.test(batchLabel ?? ""), `assistant undo ${batchLabel}`);
      await report.getByRole("button", { name: "撤回本次变更" }).click();
      await statusShows(page, `已撤销：${batchLabel}`);
      await page.keyboard.press("Escape");
      await drawer.waitFor({ state: "detached" });

      // ---- the workspace cockpit ----
      await page.locator(".side-entry", { hasText: "创作驾驶舱" }).click();
      const cockpit = page.getByTestId("workspace-cockpit");
      await cockpit.waitFor();
      const total = await liveCount();
      await cockpit.locator(".cockpit-tile", { hasText: "创作资产总数" }).getByText(String(total), { exact: true }).waitFor();
      const candidate = cockpit.getByTestId("lineage-candidate").first();
      await candidate.waitFor();
      await shot(page, "cockpit");
      const linkedBefore = (await invoke("cmd_get_workspace_cockpit", {})).unlinked_candidates[0];
      await candidate.getByRole("button", { name: "认领血缘" }).click();
      await statusShows(page, "已确认并串联该组衍生血缘关系");
      const child = await invoke("cmd_get_asset_detail", { assetId: linkedBefore.child_asset_id });
      expect(
        child.lineage_edges.some((e) => e.parent_asset_id === linkedBefore.parent_asset_id && e.child_asset_id === linkedBefore.child_asset_id),
        `the pair was not linked: ${JSON.stringify(child.lineage_edges)}`,
      );

      const recipe = cockpit.getByTestId("recipe-candidate").first();
      await recipe.waitFor();
      await recipe.getByRole("button", { name: "提炼提示词" }).click();
      await page.getByTestId("templates-view").waitFor();
      await page.getByRole("button", { name: /保存/ }).first().waitFor();
      await shot(page, "recipe-draft");

      await page.locator(".side-entry", { hasText: "创作驾驶舱" }).click();
      await cockpit.waitFor();
      await cockpit.getByRole("textbox", { name: "助手指令" }).fill("帮我找出最近一周五星暖色调图片并流转为待发状态");
      await cockpit.getByRole("button", { name: "规划执行" }).click();
      await drawer.getByTestId("assistant-plan").getByText("暖色调", { exact: true }).waitFor();
      await page.keyboard.press("Escape");
    },
    { width: 1440, height: 900 },
  );
}

async function expectText(locator, pattern) {
  await locator.filter({ hasText: pattern }).first().waitFor();
}

runWithDeadline("organise-views", OVERALL_TIMEOUT_MS, run);
