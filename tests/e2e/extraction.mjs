// Frame and slide-deck picture extraction in headless Chromium, against the real studio.
//
//   node tests/e2e/extraction.mjs <brevonix> <home> <vault> <video asset id> <deck asset id>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault`; the vault holds a video
// titled 街景 and a deck titled Q3 Review with the pictures image10.png, image1.png and
// image2.jpeg, both tagged 样片.
//
// Checks that:
// - a frame drawn on a canvas in the page and sent through the bridge as a data URL becomes an
//   image asset under the video (edge "video_frame_extract") with the generated title, the
//   note, the cover flag and the video's tags plus 视频抽帧, its file and sidecar on disk;
// - the deck's pictures become three image assets under the deck (edge "cross_modal_derive"),
//   numbered #01 to #03 in natural name order and tagged PPT 拆图, and a second run lists the
//   same assets without making new ones;
// - a refusal of the core reaches the page as the call's error.
// Exits non-zero on any failure.

import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function run() {
  const [program, home, vault, videoId, deckId] = process.argv.slice(2);
  expect(program && home && vault && videoId && deckId, "usage: extraction.mjs <brevonix> <home> <vault> <video> <deck>");

  await withStudioPage(program, home, async ({ page, invoke, errorOf: failure }) => {
    const sidecarOf = (detail) => JSON.parse(readFileSync(path.join(path.dirname(detail.file_abs_path), "meta.json"), "utf8"));
    const edgeInto = (detail) => detail.lineage_edges.find((e) => e.child_asset_id === detail.item.id);

    // A frame as the viewer captures one: drawn on a canvas and sent as a PNG data URL.
    const frameBase64 = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = 48;
      canvas.height = 32;
      const g = canvas.getContext("2d");
      g.fillStyle = "#204080";
      g.fillRect(0, 0, 48, 32);
      g.fillStyle = "#f0c000";
      g.fillRect(8, 8, 16, 12);
      return canvas.toDataURL("image/png");
    });
    const frame = await invoke("cmd_extract_video_frame", {
      request: {
        video_asset_id: videoId,
        frame_base64: frameBase64,
        timestamp_ms: 65432,
        title: null,
        notes: "  路口的灯  ",
        set_as_cover: true,
      },
    });
    expect(frame.item.title === "街景 · 关键帧 01:05.4", `the frame's title: ${frame.item.title}`);
    expect(frame.item.media_type === "image" && frame.item.root_asset_id === videoId, `the frame: ${JSON.stringify(frame.item)}`);
    expect(frame.notes === "路口的灯" && frame.item.is_cover === true, `note ${frame.notes}, cover ${frame.item.is_cover}`);
    const frameEdge = edgeInto(frame);
    expect(frameEdge?.parent_asset_id === videoId && frameEdge.edge_type === "video_frame_extract", `edge ${JSON.stringify(frameEdge)}`);
    expect(existsSync(frame.file_abs_path) && frame.file_abs_path.startsWith(vault), `the frame's file ${frame.file_abs_path}`);
    const frameMeta = sidecarOf(frame).organization;
    // The video's tags and the frame tag once; the organiser may add its own beside them.
    expect(frameMeta.tags.includes("样片") && frameMeta.tags.filter((t) => t === "视频抽帧").length === 1,
      `the frame's sidecar tags ${JSON.stringify(frameMeta.tags)}`);
    expect(frameMeta.notes === "路口的灯", `the frame's sidecar note ${frameMeta.notes}`);

    const bad = await failure("cmd_extract_video_frame", {
      request: { video_asset_id: videoId, frame_base64: "data:image/png;base64,AAA\nA", timestamp_ms: null, title: null, notes: null, set_as_cover: false },
    });
    expect(bad.includes("无效的视频关键帧 Base64 数据: "), `a broken frame answered ${bad}`);

    // The deck's pictures.
    const items = await invoke("cmd_extract_pptx_images", { assetId: deckId });
    expect(
      same(items.map((i) => i.title), ["Q3 Review · 内嵌图 #01", "Q3 Review · 内嵌图 #02", "Q3 Review · 内嵌图 #03"]),
      `the deck's items: ${JSON.stringify(items.map((i) => i.title))}`,
    );
    const names = [];
    for (const item of items) {
      expect(item.root_asset_id === deckId && item.media_type === "image", `item ${JSON.stringify(item)}`);
      const detail = await invoke("cmd_get_asset_detail", { assetId: item.id });
      const edge = edgeInto(detail);
      expect(edge?.parent_asset_id === deckId && edge.edge_type === "cross_modal_derive", `edge ${JSON.stringify(edge)}`);
      expect(existsSync(detail.file_abs_path), `missing ${detail.file_abs_path}`);
      const meta = sidecarOf(detail).organization;
      expect(meta.tags.includes("PPT 拆图") && meta.tags.includes("样片"), `tags ${JSON.stringify(meta.tags)}`);
      names.push(detail.item.user_prompt ?? detail.root_user_prompt ?? "");
    }
    expect(
      same(names, ["从演示文稿提取的内嵌图片：image1.png", "从演示文稿提取的内嵌图片：image2.jpeg", "从演示文稿提取的内嵌图片：image10.png"]),
      `the pictures' prompts: ${JSON.stringify(names)}`,
    );
    const again = await invoke("cmd_extract_pptx_images", { assetId: deckId });
    expect(same(again.map((i) => i.id), items.map((i) => i.id)), "a second run listed other assets");

    const refused = await failure("cmd_extract_pptx_images", { assetId: videoId });
    expect(refused.includes("仅支持从 .pptx 演示文稿中提取内嵌图片"), `a video answered ${refused}`);
  });
  console.log("extraction e2e: 1 frame and 3 deck pictures extracted through the bridge and checked on disk");
}

runWithDeadline("extraction", OVERALL_TIMEOUT_MS, run);
