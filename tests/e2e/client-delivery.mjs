// Client delivery in headless Chromium, against the real studio.
//
//   node tests/e2e/client-delivery.mjs <brevonix> <home> <out-dir>
//
// `home` is a private BREVONIX_HOME whose current vault holds a few pictures; `out-dir` an empty
// folder for the deliveries. Driving the page as a user does, checks that:
// - the asset menu opens the delivery dialog on its asset; Ctrl+Shift+E opens it too; a client package made through the folder chooser
//   holds cleaned pictures, the audit report and the offline gallery, and the result view says
//   that no prompt is left;
// - the gallery file opened in the browser lets the client approve (twice: undecided again),
//   comment and copy the reply, whose review code decodes to the compact receipt;
// - that reply pasted into the review import dialog (from the palette) files the decisions into
//   the assets, and one undo takes them back; pasted again (from the delivery dialog's footer) it
//   also loads the revision into the remix tray with the client's note as the prompt;
// - a social package (cmd_batch_deliver_assets) writes its post text, and the gallery export
//   command answers its card count.
// With SCREENSHOT_DIR set, the dialogs and the gallery are photographed.
// Exits non-zero on any failure.

import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { answerChooser, expect, runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 240_000;

function decodeReviewCode(text) {
  const match = /\[BREVONIX-REVIEW-V1:([A-Za-z0-9_-]+)\]/.exec(text);
  expect(match, `no review code in the reply:\n${text}`);
  return JSON.parse(Buffer.from(match[1], "base64url").toString("utf8"));
}

async function run() {
  const [program, home, out] = process.argv.slice(2);
  expect(program && home && out, "usage: client-delivery.mjs <brevonix> <home> <out-dir>");
  const shots = process.env.SCREENSHOT_DIR ?? "";
  const clientDir = path.join(out, "client");
  mkdirSync(clientDir, { recursive: true });

  await withStudioPage(
    program,
    home,
    async ({ page, context, invoke }) => {
      await context.grantPermissions(["clipboard-read", "clipboard-write"]);
      const cards = page.locator(".gallery [data-asset-id]");
      await cards.first().waitFor();
      const ids = await cards.evaluateAll((els) => els.map((el) => el.getAttribute("data-asset-id")));
      expect(ids.length >= 3, `only ${ids.length} cards`);

      // The asset menu opens the dialog on the asset it was opened on.
      await cards.first().click({ button: "right" });
      await page.getByRole("menuitem", { name: "商业交付打包 / 分享" }).click();
      await page.getByRole("menuitem", { name: "商业交付打包… (Ctrl+Shift+E)" }).click();
      const fromMenu = page.getByRole("dialog", { name: "商业交付打包" });
      await fromMenu.getByRole("button", { name: "当前已选", pressed: true }).waitFor();
      await fromMenu.getByText("共 1 项", { exact: true }).waitFor();
      await page.keyboard.press("Escape");
      await fromMenu.waitFor({ state: "detached" });

      // The client package, from the key, through the folder chooser.
      await page.keyboard.press("Control+Shift+E");
      const dialog = page.getByRole("dialog", { name: "商业交付打包" });
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "当前画廊列表" }).click();
      await dialog.getByText(`共 ${ids.length} 项`, { exact: true }).waitFor();
      if (shots) await dialog.screenshot({ path: path.join(shots, "delivery-dialog.png") });
      await dialog.getByRole("button", { name: "选择目录生成交稿包" }).click();
      await answerChooser(page, clientDir, { title: "选择甲方商业交稿包输出文件夹" });
      await dialog.getByText(`甲方商业交稿包已生成 · 共 ${ids.length} 项`).waitFor({ timeout: 90_000 });
      await dialog.getByText("0 敏感 Prompt 残留").waitFor();
      if (shots) await dialog.screenshot({ path: path.join(shots, "delivery-result.png") });
      await dialog.getByRole("button", { name: "完成" }).click();
      await statusShows(page, `商业安全交付完成：导出 ${ids.length} 项全模态脱敏成品`);

      const delivered = readdirSync(clientDir).sort();
      const pictures = delivered.filter((name) => name.endsWith(".png"));
      expect(pictures.length === ids.length, `delivered: ${delivered.join(", ")}`);
      expect(pictures.every((name) => /^\d\d_deliverable_\d{8}\.png$/.test(name)), `names: ${pictures.join(", ")}`);
      const audit = JSON.parse(readFileSync(path.join(clientDir, "_INTERNAL_DO_NOT_SEND", "delivery-audit-report.json"), "utf8"));
      expect(audit.schema === "vex.delivery_audit.v1" && audit.verified_clean_count === ids.length, `audit: ${JSON.stringify(audit)}`);
      const galleryFile = path.join(clientDir, "00_客户全模态提案画廊.html");

      // The client's side: the gallery page alone, from a file, in a page of its own.
      const gallery = await context.newPage();
      const alerts = [];
      gallery.on("dialog", (d) => {
        alerts.push(d.message());
        void d.accept();
      });
      await gallery.goto(pathToFileURL(galleryFile).href);
      const galleryCards = gallery.locator("#grid .card");
      await galleryCards.nth(ids.length - 1).waitFor();
      const first = galleryCards.nth(0);
      const approve = first.getByRole("button", { name: "✓ 同意定稿" });
      await approve.click();
      await gallery.locator("#grid .card.st-approved").waitFor();
      await approve.click();
      await gallery.waitForFunction(() => document.querySelectorAll("#grid .card.st-approved").length === 0);
      await approve.click();
      const second = galleryCards.nth(1);
      await second.getByRole("button", { name: "💬 意见" }).click();
      await second.locator("textarea").fill("背景再亮一些");
      await galleryCards.nth(2).getByRole("button", { name: "× 不采用" }).click();
      if (shots) await gallery.screenshot({ path: path.join(shots, "gallery-page.png") });
      await gallery.getByRole("button", { name: "一键复制微信/邮件审批回复" }).click();
      await gallery.waitForFunction(() => true);
      for (let i = 0; i < 50 && alerts.length === 0; i += 1) await new Promise((r) => setTimeout(r, 100));
      expect(alerts[0]?.includes("已复制审批回复"), `alerts: ${JSON.stringify(alerts)}`);
      const reply = await gallery.evaluate(() => navigator.clipboard.readText());
      expect(reply.startsWith("【提案审阅反馈】"), `reply: ${reply}`);
      expect(reply.includes("汇总：同意定稿 1 项 · 需修改 1 项 · 不采用 1 项"), `reply: ${reply}`);
      const receipt = decodeReviewCode(reply);
      expect(receipt.schema === "brevonix.client_review.v1" && !("client_name" in receipt), `receipt: ${JSON.stringify(receipt)}`);
      expect(
        JSON.stringify(receipt.items.map((item) => [item.asset_id, item.decision, item.comment ?? null])) ===
          JSON.stringify([
            [ids[0], "approved", null],
            [ids[1], "revision", "背景再亮一些"],
            [ids[2], "rejected", null],
          ]),
        `receipt items: ${JSON.stringify(receipt.items)}`,
      );
      // The viewer opens on a card's preview and closes with Escape.
      await first.locator(".preview").click();
      await gallery.locator("#lb:not([hidden])").waitFor();
      const viewerTitle = await gallery.locator("#lbTitle").textContent();
      expect(viewerTitle.startsWith("#01 · ") && viewerTitle.endsWith("[视觉图片]"), `viewer title: ${viewerTitle}`);
      await gallery.keyboard.press("Escape");
      await gallery.locator("#lb").waitFor({ state: "hidden" });

      // The review file, downloaded as the client sends it.
      const [download] = await Promise.all([
        gallery.waitForEvent("download"),
        gallery.getByRole("button", { name: "导出回传数据包 (.json)" }).click(),
      ]);
      const fileName = download.suggestedFilename();
      expect(fileName.endsWith("-client-approval.json"), `review file name: ${fileName}`);
      const reviewFile = JSON.parse(readFileSync(await download.path(), "utf8"));
      expect(reviewFile.schema === "brevonix.client_review.v1" && reviewFile.client_name === null, `review file: ${JSON.stringify(reviewFile)}`);
      expect(
        JSON.stringify(reviewFile.decisions.map((d) => [d.index, d.decision, d.note])) ===
          JSON.stringify([[1, "approved", ""], [2, "commented", "背景再亮一些"], [3, "reject", ""]]),
        `review decisions: ${JSON.stringify(reviewFile.decisions)}`,
      );
      expect(JSON.stringify(reviewFile.summary) === JSON.stringify({ approved: 1, revise: 1, reject: 1 }), "review summary");
      await gallery.close();

      // Back in the studio: the reply pasted into the import dialog, opened from the palette.
      await page.bringToFront();
      await page.keyboard.press("Control+j");
      const jump = page.getByRole("combobox", { name: "快速跳转" });
      await jump.fill("审片回执");
      await jump.press("Enter");
      const review = page.getByRole("dialog", { name: "导入甲方审片回执" });
      await review.waitFor();
      await review.getByRole("textbox", { name: "回执文本" }).fill(`甲方回复：\n${reply}`);
      await review.getByText(`已匹配当前库内素材 3/3 项`).waitFor();
      if (shots) await review.screenshot({ path: path.join(shots, "review-import.png") });
      await review.getByRole("button", { name: "一键回流状态与甲方批注（支持 ⌘Z 撤销）" }).click();
      await review.waitFor({ state: "detached" });
      await statusShows(page, "✓ 已回流甲方审批：1 项定稿 · 1 项需修改");
      const detail = async (id) => invoke("cmd_get_asset_detail", { assetId: id });
      expect((await detail(ids[0])).item.workflow_status === "ready", "the approval was not filed");
      const commented = await detail(ids[1]);
      expect(commented.item.workflow_status === "review" && commented.notes?.includes("[甲方修改意见] 背景再亮一些"), `notes: ${commented.notes}`);
      expect((await detail(ids[2])).item.workflow_status === "draft", "the rejection was not filed");
      const undone = await invoke("cmd_undo", {});
      expect(undone[1] === "回流客户提案审批 (2 项)", `undo: ${JSON.stringify(undone[1])}`);
      expect((await detail(ids[0])).item.workflow_status !== "ready", "the undo left the approval");

      // From the delivery dialog's footer: the same reply, the revision loaded into the remix tray.
      await page.keyboard.press("Control+Shift+E");
      await page.getByRole("dialog", { name: "商业交付打包" }).getByRole("button", { name: "导入甲方选片回执 (.json)…" }).click();
      const again = page.getByRole("dialog", { name: "导入甲方审片回执" });
      await again.getByRole("textbox", { name: "回执文本" }).fill(reply);
      await again.getByRole("button", { name: "回流并装入 AI 续创参考篮 (1 项)" }).click();
      await again.waitFor({ state: "detached" });
      const tray = page.getByRole("region", { name: "AI 续创参考台" });
      await tray.getByText("AI 续创参考台 (1 项)").waitFor();
      const prompt = await tray.getByLabel("续创指令").inputValue();
      expect(prompt === "请按甲方审片修改意见迭代新版本：1. 背景再亮一些", `remix prompt: ${prompt}`);
      expect((await detail(ids[1])).item.workflow_status === "review", "the second apply was not filed");

      // The social package and the gallery export, called as the interface's API calls them.
      const socialDir = path.join(out, "social");
      const social = await invoke("cmd_batch_deliver_assets", {
        options: { asset_ids: ids.slice(0, 2), dest_dir: socialDir, format: "jpg", quality: 90, max_edge: 2048, delivery_mode: "social", social_platform: "xhs" },
      });
      expect(social.exported_count === 2 && social.social_copy_path, `social: ${JSON.stringify(social)}`);
      expect(readFileSync(social.social_copy_path, "utf8").startsWith("# 小红书图文发布包 · 发布文案与话题"), "the post text");
      const count = await invoke("cmd_export_offline_gallery_html", {
        assetIds: [ids[0], "ast_missing", ids[1]],
        destPath: path.join(out, "pitch", "gallery.html"),
        title: "Pitch __JSON_DATA__",
        includePrompts: false,
        galleryLang: "en",
      });
      expect(count === 2, `gallery cards: ${count}`);
      const page2 = readFileSync(path.join(out, "pitch", "gallery.html"), "utf8");
      expect(page2.includes("<h1>Pitch __JSON_DATA__</h1>"), "the placeholder in the title was filled");
    },
    { width: 1400, height: 900 },
  );
}

runWithDeadline("client-delivery", OVERALL_TIMEOUT_MS, run);
