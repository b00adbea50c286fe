// E-books, archives and SQLite files in headless Chromium, against the real studio.
//
//   node tests/e2e/books-archives.mjs <brevonix> <home> <vault> <epub id> <zip id> <sqlite id>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault`; the vault holds the book
// voyage.epub (Voyage by Mara, chapters Departure and Arrival), the archive kit.zip
// (readme.md, src/app.py, a folder assets/) and the database shop.db (table items, 3 rows),
// each tagged 资料.
//
// Checks that:
// - the book comes back whole: metadata, two chapters with safe HTML (no script, the web
//   link opening apart without a referrer) and their words;
// - an archive entry previews as text, a path leaving the archive is refused, and two
//   entries become child assets of the archive tagged 解包入库;
// - the database's tables and rows read back, a writing statement is refused, and the
//   stored file stays byte for byte as it was.
// Exits non-zero on any failure.

import { readFileSync } from "node:fs";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home, vault, epubId, zipId, sqliteId] = process.argv.slice(2);
  expect(program && home && vault && epubId && zipId && sqliteId, "usage: books-archives.mjs <brevonix> <home> <vault> <epub> <zip> <sqlite>");

  await withStudioPage(program, home, async ({ page, invoke, errorOf }) => {
    // The gallery's first pictures load before anything changes the vault.
    await page.waitForLoadState("networkidle");
    const book = await invoke("cmd_read_epub_book", { assetId: epubId });
    expect(book.title === "Voyage" && book.author === "Mara" && book.file_name === "voyage.epub", `the book: ${book.title} / ${book.author}`);
    expect(book.chapters.length === 2, `chapters: ${book.chapters.length}`);
    const [one, two] = book.chapters;
    expect(one.title === "Departure" && one.id === "ch_1" && two.index === 2, `titles: ${one.title}, ${two.title}`);
    expect(!one.html_body.includes("script") && one.plain_text.includes("The ship left at dawn."), `chapter one: ${one.html_body}`);
    expect(two.html_body.includes('<a href="https://example.com" target="_blank" rel="noopener noreferrer">ahead</a>'), `chapter two: ${two.html_body}`);
    expect(book.total_words === one.word_count + two.word_count && book.total_words > 0, `words: ${book.total_words}`);

    const preview = await invoke("cmd_preview_archive_entry", { assetId: zipId, entryPath: "src/app.py" });
    expect(preview.text_content === "print('kit')\n" && preview.truncated === false && preview.data_base64 === null, `preview: ${JSON.stringify(preview)}`);
    const escape = await errorOf("cmd_preview_archive_entry", { assetId: zipId, entryPath: "../../etc/passwd" });
    expect(escape.endsWith("非法的压缩包内部路径（已拦截路径穿越）"), `an escaping path answered ${escape}`);
    const folder = await errorOf("cmd_preview_archive_entry", { assetId: zipId, entryPath: "assets/" });
    expect(folder.endsWith("所选条目为文件夹，无法直接预览文件内容"), `a folder answered ${folder}`);

    const children = await invoke("cmd_extract_archive_entries", { request: { asset_id: zipId, entry_paths: ["readme.md", "src/app.py", "assets/"] } });
    expect(children.length === 2, `extracted: ${children.length}`);
    expect(children.map((c) => c.title).join(",") === "readme.md,app.py", `children: ${children.map((c) => c.title)}`);
    expect(children.every((c) => c.root_asset_id === zipId), `roots: ${children.map((c) => c.root_asset_id)}`);
    const detail = await invoke("cmd_get_asset_detail", { assetId: children[0].id });
    expect(detail.item.tags.includes("解包入库") && detail.item.tags.includes("资料"), `child tags: ${JSON.stringify(detail.item.tags)}`);

    await page.waitForLoadState("networkidle");

    const dbPath = (await invoke("cmd_get_asset_detail", { assetId: sqliteId })).file_abs_path;
    const before = readFileSync(dbPath);
    const inspected = await invoke("cmd_inspect_sqlite_database", { assetId: sqliteId });
    expect(inspected.total_tables === 1 && inspected.tables[0].name === "items" && inspected.tables[0].row_count === 3, `inspect: ${JSON.stringify(inspected.tables)}`);
    expect(inspected.tables[0].columns.map((c) => c.name).join(",") === "id,name", `columns: ${JSON.stringify(inspected.tables[0].columns)}`);
    const firstPage = await invoke("cmd_query_sqlite_database", { assetId: sqliteId, table: "items", sql: null, limit: 2, offset: 0 });
    expect(firstPage.rows.length === 2 && firstPage.truncated === true && firstPage.total_rows === 3, `page: ${JSON.stringify(firstPage)}`);
    const query = await invoke("cmd_query_sqlite_database", { assetId: sqliteId, table: null, sql: "SELECT name FROM items ORDER BY name", limit: null, offset: null });
    expect(query.rows.map((r) => r[0]).join(",") === "chair,desk,lamp", `query: ${JSON.stringify(query.rows)}`);
    const refused = await errorOf("cmd_query_sqlite_database", { assetId: sqliteId, table: null, sql: "DELETE FROM items", limit: null, offset: null });
    expect(refused.includes("DELETE"), `a DELETE answered ${refused}`);
    expect(readFileSync(dbPath).equals(before), "the database file changed");
  });
  console.log("books and archives e2e: a book, an entry preview, 2 extracted entries and a database read through the bridge");
}

runWithDeadline("books and archives", OVERALL_TIMEOUT_MS, run);
