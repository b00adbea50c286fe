// The workbench image operations in headless Chromium, against the real studio.
//
//   node tests/e2e/workbench.mjs <brevonix> <home> <first> <second>
//
// `home` is a private BREVONIX_HOME whose current vault holds the pictures `first` and `second`.
// Calls through the interface's bridge, once each:
// - colour grading, whose new version's thumbnail link draws in the page;
// - reframe and pad to 16:9 with an outpaint mask;
// - a reference sheet of both pictures at the default width;
// - a mask drawn on a canvas in the page, saved with its composite as a new version;
// - the subject cut-out, which this system reports as unavailable.
// Exits non-zero on any failure.

import { existsSync } from "node:fs";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home, first, second] = process.argv.slice(2);
  expect(program && home && first && second, "usage: workbench.mjs <brevonix> <home> <first> <second>");

  await withStudioPage(program, home, async ({ page, invoke, errorOf: failure }) => {
    const graded = await invoke("cmd_grade_image_adjustments", { req: { asset_id: first, warmth: 0.4, sharpen: 0.5 } });
    expect(graded.item?.title?.endsWith(" · 色彩微调"), `graded: ${JSON.stringify(graded.item)}`);
    const drawn = await page.evaluate(async (src) => {
      const image = new Image();
      image.src = src;
      await image.decode().catch(() => {});
      return [image.naturalWidth, image.naturalHeight];
    }, graded.item.thumb_url);
    expect(drawn[0] > 0 && drawn[1] > 0, `the graded version's thumbnail ${graded.item.thumb_url} drew as ${drawn.join("x")}`);

    const reframed = await invoke("cmd_reframe_and_pad_asset", {
      req: { asset_id: first, target_ratio: "16:9", padding_pct: 0.06, bg_hex: "#F5F1E8", generate_outpaint_mask: true },
    });
    const { width, height } = reframed.derived_asset?.item ?? {};
    expect(Math.abs(width / height - 16 / 9) < 0.01, `reframed to ${width}x${height}`);
    expect(reframed.outpaint_mask_path?.endsWith("/working/outpaint_mask.png") && existsSync(reframed.outpaint_mask_path),
      `outpaint mask at ${reframed.outpaint_mask_path}`);

    const sheet = await invoke("cmd_compose_reference_sheet", {
      req: { asset_ids: [first, second], layout: "grid", include_labels: true, title: "@1..@2 参考拼板" },
    });
    expect(sheet.item?.width === 2048 && sheet.item?.height === 1040, `sheet ${sheet.item?.width}x${sheet.item?.height}`);
    expect(sheet.item.title === "@1..@2 参考拼板", `sheet title ${sheet.item.title}`);
    // The sheet's own two tags; the vault's automation may add its built-in shape tags beside them.
    expect(["参考拼板", "工作台组合"].every((t) => sheet.item.tags?.includes(t)), `sheet tags ${sheet.item.tags}`);

    // A mask painted on a canvas, as the workbench's brush would leave it.
    const maskUrl = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = 64;
      canvas.height = 40;
      const g = canvas.getContext("2d");
      g.fillStyle = "#000";
      g.fillRect(0, 0, 64, 40);
      g.fillStyle = "#fff";
      g.fillRect(10, 10, 20, 12);
      return canvas.toDataURL("image/png");
    });
    const saved = await invoke("cmd_save_inpaint_mask_composite", {
      req: { asset_id: second, mask_png_base64: maskUrl, composite_png_base64: maskUrl, note: "widen the sky",
             save_composite_as_version: true },
    });
    expect(/\/working\/inpaint_mask_msk_[0-9A-Z]{26}\.png$/.test(saved.mask_abs_path) && existsSync(saved.mask_abs_path),
      `mask saved at ${saved.mask_abs_path}`);
    expect(saved.derived_composite_asset?.item?.user_prompt === "widen the sky",
      `composite: ${JSON.stringify(saved.derived_composite_asset?.item)}`);
    const refused = await failure("cmd_save_inpaint_mask_composite", { req: { asset_id: second, mask_png_base64: "aGVsbG8=" } });
    expect(refused.endsWith("蒙版不是有效的 PNG 图像"), `a mask that is no PNG gave ${refused}`);

    const cutout = await failure("cmd_workbench_cutout_subject", { req: { asset_id: first, bg_hex: "#FFFFFF" } });
    expect(cutout.includes("本系统没有端侧主体抠图功能"), `the cut-out gave ${cutout}`);

    console.log(`workbench e2e: graded ${graded.item.id}, reframed to ${width}x${height}, sheet ${sheet.item.id}, ` +
      `mask ${saved.mask_abs_path}; cut-out refused: ${cutout}`);
  });
}

runWithDeadline("workbench e2e", OVERALL_TIMEOUT_MS, run);
