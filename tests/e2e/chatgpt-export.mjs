// The ChatGPT export dialog in headless Chromium, and the pending backfill routes over HTTP,
// against the real studio.
//
//   node tests/e2e/chatgpt-export.mjs <brevonix> <home> <export.zip>
//
// `home` is a private BREVONIX_HOME with a vault; the ZIP holds two conversations in two
// documents with four generated images, three of them in the archive.
//
// Checks, driving the page as a user does, that:
// - a browser extension pairs (the approval dialog), and without its token the backfill route
//   refuses;
// - the File menu's "导入 ChatGPT 导出包…" opens the dialog, the page's chooser picks the ZIP,
//   and the inspection counts 4 images in range, 3 in the export and 1 missing; a range that
//   holds none disables the start;
// - the import with an added tag stores the three images with their prompts and chain, sends
//   its progress and exactly one "vault://assets-updated" with the first new asset, reports in
//   the dialog and the status line, and queues the missing image;
// - the extension's GET "/v1/backfill/pending" lists the queued image with its conversation; the
//   dialog's "清空" empties the queue, which the route then shows; POST ".../clear" answers ok;
// - the new assets are in the gallery.
// With $E2E_SCREENSHOT_DIR set, the dialog's preview and its result are saved there.
// Exits non-zero on any failure.

