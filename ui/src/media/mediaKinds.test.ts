// @vitest-environment node
import { describe, expect, it } from "vitest";
import { assetDisplayTitle, displayAddress, fileBadge, isProSourceFormat, providerLabel } from "./assetDisplay.ts";
import { formatByteSize, formatCompactCount, formatDuration } from "./formats.ts";
import { assetMediaKind, kindFromMimeAndName, MEDIA_KIND_DESCRIPTORS } from "./mediaKinds.ts";

describe("kindFromMimeAndName", () => {
  it.each([
    ["image/svg+xml", "x.bin", "svg"],
    ["", "logo.SVG", "svg"],
    ["text/html; charset=utf-8", "", "html"],
    ["video/mp4", "talk.srt", "video"],
    ["audio/ogg", "", "audio"],
    ["application/zip", "deck.pptx", "presentation"],
    ["application/vnd.apple.keynote", "", "presentation"],
    ["text/plain", "data.csv", "spreadsheet"],
    ["application/vnd.ms-excel", "", "spreadsheet"],
    ["application/x-subrip", "", "subtitle"],
    ["application/json", "board.excalidraw", "diagram"],
    ["model/gltf-binary", "", "model3d"],
    ["application/octet-stream", "part.STL", "model3d"],
    ["application/x-sqlite3", "", "archive"],
    ["application/zip", "map.xmind", "archive"],
    ["application/pdf", "", "document"],
    ["text/plain", "script.py", "code"],
    ["text/markdown", "notes.md", "document"],
    ["application/msword", "", "document"],
    ["application/json", "scene.gltf", "model3d"],
    ["application/json", "mind.opml", "diagram"],
    ["application/json", "", "code"],
    ["", "clip.flac", "audio"],
    ["", "notes", "image"],
    ["application/octet-stream", "blob.xyz", "image"],
  ])("%s + %s → %s", (mime, name, kind) => {
    expect(kindFromMimeAndName(mime, name)).toBe(kind);
  });
});

describe("assetMediaKind", () => {
  it.each([
    ["image", "", "data.csv", "spreadsheet"],
    ["video", "", "data.csv", "video"],
    ["code", "application/json", "model.glb", "model3d"],
    [null, "", "clip.mov", "video"],
    [" Audio ", "", "x.png", "audio"],
    ["slides", "", "", "presentation"],
    ["PPTX", "", "x.bin", "presentation"],
    ["mesh", "", "", "model3d"],
    ["bundle", "", "", "archive"],
    ["mystery", "audio/mpeg", "", "audio"],
  ])("stored %s, %s, %s → %s", (stored, mime, name, kind) => {
    expect(assetMediaKind(stored, mime, name)).toBe(kind);
  });

  it("descriptors draw images and videos in the accent and gold colours", () => {
    expect(MEDIA_KIND_DESCRIPTORS.image).toMatchObject({ color: "var(--accent)", tintBg: "var(--accent-soft)" });
    expect(MEDIA_KIND_DESCRIPTORS.video.softBgToken).toBe("--gold-soft");
    expect(MEDIA_KIND_DESCRIPTORS.model3d).toMatchObject({ colorToken: "--mod-3d", canRemix: true, canCopyText: false });
  });
});

describe("asset display", () => {
  it("shows a professional source through the preview route", () => {
    expect(isProSourceFormat("cover.PSD", "image/vnd.adobe.photoshop")).toBe(true);
    expect(kindFromMimeAndName("image/vnd.adobe.photoshop", "cover.PSD")).toBe("image");
    expect(displayAddress("http://127.0.0.1:47831/v1/media/original/ast_1?k=x", "http://t/thumb", "cover.PSD", "")).toBe(
      "http://127.0.0.1:47831/v1/media/preview/ast_1?k=x",
    );
    expect(displayAddress("", "http://t/thumb", "", "image/x-canon-cr2")).toBe("http://t/thumb");
    expect(displayAddress("http://o/orig", "http://t/thumb", "a.png", "image/png")).toBe("http://o/orig");
    expect(displayAddress(null, null, "a.png", "image/png")).toBe("");
  });

  it.each([
    ["report.final.pdf", "", "document", null, "PDF"],
    ["", "", "code", " typescript ", "TYPESC"],
    ["", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "document", null, "DOCX"],
    ["", "video/quicktime", "video", null, "QUIC"],
    ["", "audio/mpeg", "audio", null, "MP3"],
    ["", "audio/x-wav", "audio", null, "X-WA"],
    ["", "application/octet-stream", "archive", null, "ZIP"],
    ["", "", null, null, "FILE"],
  ])("badge of %s / %s / %s", (name, mime, kind, language, badge) => {
    expect(fileBadge(name, mime, kind as never, language)).toBe(badge);
  });

  it.each([
    [{ title: "  夏夜  ", user_prompt: "x" }, "夏夜"],
    [{ title: " ", user_prompt: "Generate a single poster\n## 夏日海报" }, "夏日海报"],
    [{ user_prompt: "Please generate a cat\n- **画面比例** 16:9\n> `霓虹` 城市夜景" }, "霓虹 城市夜景"],
    [{ user_prompt: "", revised_prompt: "Aspect ratio 1:1\nA" }, "未命名视觉资产"],
    [{ user_prompt: "a".repeat(60) }, `${"a".repeat(48)}…`],
    [{ user_prompt: "DO NOT INCLUDE text", conversation_title: " 品牌提案 " }, "品牌提案"],
    [{}, "未命名视觉资产"],
  ])("title of %j", (asset, title) => {
    expect(assetDisplayTitle(asset)).toBe(title);
  });

  it.each([
    ["ChatGPT", "ChatGPT"],
    ["kling", "可灵 Kling"],
    ["", "本地新建"],
    ["flux", "FLUX"],
  ])("provider %s reads %s", (provider, label) => {
    expect(providerLabel(provider)).toBe(label);
  });
});

describe("display formats", () => {
  it.each([
    [undefined, "00:00"],
    [-5, "00:00"],
    [Number.NaN, "00:00"],
    [59_499, "00:59"],
    [59_500, "01:00"],
    [3_599_000, "59:59"],
    [3_723_000, "1:02:03"],
  ])("duration %s → %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    [null, "0"],
    [999.4, "999"],
    [1000, "1k"],
    [1250, "1.3k"],
    [12_000, "1.2万"],
    [-25_000, "-2.5万"],
    [150_000_000, "1.5亿"],
  ])("count %s → %s", (value, text) => {
    expect(formatCompactCount(value)).toBe(text);
  });

  it.each([
    [0, "0 B"],
    [-1, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024, "5.00 MB"],
    [3 * 1024 ** 3, "3.00 GB"],
  ])("size %s → %s", (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });
});
