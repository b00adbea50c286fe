// Asset edits in headless Chromium, against the real studio.
//
//   node tests/e2e/asset-edits.mjs <brevonix> <home> <vault> <tiff>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault` (generated pictures); `tiff`
// is a small TIFF picture. Checks, through the page's command bridge and the inspector, that:
// - a free save in capitals overwrites the stored text, undo and redo through the catalogue's
//   commands give the stored file back byte for byte, and " overwrite" stores a version;
// - the image quick edit crops a picture into a new version named after its size, and the
//   inspector's quick edit ("+90°", then "存为新版本 V+1") stores a rotated version;
// - a TIFF saved as a version becomes a PNG through the professional-image command, once.
// Exits non-zero on any failure.

import { readFileSync } from "node:fs";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 180_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home, vault, tiff] = process.argv.slice(2);
  expect(program && home && vault && tiff, "usage: asset-edits.mjs <brevonix> <home> <vault> <tiff>");

  await withStudioPage(program, home, async ({ page, invoke, errorOf }) => {
    const eventually = async (check, message) => {
      const deadline = Date.now() + 20_000;
      for (;;) {
        const value = await check();
        if (value) return value;
        expect(Date.now() < deadline, message);
        await new Promise((resolve) => setTimeout(resolve, 150));
      }
    };

    // Free save over a text, undone and redone.
    const made = await invoke("cmd_ingest_text_artifact", { request: { content: "first draft\n", media_type: "code" } });
    const textId = made.asset_id;
    const overwritten = await invoke("cmd_save_asset_edit", {
      request: { asset_id: textId, mode: "OVERWRITE", text_content: "second draft\n", edit_note: " tidy " },
    });
    expect(overwritten.item.id === textId, `the overwrite answered ${overwritten.item.id}`);
    const stored = overwritten.file_abs_path;
    expect(readFileSync(stored, "utf8") === "second draft\n", "the overwrite did not reach the stored file");
    const undone = await invoke("cmd_undo", {});
    expect(undone[1] === "原地覆盖文件（tidy）", `undo label ${JSON.stringify(undone[1])}`);
    expect(readFileSync(stored, "utf8") === "first draft\n", "undo did not restore the first text");
    await invoke("cmd_redo", {});
    expect(readFileSync(stored, "utf8") === "second draft\n", "redo did not restore the second text");
    const version = await invoke("cmd_save_asset_edit", {
      request: { asset_id: textId, mode: " overwrite", text_content: "third draft\n" },
    });
    expect(version.item.id !== textId && version.item.root_asset_id === textId, "a spaced mode did not make a version");
    const empty = await errorOf("cmd_save_asset_edit", { request: { asset_id: textId, mode: "overwrite", text_content: "" } });
    expect(empty.includes("保存内容不能为空"), `an empty save answered ${empty}`);

    // Quick edit through the bridge: a crop of the first picture.
    const cards = page.locator(".gallery [data-asset-id]");
    await cards.first().waitFor();
    const pictureId = await cards.first().getAttribute("data-asset-id");
    const picture = await invoke("cmd_get_asset_detail", { assetId: pictureId });
    const cropped = await invoke("cmd_quick_edit_image", {
      request: { asset_id: pictureId, mode: "new_version", format: "webp", crop_x: 0, crop_y: 0, crop_w: 0.5, crop_h: 0.5 },
    });
    const [w, h] = [Math.round(picture.item.width * 0.5), Math.round(picture.item.height * 0.5)];
    expect(cropped.file_name === `picture_${w}x${h}.webp`, `cropped file ${cropped.file_name}`);
    expect(cropped.item.title.includes(`裁剪 ${w}×${h}`), `cropped title ${cropped.item.title}`);
    const gif = await errorOf("cmd_quick_edit_image", { request: { asset_id: pictureId, format: "gif" } });
    expect(gif.includes("暂不支持的目标图像格式: gif"), `gif answered ${gif}`);

    // The inspector's quick edit on the selected picture.
    await page.locator(`.gallery [data-asset-id="${pictureId}"]`).click();
    const inspector = page.getByRole("complementary", { name: "检视器" });
    // The picture's own preview finishes loading before the edit moves the selection on.
    await page.waitForLoadState("networkidle");
    await inspector.getByRole("button", { name: "+90°" }).click();
    await inspector.getByRole("button", { name: "存为新版本 V+1" }).click();
    await eventually(async () => {
      const detail = await invoke("cmd_get_asset_detail", { assetId: pictureId });
      return detail.lineage_nodes.some((n) => n.id !== pictureId && (n.title ?? "").includes("旋转 90°"));
    }, "the inspector's quick edit stored no rotated version");
    await page.waitForLoadState("networkidle");

    // A TIFF stored as a version of the picture, then its PNG rendering, once.
    const tiffVersion = await invoke("cmd_save_asset_edit", {
      request: {
        asset_id: pictureId, mode: "new_version", bytes_base64: readFileSync(tiff).toString("base64"),
        file_name: "shot.tif", mime_type: "image/tiff", media_type: "image",
      },
    });
    expect(tiffVersion.file_name === "shot.tif", `tiff version ${tiffVersion.file_name}`);
    const png = await invoke("cmd_derive_pro_image_png", { assetId: tiffVersion.item.id });
    expect(png.file_name === "shot-preview.png" && png.item.title === `${tiffVersion.item.title} · 高清 PNG`, `png ${png.file_name} ${png.item.title}`);
    expect(png.item.tags.filter((t) => t === "高清PNG派生").length === 1, `png tags ${png.item.tags}`);
    const again = await invoke("cmd_derive_pro_image_png", { assetId: tiffVersion.item.id });
    expect(again.item.id === png.item.id, "the second rendering made another asset");
    void vault;
  });
  console.log("asset edits e2e: free save, undo and redo, quick edits and the professional PNG checked");
}

runWithDeadline("asset-edits", OVERALL_TIMEOUT_MS, run);
