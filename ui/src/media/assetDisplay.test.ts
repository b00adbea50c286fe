import { describe, expect, it } from "vitest";
import { drawablePicture } from "./assetDisplay.ts";

describe("drawablePicture", () => {
  const original = "http://127.0.0.1:47831/v1/media/original/ast_1?k=x&v=y";
  const thumb = "http://127.0.0.1:47831/v1/media/thumb/ast_1?k=x&v=y";
  it.each([
    ["a real thumbnail of any kind", { thumb_url: thumb, media_type: "text" }, thumb],
    ["an image's original", { thumb_url: original, media_type: "image" }, original],
    ["an SVG's original", { thumb_url: original, media_type: "svg" }, original],
    ["a text's original", { thumb_url: original, media_type: "text" }, ""],
    ["an archive's original", { thumb_url: original, media_type: "archive" }, ""],
    ["a video file", { thumb_url: "http://h/v/clip.mp4?k=1", media_type: "video" }, ""],
    ["no address", { media_type: "image" }, ""],
  ])("%s", (_what, item, want) => {
    expect(drawablePicture(item)).toBe(want);
  });
});
