// The automation panel in headless Chromium, against the real studio.
//
//   node tests/e2e/presets.mjs <brevonix> <home> <out-dir>
//
// `home` is a private BREVONIX_HOME whose current vault holds a few pictures; `out-dir` an empty
// folder for the deliveries. Driving the page as a user does, checks that:
// - the sidebar opens the panel on its presets, the palette too; the routing tab adds, pauses
//   and removes a keyword rule (saved into the vault's settings) and re-runs the organiser;
// - a trial of the social kit asks for no folder, reports the preview of the status step, leaves
//   every status as it was, announces its steps but no change, and leaves no sandbox behind;
// - a real run asks for the output folder through the chooser, delivers into it, sets the
//   statuses, announces the change and is one undo step;
// - a custom preset made from the step catalogue is listed, closed to agents with its switch,
//   run and cancelled between its steps (a cancelled report), and deleted;
// - an asset's menu drafts a reusable template from it into the templates view's editor.
// With SCREENSHOT_DIR set, the panel is photographed.
// Exits non-zero on any failure.

import { existsSync, mkdirSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { answerChooser, expect, runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 240_000;
const PANEL = "自动化整理与一键交付预设中心";
const SOCIAL = "小红书 / 社媒多渠道发稿包";

// Every "preset_trials" folder under the studio's cache, with what it still holds.
function sandboxLeftovers(home) {
  const found = [];
  const walk = (dir, depth) => {
    if (depth > 3 || !existsSync(dir)) return;
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (!statSync(full).isDirectory()) continue;
      if (name === "preset_trials") found.push(...readdirSync(full).map((run) => path.join(full, run)));
      else walk(full, depth + 1);
    }
  };
  walk(path.join(home, "cache"), 0);
  return found;
}

async function run() {
  const [program, home, out] = process.argv.slice(2);
  expect(program && home && out, "usage: presets.mjs <brevonix> <home> <out-dir>");
  const shots = process.env.SCREENSHOT_DIR ?? "";
  const deliveryDir = path.join(out, "social");
  mkdirSync(deliveryDir, { recursive: true });

  await withStudioPage(
    program,
    home,
    async ({ page, invoke }) => {
      const cards = page.locator(".gallery [data-asset-id]");
      await cards.first().waitFor();
      const ids = await cards.evaluateAll((els) => els.map((el) => el.getAttribute("data-asset-id")));
      expect(ids.length >= 3, `only ${ids.length} cards`);
      const statusOf = async (id) => (await invoke("cmd_get_asset_detail", { assetId: id })).item.workflow_status ?? "draft";
      const statuses = async () => Promise.all(ids.map(statusOf));
      const seen = (name) => page.evaluate((n) => window.__seenEvents.filter((e) => e.name === n).map((e) => e.payload), name);

      // The sidebar opens the presets.
      await page.getByRole("button", { name: "自动化整理与一键交付预设" }).click();
      const panel = page.getByRole("dialog", { name: PANEL });
      await panel.waitFor();
      await panel.getByRole("tab", { name: /^一键交付与整理预设 \(3\)$/u, selected: true }).waitFor();
      const social = panel.getByRole("article", { name: SOCIAL });
      await social.waitFor();

      // ---- Routing rules --------------------------------------------------------
      await panel.getByRole("tab", { name: "入库智能路由" }).click();
      const form = panel.getByRole("form", { name: "新增自动路由规则" });
      await form.getByLabel("触发关键词").fill("咖啡，包装  极简");
      await form.getByRole("button", { name: "添加规则" }).click();
      await statusShows(page, "自动化规则已保存并实时生效");
      await panel.getByText("匹配：咖啡 / 包装").waitFor();
      let automation = (await invoke("get_vault_overview", {})).automation;
      expect(automation.rules.length === 1 && automation.rules[0].keywords.join("|") === "咖啡|包装|极简", `rules: ${JSON.stringify(automation.rules)}`);
      await panel.getByRole("switch", { name: "暂停规则" }).click();
      await panel.getByRole("switch", { name: "启用规则" }).waitFor();
      automation = (await invoke("get_vault_overview", {})).automation;
      expect(automation.rules[0].enabled === false, "the rule was not paused");
      await panel.getByRole("button", { name: "删除规则" }).click();
      await panel.getByRole("heading", { name: "自定义关键词自动路由规则 (0)" }).waitFor();
      await panel.getByRole("button", { name: "立即整理存量" }).click();
      await statusShows(page, "智能整理完成：已更新并归档");

      // ---- A trial: nothing changes, no folder asked, no sandbox left ----------
      await panel.getByRole("tab", { name: /^一键交付与整理预设/u }).click();
      const before = await statuses();
      await social.getByRole("button", { name: "试运行 (沙盒演练)" }).click();
      const report = panel.getByRole("region", { name: "运行报告" });
      await report.getByText(`试运行报告 · ${SOCIAL}`).waitFor({ timeout: 90_000 });
      await report.getByText("✓ 试运行沙盒已自动清理").waitFor();
      await report.getByText(`试运行预览：正式执行时将把 ${ids.length} 项作品设为「待发」`).waitFor();
      await statusShows(page, "✓ 试运行验证通过：2 步全部跑通（零污染沙盒已自动清理）");
      expect(await page.locator(".file-chooser").count() === 0, "a trial opened the folder chooser");
      expect(JSON.stringify(await statuses()) === JSON.stringify(before), "a trial changed statuses");
      const trialSteps = await seen("vault://preset-trial-step");
      expect(trialSteps.length === 4 && trialSteps.every((e) => e.preset_id === "preset_social_kit"), `steps: ${JSON.stringify(trialSteps)}`);
      expect((await seen("vault://assets-updated")).every((p) => p !== "preset_executed"), "a trial announced a change");
      expect(sandboxLeftovers(home).length === 0, `sandbox left: ${sandboxLeftovers(home).join(", ")}`);
      if (shots) await panel.screenshot({ path: path.join(shots, "presets-trial.png") });

      // ---- A real run: through the chooser, one undo step ------------------------
      await social.getByRole("button", { name: "正式执行" }).click();
      await answerChooser(page, deliveryDir, { title: `选择「${SOCIAL}」产物导出目录` });
      await report.getByText(`正式执行报告 · ${SOCIAL}`).waitFor({ timeout: 90_000 });
      await report.getByText(`成功 · 涉及 ${ids.length} 项资产`).waitFor();
      await report.getByText(`已将 ${ids.length} 项作品流转至「ready」（可 ⌘Z 撤销）`).waitFor();
      await report.getByRole("button", { name: "在访达定位产物" }).waitFor();
      await statusShows(page, `✓ 预设「${SOCIAL}」执行完成（处理 ${ids.length} 项资产）`);
      expect((await statuses()).every((s) => s === "ready"), "the real run did not set ready");
      expect(existsSync(path.join(deliveryDir, "发布文案与话题.md")), `delivered: ${readdirSync(deliveryDir).join(", ")}`);
      expect((await seen("vault://assets-updated")).filter((p) => p === "preset_executed").length === 1, "the run was not announced once");
      if (shots) await panel.screenshot({ path: path.join(shots, "presets-real.png") });
      const undone = await invoke("cmd_undo", {});
      expect(String(undone[1]).startsWith("批量更新流转状态"), `undo: ${JSON.stringify(undone[1])}`);
      expect(JSON.stringify(await statuses()) === JSON.stringify(before), "one undo did not take the run back");

      // ---- A custom preset: made, closed to agents, cancelled, deleted ----------
      await page.keyboard.press("Escape");
      await panel.waitFor({ state: "detached" });
      await page.keyboard.press("Control+j");
      const jump = page.getByRole("combobox", { name: "快速跳转" });
      await jump.fill("自动化路由");
      await jump.press("Enter");
      await panel.getByRole("tab", { name: /^一键交付与整理预设/u, selected: true }).waitFor();
      const make = panel.getByRole("form", { name: "新建自定义整理与交付预设" });
      await make.getByLabel("预设名称").fill("周更脱敏提案包");
      for (const step of ["生成单文件离线客户提案画廊 HTML", "导出社媒高清配图与《发布文案与话题.md》", "批量将资产状态设为「待审 (review)」"])
        await make.getByRole("button", { name: step }).click();
      await make.getByText("按点击顺序串联执行步骤（已选 5 步）：").waitFor();
      await make.getByRole("button", { name: "保存自定义预设" }).click();
      await statusShows(page, "已创建自定义预设「周更脱敏提案包」");
      const mine = panel.getByRole("article", { name: "周更脱敏提案包" });
      await mine.getByText("自定义", { exact: true }).waitFor();
      await mine.getByRole("switch", { name: "AI 助手与 CLI 可用" }).click();
      await statusShows(page, "已同步预设的 AI 助手 / CLI 可用授权");
      const stored = (await invoke("cmd_list_workflow_presets", {})).find((p) => p.name === "周更脱敏提案包");
      expect(stored && stored.id.startsWith("preset_custom_") && stored.agent_enabled === false && stored.steps.length === 5, `stored: ${JSON.stringify(stored)}`);

      await mine.getByRole("button", { name: "正式执行" }).click();
      await answerChooser(page, path.join(out, "weekly"), { title: "选择「周更脱敏提案包」产物导出目录" });
      await mine.getByRole("button", { name: "取消运行" }).click();
      await report.getByText("已取消", { exact: true }).waitFor({ timeout: 90_000 });
      await report.getByText("用户已取消运行").waitFor();
      expect((await statuses()).every((s) => s !== "review"), "the cancelled run reached its status step");
      await mine.getByRole("button", { name: "删除自定义预设" }).click();
      await statusShows(page, "已移除自定义整理与交付预设");
      await mine.waitFor({ state: "detached" });
      await panel.getByRole("button", { name: "关闭" }).click();
      await panel.waitFor({ state: "detached" });

      // ---- A template drafted from an asset, into the editor ------------------
      await cards.first().click({ button: "right" });
      await page.getByRole("menuitem", { name: "一键提炼为可复用提示词模板" }).click();
      await page.getByRole("heading", { name: "编辑提示词模板" }).waitFor();
      await statusShows(page, "微调变量即可保存");
      const draftTitle = await page.getByPlaceholder(/提示词名称/u).inputValue();
      expect(draftTitle.endsWith(" · 复用提示词"), `draft title: ${draftTitle}`);
      const content = await page.locator(".tpl-editor textarea").first().inputValue();
      expect(content.includes("[可调变量] 主体：{{主体:保持参考图主体}}"), `draft content: ${content}`);
    },
    { width: 1400, height: 900, recordEvents: true },
  );
}

runWithDeadline("presets", OVERALL_TIMEOUT_MS, run);
