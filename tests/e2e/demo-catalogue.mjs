// Browser run of the catalogue views over the demonstration bridge in headless Chromium.
//
// Opens "/?demo=1" and reaches every catalogue view from the workbench: the conversations,
// templates and trails views from the sidebar, the tag group dialog from the tag section, the
// triage pass from the tools menu, the insights dashboard from the footer and the version
// compare from the trails view. Each view is used with the keyboard, the dialogs close with
// Escape, and a screenshot of each view is saved in the dark and the light theme (into
// $E2E_SCREENSHOT_DIR, else a fresh temporary folder). Exits non-zero on any failure: a page
// error, a console error, a failed request or a step whose result is not what the sample vault gives.
//
//   node tests/e2e/demo-catalogue.mjs        (run from ui/: npm run e2e)

import path from "node:path";
import { expect, pageSettled, runWithDeadline, startDemo, statusShows, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 15_000;

async function openConversations(page, act) {
  await page.locator(".side-entry", { hasText: "按对话分组" }).click();
  const view = page.getByTestId("conversations-view");
  await view.waitFor();
  if (!act) return;
  const unassigned = view.getByRole("tab", { name: /待整理对话/ });
  await unassigned.focus();
  await page.keyboard.press("Enter");
  const cards = view.locator("[data-conversation-id]");
  await cards.first().waitFor();
  expect((await cards.count()) === 1, `the unassigned filter shows ${await cards.count()} conversations`);
  await cards.first().getByRole("button", { name: /发布会内容包/ }).click();
  await statusShows(page, "已将该对话全部 2 张图片归入项目");
  await view.getByText("太赞了！所有对话都已归入项目").waitFor();
  await view.getByRole("tab", { name: /全部对话/ }).click();
  await view.getByRole("button", { name: /新建项目/ }).click();
  await page.keyboard.type("秋季提案");
  await page.keyboard.press("Escape");
  await view.getByPlaceholder("新项目名（回车创建）…").waitFor({ state: "detached" });
}

async function openTemplates(page, act) {
  await page.locator(".side-entry", { hasText: "提示词与风格" }).click();
  const view = page.getByTestId("templates-view");
  await view.locator("[data-template-id]").first().waitFor();
  if (!act) return;
  const card = view.locator("[data-template-id]").filter({ has: page.locator("input") }).first();
  const field = card.locator(".tpl-var input").first();
  await field.focus();
  await page.keyboard.type("新品青柠气泡水");
  const filled = await card.getByTestId("filled-prompt").textContent();
  expect(filled.includes("新品青柠气泡水"), `the slot was not filled: ${filled}`);
  await view.getByRole("tab", { name: /风格锚点包/ }).click();
  await view.getByRole("button", { name: "新建风格包" }).click();
  await view.getByLabel("风格名称 *").fill("青瓷");
  const sync = view.getByLabel("保存时同步品牌名称与强调色至 Studio 离线客户提案画廊");
  await sync.press("Space");
  expect(await sync.isChecked(), "the branding check box did not take the space key");
  await view.getByRole("button", { name: "保存风格锚点包" }).click();
  await statusShows(page, "风格锚点包「青瓷」已写入本地 <Vault>/styles/");
  await view.getByRole("tab", { name: /提示词模板/ }).click();
}

async function openTrails(page, act, shot) {
  await page.locator(".side-entry", { hasText: "创作脉络" }).click();
  const view = page.getByTestId("trails-view");
  await view.locator(".trail-card").first().waitFor();
  if (!act) {
    await pageSettled(page);
    await shot("trails");
    return;
  }
  await view.locator('[data-chain-id="ast_demo_kv_v1"]').click();
  await view.locator('.trail-card[data-node-id="ast_demo_kv_v3"]').waitFor();
  const before = await view.getByTestId("zoom-percent").textContent();
  await view.getByRole("button", { name: "放大" }).focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction(
    (prev) => document.querySelector("[data-testid='zoom-percent']")?.textContent !== prev,
    before,
  );
  await view.locator('.trail-card[data-node-id="ast_demo_kv_v1"]').dragTo(view.locator('.trail-card[data-node-id="ast_demo_kv_v3"]'));
  await statusShows(page, "重连节点失败：禁止环形依赖");
  const errorCard = page.locator(".error-card");
  await errorCard.getByRole("button", { name: "关闭提示" }).click();
  await errorCard.waitFor({ state: "detached" });
  await view.locator('.trail-card[data-node-id="ast_demo_kv_v2"]').click();
  await view.getByRole("button", { name: "适配全览" }).click();
  await pageSettled(page);
  await shot("trails");
  await view.getByRole("button", { name: /对比/ }).click();
  const compare = page.getByRole("dialog", { name: "全模态版本演化对比" });
  await compare.waitFor();
  await compare.getByLabel("拖动卷帘对比版本").waitFor();
  await pageSettled(page);
  return compare;
}

async function openTagManager(page, act) {
  await page.getByRole("button", { name: "分组管理" }).click();
  const dialog = page.getByRole("dialog", { name: "标签分组与治理中心" });
  await dialog.waitFor();
  if (act) {
    await dialog.getByPlaceholder("新建分组名称（如：风格、光影）…").focus();
    await page.keyboard.type("光影");
    await page.keyboard.press("Enter");
    await statusShows(page, "标签分组配置已保存");
    await dialog.getByText("分组色标 · 光影").waitFor();
  }
  return dialog;
}

async function openTriage(page, act) {
  await page.getByLabel("更多工具", { exact: true }).click();
  await page.getByRole("menuitem", { name: /60 秒极速速筛模式/ }).click();
  const dialog = page.getByRole("dialog", { name: "60 秒极速速筛" });
  await dialog.waitFor();
  if (act) {
    await page.keyboard.press("4");
    await dialog.getByRole("status").filter({ hasText: "已评 4 星" }).waitFor();
    await page.keyboard.press("ArrowRight");
    await dialog.getByText("本轮已整理 1").waitFor();
  }
  return dialog;
}

async function openInsights(page) {
  const collapse = page.getByTitle("收起左侧导航栏 (Ctrl+\\)");
  if (await collapse.count()) await collapse.click();
  await page.getByRole("button", { name: "洞察" }).click();
  const dialog = page.getByRole("dialog", { name: "工作室资产价值与 ROI 洞察" });
  await dialog.getByTestId("persona").waitFor();
  return dialog;
}

async function closeWithEscape(page, dialog) {
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
}

async function run() {
  const { server, origin, shotDir, browser } = await startDemo({ shotPrefix: "brevonix-catalogue-" });
  try {
    const { page } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(`${origin}/?demo=1`);
    await page.locator(".gallery [data-asset-id]").first().waitFor();

    for (const theme of ["dark", "light"]) {
      const act = theme === "dark";
      const shot = (name) => page.screenshot({ path: path.join(shotDir, `${name}-${theme}.png`) });
      if (theme === "light") {
        await page.getByRole("button", { name: /晨雾/ }).click();
        await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
        const expand = page.getByTitle("展开左侧导航栏 (Ctrl+\\)");
        if (await expand.count()) await expand.click();
      }
      await openConversations(page, act);
      await shot("conversations");
      await openTemplates(page, act);
      await shot("templates");
      const compare = await openTrails(page, act, shot);
      if (compare) {
        await shot("compare");
        await closeWithEscape(page, compare);
      }
      await page.locator(".side-entry", { hasText: "全部 AI 资产" }).click();
      await page.locator(".gallery [data-asset-id]").first().waitFor();
      const tags = await openTagManager(page, act);
      await shot("tag-manager");
      await closeWithEscape(page, tags);
      const triage = await openTriage(page, act);
      await shot("triage");
      await closeWithEscape(page, triage);
      const insights = await openInsights(page);
      await pageSettled(page);
      await shot("insights");
      await closeWithEscape(page, insights);
    }

    const status = (await page.locator(".status-line__message").allTextContents()).join(" ");
    expect(!status.includes("失败：") || status.includes("重连节点失败"), `the status line reports a failure: ${status}`);
    expect(problems.length === 0, problems.join("\n"));
    console.log(`catalogue e2e: seven views over the demonstration bridge; screenshots in ${shotDir}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("catalogue e2e", OVERALL_TIMEOUT_MS, run);
