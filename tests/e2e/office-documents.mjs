// Office documents in headless Chromium, against the real studio.
//
//   node tests/e2e/office-documents.mjs <brevonix> <home> <vault> <workbook id> <deck id> <document id>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault`; the vault holds the workbook
// budget.xlsx (sheets Plan and Notes), the two-slide deck pitch.pptx and the document report.docx
// titled Q3 Report with the pictures image2.png, image1.png and image10.png.
//
// Checks that:
// - the workbook reads into the grid as its two sheets, and a save of edited cells as a new
//   version writes a workbook whose grid reads back as sent, under the workbook in its lineage;
// - an overwrite of the workbook replaces the stored file, and undo brings the old one back;
// - a slide edit stores a new deck whose slide 2 (and only slide 2) carries the new texts;
// - the document's pictures become three image children titled "Q3 Report · 插图 #01" to "#03",
//   and a second run makes nothing new;
// - a malformed cell and an unknown asset reach the page as the calls' errors.
// Exits non-zero on any failure.

import { existsSync, readFileSync } from "node:fs";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function run() {
  const [program, home, vault, bookId, deckId, documentId] = process.argv.slice(2);
  expect(program && home && vault && bookId && deckId && documentId, "usage: office-documents.mjs <brevonix> <home> <vault> <book> <deck> <document>");

  await withStudioPage(program, home, async ({ invoke, errorOf }) => {
    const edgeInto = (detail) => detail.lineage_edges.find((e) => e.child_asset_id === detail.item.id);

    // The workbook as the grid shows it.
    const grid = await invoke("cmd_read_spreadsheet_data", { assetId: bookId });
    expect(grid.format === "xlsx" && grid.file_name === "budget.xlsx", `the grid: ${JSON.stringify(grid)}`);
    expect(
      same(grid.sheets, [
        { name: "Plan", rows: [["Channel", "Spend"], ["Video", "120"]] },
        { name: "Notes", rows: [["draft"]] },
      ]),
      `the sheets: ${JSON.stringify(grid.sheets)}`,
    );

    // Edited cells saved as a new version.
    const edited = [
      { name: "Plan", rows: [["Channel", "Spend"], ["Video", "150"], ["Radio", "a, \"b\" & <c>"]] },
      { name: "Notes", rows: [["final"]] },
    ];
    const version = await invoke("cmd_save_spreadsheet_edit", {
      request: { asset_id: bookId, mode: "new_version", sheets: edited, edit_note: null, set_as_cover: null },
    });
    expect(version.item.id !== bookId && version.item.root_asset_id === bookId, `the version: ${JSON.stringify(version.item)}`);
    expect(edgeInto(version)?.edge_type === "local_edit", `its edge: ${JSON.stringify(edgeInto(version))}`);
    expect(version.item.user_prompt === "表格单元格在线修订", `its prompt: ${version.item.user_prompt}`);
    expect(existsSync(version.file_abs_path) && version.file_abs_path.startsWith(vault), `its file ${version.file_abs_path}`);
    expect(readFileSync(version.file_abs_path).subarray(0, 2).toString() === "PK", "the version is no workbook");
    const reread = await invoke("cmd_read_spreadsheet_data", { assetId: version.item.id });
    expect(same(reread.sheets, edited), `the version reads back as ${JSON.stringify(reread.sheets)}`);

    // An overwrite in place, undone.
    const before = readFileSync(version.file_abs_path);
    const overwritten = await invoke("cmd_save_spreadsheet_edit", {
      request: { asset_id: version.item.id, mode: "OverWrite", sheets: [{ name: "Plan", rows: [["only"]] }] },
    });
    expect(overwritten.item.id === version.item.id, `the overwrite answered ${overwritten.item.id}`);
    const inPlace = await invoke("cmd_read_spreadsheet_data", { assetId: version.item.id });
    expect(same(inPlace.sheets, [{ name: "Plan", rows: [["only"]] }]), `after the overwrite: ${JSON.stringify(inPlace.sheets)}`);
    const undone = await invoke("cmd_undo", {});
    expect(undone[1] === "原地覆盖表格单元格", `undo answered ${JSON.stringify(undone)}`);
    expect(Buffer.compare(readFileSync(version.file_abs_path), before) === 0, "undo did not restore the workbook");

    const number = await errorOf("cmd_save_spreadsheet_edit", {
      request: { asset_id: bookId, mode: "new_version", sheets: [{ name: "S", rows: [[1]] }] },
    });
    expect(number.includes("sheets[0].rows[0][0]"), `a number cell answered ${number}`);
    const unknown = await errorOf("cmd_read_spreadsheet_data", { assetId: "ast_missing" });
    expect(unknown.includes("表格资产不存在: ast_missing"), `an unknown asset answered ${unknown}`);

    // Slide texts.
    const deck = await invoke("cmd_patch_pptx_slides", {
      request: {
        asset_id: deckId,
        mode: "new_version",
        edits: [{ index: 2, title: "Market window", bullets: ["Growth 38%", "Two new channels", "Launch in May"] }],
      },
    });
    expect(deck.item.root_asset_id === deckId && deck.item.user_prompt === "PPTX 页内文案修订", `the deck version: ${JSON.stringify(deck.item)}`);
    const slides = deck.preview_meta?.slides ?? [];
    expect(
      same(slides.map((s) => [s.index, s.title, s.bullets]), [
        [1, "Old title", ["a", "b"]],
        [2, "Market window", ["Growth 38%", "Two new channels", "Launch in May"]],
      ]),
      `the deck's slides: ${JSON.stringify(slides)}`,
    );

    // The document's pictures.
    const items = await invoke("cmd_extract_docx_images", { assetId: documentId });
    expect(
      same(items.map((i) => i.title), ["Q3 Report · 插图 #01", "Q3 Report · 插图 #02", "Q3 Report · 插图 #03"]),
      `the pictures: ${JSON.stringify(items.map((i) => i.title))}`,
    );
    expect(same(items.map((i) => i.file_name), ["image1.png", "image10.png", "image2.png"]), "the pictures' order");
    for (const item of items) {
      const detail = await invoke("cmd_get_asset_detail", { assetId: item.id });
      expect(edgeInto(detail)?.edge_type === "cross_modal_derive" && detail.item.root_asset_id === documentId, `edge of ${item.id}`);
      expect(detail.item.tags.includes("DOCX 拆图"), `tags ${JSON.stringify(detail.item.tags)}`);
      expect(existsSync(detail.file_abs_path), `missing ${detail.file_abs_path}`);
    }
    const again = await invoke("cmd_extract_docx_images", { assetId: documentId });
    expect(same(again.map((i) => i.id), items.map((i) => i.id)), "a second run listed other assets");
  });
  console.log("office e2e: workbook read, saved as a version and overwritten with undo; slides patched; 3 document pictures extracted");
}

runWithDeadline("office-documents", OVERALL_TIMEOUT_MS, run);
