// The catalogue views in headless Chromium against the real studio.
//
//   node tests/e2e/catalogue-views.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME whose vault holds generated pictures: two conversations,
// version pairs and twenty projects. Driving the page as a user does, checks that:
// - the conversations view files a whole conversation into a project (read back per asset);
// - a style kit created in the templates view is stored in the vault's settings;
// - the creative trails view draws a version pair, makes a version the cover and opens the
//   version compare;
// - a tag group created in the tag group manager is saved, and a tag renamed there is renamed
//   on every asset that carried it;
// - the triage pass rates the asset it shows;
// - the insights dashboard opens on the vault's own figures.
// Exits non-zero on any failure.

import { expect, runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 240_000;
const OVERVIEW = "get_vault_overview";

async function eventually(check, message, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    expect(Date.now() < deadline, message);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: catalogue-views.mjs <brevonix> <home>");

  await withStudioPage(program, home, async ({ page, invoke }) => {
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    const firstId = await page.locator(".gallery [data-asset-id]").first().getAttribute("data-asset-id");
    const detailOf = async (id) => (await invoke("cmd_get_asset_detail", { assetId: id })).item;

    // Conversations: file the whole of the first conversation into "Project 1".
    await page.locator(".side-entry", { hasText: "按对话分组" }).click();
    const conversations = page.getByTestId("conversations-view");
    const card = conversations.locator("[data-conversation-id]").first();
    await card.waitFor();
    const conversationId = await card.getAttribute("data-conversation-id");
    const groupOf = async () => {
      const group = (await invoke("cmd_list_conversations", {})).find((g) => g.id === conversationId);
      expect(group && typeof group.unassigned_count === "number", `conversation ${conversationId} is not listed with a count`);
      return group;
    };
    expect((await groupOf()).unassigned_count > 0, "the first conversation has nothing left to file");
    await card.locator(".conv-card__assign").getByRole("button", { name: "Project 1", exact: true }).click();
    await statusShows(page, "已将该对话全部");
    const filed = await groupOf();
    expect(filed.unassigned_count === 0, `the conversation still has unfiled work: ${JSON.stringify(filed)}`);

    // Templates and style kits.
    await page.locator(".side-entry", { hasText: "提示词与风格" }).click();
    const templates = page.getByTestId("templates-view");
    await templates.waitFor();
    await templates.getByRole("tab", { name: /风格锚点包/ }).click();
    await templates.getByRole("button", { name: "新建风格包" }).click();
    await templates.getByLabel("风格名称 *").fill("青瓷");
    await templates.getByLabel("保存时同步品牌名称与强调色至 Studio 离线客户提案画廊").check();
    await templates.getByRole("button", { name: "保存风格锚点包" }).click();
    await statusShows(page, "风格锚点包「青瓷」已写入本地");
    const overviewText = async () => JSON.stringify(await invoke(OVERVIEW, {}));
    expect((await overviewText()).includes("青瓷"), "the style kit was not stored in the vault's settings");
    // The kit's name and first colour (of the new kit's palette) became the studio branding.
    await eventually(async () => (await invoke("cmd_get_studio_branding", {})).brand_name === "青瓷", "the branding did not take the kit's name");
    const branding = await invoke("cmd_get_studio_branding", {});
    expect(branding.enabled === true && branding.accent_hex === "#132b43", `synced branding: ${JSON.stringify(branding)}`);

    // Creative trails: a version pair, its cover, and the compare.
    await page.locator(".side-entry", { hasText: "创作脉络" }).click();
    const trails = page.getByTestId("trails-view");
    await trails.locator("[data-chain-id]").first().waitFor();
    await trails.locator("[data-chain-id]").first().click();
    const nodes = trails.locator(".trail-card[data-node-id]");
    await eventually(async () => (await nodes.count()) >= 2, "the trail does not draw its two versions");
    const chainId = await trails.locator("[data-chain-id]").first().getAttribute("data-chain-id");
    const coverOf = async () => {
      const chain = await invoke("cmd_get_lineage_chain_detail", { rootAssetId: chainId });
      expect(chain && "cover_asset_id" in chain, `chain ${chainId}: ${JSON.stringify(chain).slice(0, 300)}`);
      return chain.cover_asset_id;
    };
    const ids = await nodes.evaluateAll((cards) => cards.map((c) => c.getAttribute("data-node-id")));
    const oldCover = await coverOf();
    const newCover = ids.find((id) => id !== oldCover);
    await trails.locator(`.trail-card[data-node-id="${newCover}"]`).click();
    await trails.getByTitle("设为此条创作脉络的最终定稿封面").click();
    await statusShows(page, "已设为此条创作脉络的最终定稿封面");
    await eventually(async () => (await coverOf()) === newCover, `${newCover} did not become the cover`);
    await trails.getByRole("button", { name: /对比/ }).click();
    const compare = page.getByRole("dialog", { name: "全模态版本演化对比" });
    await compare.waitFor();
    await compare.getByLabel("拖动卷帘对比版本").waitFor();
    await page.keyboard.press("Escape");
    await compare.waitFor({ state: "detached" });

    // Back to the gallery: the tag group manager.
    await page.locator(".side-entry", { hasText: "全部 AI 资产" }).click();
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    await page.getByRole("button", { name: "分组管理" }).click();
    const tags = page.getByRole("dialog", { name: "标签分组与治理中心" });
    await tags.waitFor();
    await tags.getByPlaceholder("新建分组名称（如：风格、光影）…").fill("光影");
    await tags.getByPlaceholder("新建分组名称（如：风格、光影）…").press("Enter");
    await statusShows(page, "标签分组配置已保存");
    expect((await overviewText()).includes("光影"), "the tag group was not stored in the vault's settings");
    // Rename the shared tag "harbour" (every asset carries it) to "港口".
    await tags.getByPlaceholder(/筛选全部/).fill("harbour");
    await tags.locator('.tagm__row[data-tag="harbour"]').getByRole("button", { name: "改名/合并" }).click();
    await tags.getByPlaceholder("输入新标签名（若同名将自动合并）…").fill("港口");
    await tags.getByRole("button", { name: "保存", exact: true }).click();
    await statusShows(page, "已将 #harbour 统一更名为 #港口");
    const renamed = await detailOf(firstId);
    expect(renamed.tags?.includes("港口") && !renamed.tags.includes("harbour"), `tags after the rename: ${renamed.tags}`);
    await page.keyboard.press("Escape");
    await tags.waitFor({ state: "detached" });

    // Triage: rate the asset shown with the 4 key.
    await page.getByLabel("更多工具", { exact: true }).click();
    await page.getByRole("menuitem", { name: /60 秒极速速筛模式/ }).click();
    const triage = page.getByRole("dialog", { name: "60 秒极速速筛" });
    await triage.waitFor();
    const shown = await triage.locator("[data-asset-id]").first().getAttribute("data-asset-id");
    expect(shown, "the triage pass shows no asset");
    await page.keyboard.press("4");
    await triage.getByRole("status").filter({ hasText: "已评 4 星" }).waitFor();
    await eventually(async () => (await detailOf(shown)).rating === 4, `the triage rating of ${shown} was not stored`);
    await page.keyboard.press("Escape");
    await triage.waitFor({ state: "detached" });

    // Insights: the dashboard opens on the vault's figures.
    const collapse = page.getByTitle("收起左侧导航栏 (Ctrl+\\)");
    if (await collapse.count()) await collapse.click();
    await page.getByRole("button", { name: "洞察" }).click();
    const insights = page.getByRole("dialog", { name: "工作室资产价值与 ROI 洞察" });
    await insights.getByTestId("persona").waitFor();
    await page.keyboard.press("Escape");
    await insights.waitFor({ state: "detached" });

    const status = (await page.locator(".status-line__message").allTextContents()).join(" ");
    expect(!status.includes("失败"), `the status line reports a failure: ${status}`);
  });
  console.log("catalogue e2e: conversations, templates, trails and compare, tag groups, triage and insights against the studio");
}

runWithDeadline("catalogue e2e", OVERALL_TIMEOUT_MS, run);