import { mkdirSync } from "node:fs";
import path from "node:path";
import { answerChooser, expect, runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 150_000;
const EXTENSION = { id: "e2echatexportext0001", nonce: "e2e-nonce-chat-0001", browser: "Chromium E2E" };
const DIALOG = "导入 ChatGPT 官方历史导出包（1 年 / 全量无风控）";

async function run() {
  const [program, home, zip] = process.argv.slice(2);
  expect(program && home && zip, "usage: chatgpt-export.mjs <brevonix> <home> <export.zip>");
  const shots = process.env.E2E_SCREENSHOT_DIR;
  if (shots) mkdirSync(shots, { recursive: true });

  await withStudioPage(
    program,
    home,
    async ({ page, invoke }) => {
      await page.locator(".gallery [data-asset-id]").first().waitFor();
      const status = (text) => page.locator(".status-line__message", { hasText: text }).first().waitFor();
      const overview = await invoke("get_vault_overview", {});
      const base = `http://127.0.0.1:${overview.rpc_port}`;
      const origin = `chrome-extension://${EXTENSION.id}`;

      // The extension pairs: its request, the user's approval in the page, its poll.
      const asked = await fetch(`${base}/v1/pair/request`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ extension_id: EXTENSION.id, nonce: EXTENSION.nonce, browser_name: EXTENSION.browser }),
      });
      expect(asked.ok, `pair request answered ${asked.status}`);
      await page.getByRole("dialog", { name: "浏览器副驾请求连接" }).waitFor();
      await page.getByRole("button", { name: "信任并立即连接" }).click();
      await status("✓ 浏览器副驾已信任并成功连接！");
      const polled = await (await fetch(`${base}/v1/pair/poll?nonce=${EXTENSION.nonce}`)).json();
      expect(polled.paired === true && typeof polled.token === "string", `poll: ${JSON.stringify(polled)}`);
      const headers = { authorization: `Bearer ${polled.token}`, origin };
      const pending = async () => {
        const answer = await fetch(`${base}/v1/backfill/pending`, { headers });
        expect(answer.status === 200, `GET pending answered ${answer.status}`);
        return answer.json();
      };
      const refused = await fetch(`${base}/v1/backfill/pending`);
      expect(refused.status === 401 && (await refused.text()) === "Missing Bearer token", `unpaired GET answered ${refused.status}`);
      const foreign = await fetch(`${base}/v1/backfill/pending`, { headers: { ...headers, origin: "chrome-extension://another" } });
      expect(foreign.status === 401, `a foreign origin's GET answered ${foreign.status}`);
      const before = await pending();
      expect(before.items.length === 0 && before.updated_at === 0, `the queue before: ${JSON.stringify(before)}`);

      // The File menu's entry, as the shell delivers it.
      await page.evaluate(() => window.__BREVONIX_INTERNALS__.emit("menu://action", { action: "menu:file:import_chatgpt" }));
      const dialog = page.getByRole("dialog", { name: DIALOG });
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "选择 .zip 压缩包" }).click();
      const mode = await answerChooser(page, zip, { title: "选择 ChatGPT 官方数据导出包 (.zip 或 conversations.json)" });
      expect(mode === "open", `the chooser opened as ${mode}`);
      const preview = dialog.getByTestId("chatgpt-preview");
      await preview.waitFor();
      const counters = async () =>
        Object.fromEntries(
          await preview.locator(".chatgpt-dialog__counters > div").evaluateAll((cells) =>
            cells.map((cell) => [cell.querySelector("dt").textContent, Number(cell.querySelector("dd").textContent)]),
          ),
        );
      let shown = await counters();
      expect(
        shown["范围内 AI 图片"] === 4 && shown["包内可秒导原图"] === 3 && shown["已在库（自动跳过）"] === 0 &&
          shown["缺原图（转插件补拉）"] === 1,
        `the preview counts ${JSON.stringify(shown)}`,
      );
      await preview.getByText("包内时间跨度：2024-01-02 ～ 2024-01-02").waitFor();
      await preview.getByText("包含含图对话预览（共 2 / 2 组对话）：").waitFor();
      // A range the export has nothing in: nothing to start.
      await dialog.getByRole("button", { name: "近 30 天" }).click();
      await dialog.getByRole("button", { name: "开始导入（0 张原图）" }).waitFor();
      expect(await dialog.getByRole("button", { name: "开始导入（0 张原图）" }).isDisabled(), "an empty range can start");
      await dialog.getByRole("button", { name: "全部历史" }).click();
      const start = dialog.getByRole("button", { name: "开始导入（3 张原图 + 1 待补）" });
      await start.waitFor();
      const tagField = dialog.getByPlaceholder("输入标签回车…");
      await tagField.fill("#电影");
      await tagField.press("Enter");
      await dialog.locator(".chatgpt-dialog__tags li", { hasText: "#电影" }).waitFor();
      if (shots) await page.screenshot({ path: path.join(shots, "chatgpt-export-preview.png") });

      await start.click();
      await dialog.getByText("导入完成！已无损新增 3 张历史作品").waitFor();
      await dialog.getByText("共扫描 4 项 · 新增 3 张 · 自动去重跳过 0 张 · 1 张缺原图已写入插件待补清单").waitFor();
      await status("已从 ChatGPT 导出包无损导入 3 张历史作品（1 张缺原图已写入扩展待补队列）");
      await dialog.getByText("导出包待补原图队列：1 张").waitFor();
      // Inspected again: what was imported now counts as held.
      await dialog.getByRole("button", { name: "开始导入（0 张原图 + 1 待补）" }).waitFor();
      shown = await counters();
      expect(shown["已在库（自动跳过）"] === 3 && shown["缺原图（转插件补拉）"] === 1, `the preview afterwards: ${JSON.stringify(shown)}`);
      if (shots) await page.screenshot({ path: path.join(shots, "chatgpt-export-result.png") });

      const events = await page.evaluate(() => window.__seenEvents);
      const progress = events.filter((e) => e.name === "chatgpt-export-progress").map((e) => e.payload);
      expect(
        JSON.stringify(progress.map((p) => [p.phase, p.processed])) ===
          JSON.stringify([["importing", 0], ["importing", 3], ["done", 4]]),
        `progress events: ${JSON.stringify(progress)}`,
      );
      const updated = events.filter((e) => e.name === "vault://assets-updated");
      const listed = (await invoke("cmd_list_assets_page", { filter: { limit: 500 } })).items;
      const imported = listed.filter((item) => item.provider === "chatgpt" && item.user_prompt !== null);
      const poster = listed.find((item) => item.user_prompt === "画一张复古电影海报" && item.origin_type === "ai_gen");
      const posterNext = listed.find((item) => item.user_prompt === "画一张复古电影海报" && item.origin_type === "ai_iterate");
      expect(poster && posterNext, `the poster's two versions: ${JSON.stringify(imported.map((i) => [i.id, i.origin_type, i.user_prompt]))}`);
      expect(updated.length === 1 && updated[0].payload === poster.id, `assets-updated events: ${JSON.stringify(updated)}`);
      const detail = await invoke("cmd_get_asset_detail", { assetId: posterNext.id });
      expect(detail.item.tags.includes("电影"), `the version's tags: ${JSON.stringify(detail.item.tags)}`);
      // The gallery shows the poster's family as one card, and the logo.
      await page.locator(`.gallery [data-asset-id="${poster.id}"], .gallery [data-asset-id="${posterNext.id}"]`).first().waitFor();

      // The extension's view of the queue, then the dialog's clear, then the route's.
      const queued = await pending();
      expect(
        queued.items.length === 1 && queued.items[0].external_file_id === "file-E2EMISSING1" &&
          queued.items[0].conversation_title === "标志" &&
          JSON.stringify(queued.unique_conversations) === JSON.stringify(["e2e-conv-logo"]),
        `the queue: ${JSON.stringify(queued)}`,
      );
      await dialog.getByRole("button", { name: "清空" }).click();
      await dialog.getByText("导出包待补原图队列：1 张").waitFor({ state: "detached" });
      const cleared = await pending();
      expect(cleared.items.length === 0 && cleared.updated_at > 0, `after the dialog's clear: ${JSON.stringify(cleared)}`);
      const clearAnswer = await fetch(`${base}/v1/backfill/pending/clear`, { method: "POST", headers });
      expect(clearAnswer.status === 200 && (await clearAnswer.text()) === '{"ok":true}', `POST clear answered ${clearAnswer.status}`);

      await dialog.getByRole("button", { name: "完成关闭" }).click();
      await dialog.waitFor({ state: "detached" });
      console.log("chatgpt export e2e: inspected, imported 3 of 4, the missing one queued, listed and cleared over HTTP");
    },
    { recordEvents: true },
  );
}

runWithDeadline("chatgpt-export", OVERALL_TIMEOUT_MS, run);
