// The AI organiser's commands in headless Chromium, against the real studio and a scripted
// model server on 127.0.0.1 (started by the calling test).
//
//   node tests/e2e/smart-organize.mjs <brevonix> <home> <fixture.json>
//
// `home` is a private BREVONIX_HOME whose vault holds two generated pictures and `ast_generic`,
// a picture titled "IMG_0001.png"; `fixture.model_server` is the server's "/v1/" address: its
// model list names "qwen2.5vl:7b" and every chat completion answers the title 黄昏港湾, the
// tags #海报 and e2e, a caption and the reason 模型判断.
//
// Checks, through the page's bridge, that:
// - the settings start at their defaults, are changed by a patch (the key shown only masked, the
//   tag count clamped, a malformed patch refused), and the connection test refuses an upper-case
//   scheme and reports the listed model;
// - the batch text recognition walks the three pictures once;
// - an organise plan that asks the model gives every asset the model's engine and confidence,
//   and the generic title the model's;
// - applying the plan changes the assets, and one undo, labelled with the item count, restores them.
// Exits non-zero on any failure.

import { readFile } from "node:fs/promises";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 240_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const show = (value) => JSON.stringify(value);

async function run() {
  const [program, home, fixtureFile] = process.argv.slice(2);
  expect(program && home && fixtureFile, "usage: smart-organize.mjs <brevonix> <home> <fixture.json>");
  const fixture = JSON.parse(await readFile(fixtureFile, "utf8"));
  const server = fixture.model_server.replace(/\/+$/, "");

  await withStudioPage(
    program,
    home,
    async ({ invoke, errorOf: rawError }) => {
      // The page reports a refused call as "page.evaluate: " and the command's text.
      const errorOf = async (cmd, args) => (await rawError(cmd, args)).replace(/^page\.evaluate: (Error: )?/, "");
      const defaults = await invoke("cmd_get_smart_ai_config", {});
      expect(
        show(defaults) ===
          show({
            enabled: false,
            provider: "ollama",
            base_url: "http://127.0.0.1:11434/v1",
            model: "qwen2.5vl:7b",
            has_api_key: false,
            api_key_masked: "",
            auto_ocr_on_import: true,
            max_tags_per_asset: 5,
            vision_ocr_supported: true,
          }),
        `defaults ${show(defaults)}`,
      );

      await invoke("cmd_update_smart_ai_config", { patch: { base_url: "HTTP://127.0.0.1:1/v1" } });
      const refused = await errorOf("cmd_test_smart_ai_connection", {});
      expect(refused === "API Base URL 必须以 http:// 或 https:// 开头", `upper-case scheme: ${refused}`);

      const view = await invoke("cmd_update_smart_ai_config", {
        patch: { enabled: true, base_url: `${fixture.model_server}//`, api_key: " sk-e2e-secret-key ", max_tags_per_asset: 0 },
      });
      expect(view.base_url === server && view.enabled === true, `saved ${show(view)}`);
      expect(view.has_api_key && view.api_key_masked === "sk-e••••-key", `masked ${show(view)}`);
      expect(view.max_tags_per_asset === 1, `tag count ${show(view)}`);
      expect(!show(view).includes("secret"), "the key left the core");
      const malformed = await errorOf("cmd_update_smart_ai_config", { patch: { max_tags_per_asset: "5" } });
      expect(malformed.startsWith("invalid args `patch` for command `cmd_update_smart_ai_config`"), `malformed: ${malformed}`);
      const short = await errorOf("cmd_update_smart_ai_config", { patch: [true] });
      expect(short.includes("invalid length 1, expected struct SmartAiConfigUpdate with 8 elements"), `short array: ${short}`);
      const whole = await invoke("cmd_update_smart_ai_config", { patch: [null, null, null, null, null, null, null, 3] });
      expect(whole.max_tags_per_asset === 3 && whole.enabled === true, `array patch ${show(whole)}`);
      const eleven = await invoke("cmd_update_smart_ai_config", { patch: { max_tags_per_asset: 11 } });
      expect(eleven.max_tags_per_asset === 10 && eleven.has_api_key, `eleven ${show(eleven)}`);

      const tested = await invoke("cmd_test_smart_ai_connection", {});
      expect(tested === "连接成功（200 OK），已检测到模型 qwen2.5vl:7b", `connection test: ${tested}`);

      const ocr = await invoke("cmd_batch_run_vision_ocr", { limit: 60 });
      expect(ocr.total_images === 3 && ocr.scanned === 3 && ocr.remaining === 0, `text recognition ${show(ocr)}`);
      const again = await invoke("cmd_batch_run_vision_ocr", {});
      expect(again.scanned === 0 && again.remaining === 0, `second pass ${show(again)}`);

      const plan = await invoke("cmd_generate_smart_organize_plan", { scope: "recent", useVisionAi: true, limit: 10 });
      expect(plan.scanned_count === 3 && plan.ai_enriched_count === 3 && plan.ocr_enriched_count === 0, `plan ${show(plan)}`);
      expect(plan.proposals.length === 3 && Array.isArray(plan.session_clusters), `proposals ${show(plan)}`);
      for (const p of plan.proposals) {
        expect(p.source_engine === "vision_ai" && p.confidence === 91, `engine ${show(p)}`);
        expect(p.reason.startsWith("模型判断") && p.ai_caption === "黄昏时分的港湾", `model's words ${show(p)}`);
        expect(p.suggested_tags.includes("e2e") && p.suggested_tags.includes("海报"), `tags ${show(p)}`);
        expect(p.thumb_url.startsWith("http://127.0.0.1:"), `thumbnail ${p.thumb_url}`);
      }
      const generic = plan.proposals.find((p) => p.asset_id === "ast_generic");
      expect(generic?.suggested_title === "黄昏港湾" && generic.current_title === "IMG_0001.png", `generic ${show(generic)}`);
      expect(plan.proposals.filter((p) => p.suggested_title !== null).length === 1, "a good title was replaced");

      const items = plan.proposals.map((p) => ({
        asset_id: p.asset_id,
        title: p.suggested_title,
        project_id: p.suggested_project_id,
        category_id: p.suggested_category_id,
        tags: p.suggested_tags,
        ai_caption: p.ai_caption,
      }));
      const applied = await invoke("cmd_apply_smart_organize_plan", { items });
      expect(applied === 3, `applied ${applied}`);
      const changed = await invoke("cmd_get_asset_detail", { assetId: "ast_generic" });
      expect(changed.item.title === "黄昏港湾" && changed.item.tags.includes("e2e"), `applied asset ${show(changed.item)}`);

      const [, label] = await invoke("cmd_undo", {});
      expect(label === "AI 智能整理应用 3 项提案", `undo label ${label}`);
      const restored = await invoke("cmd_get_asset_detail", { assetId: "ast_generic" });
      expect(restored.item.title === "IMG_0001.png" && !restored.item.tags.includes("e2e"), `undone ${show(restored.item)}`);

      const missing = await errorOf("cmd_apply_smart_organize_plan", { items: [{ asset_id: "ast_generic" }] });
      expect(missing.includes("missing field `tags`"), `an item without tags: ${missing}`);
    },
    { stepTimeoutMs: 120_000 },
  );
}

runWithDeadline("smart-organize", OVERALL_TIMEOUT_MS, run);
