import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { assetDetailOf, assetRow } from "../bridge/recordFixtures.ts";
import type { AssetDetail, AssetListItem } from "../bridge/records.ts";
import { MediaStage } from "./MediaStage.tsx";
import { normaliseAsset } from "./stageModel.ts";
import type { StageEdit } from "./stageTypes.ts";

// The stages call the bridge directly; each test answers the commands it needs.
const bridge = vi.hoisted(() => ({
  inspectSqliteDatabase: vi.fn(),
  querySqliteDatabase: vi.fn(),
  readEpubBook: vi.fn(),
  readSpreadsheetData: vi.fn(),
  saveSpreadsheetEdit: vi.fn(),
  patchPptxSlides: vi.fn(),
  extractVideoStripFrames: vi.fn(async () => []),
}));
vi.mock("../bridge/index.ts", () => ({ bridgeApi: bridge }));

const asset = (item: Partial<AssetListItem> & { id: string }, text?: string, detail: Partial<AssetDetail> = {}) =>
  normaliseAsset(assetDetailOf(assetRow({ mime_type: "", ...item }), detail), text);
const handlers = () => ({
  notify: vi.fn((_message: string) => {}),
  saveAssetEdit: vi.fn(async (_edit: StageEdit) => null),
  assetMutated: vi.fn((_detail: AssetDetail | null, _message: string) => {}),
  openExternally: vi.fn(() => {}),
  exportOriginal: vi.fn(() => {}),
});

// The first look waits for the stage's chunk to load.
const LOAD = { timeout: 10_000 };

beforeEach(() => {
  for (const fn of Object.values(bridge)) fn.mockReset();
  bridge.extractVideoStripFrames.mockResolvedValue([]);
});

describe("stage frame", () => {
  it("shows the save bar only once the source is edited, offering V2 for a first version", async () => {
    const h = handlers();
    render(<MediaStage asset={asset({ id: "c1", media_type: "code", file_name: "a.py" }, "print(1)\n")} text={"print(1)\n"} handlers={h} />);
    await screen.findByTestId("code-view", {}, LOAD);
    expect(screen.queryByRole("group", { name: "保存修改" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "在线编辑" }));
    fireEvent.change(screen.getByLabelText("源码"), { target: { value: "print(2)\n" } });
    fireEvent.click(await screen.findByRole("button", { name: "存为 V2" }, LOAD));
    await waitFor(() => expect(h.saveAssetEdit).toHaveBeenCalledWith({ mode: "new_version", textContent: "print(2)\n", editNote: "PY 源码在线修订" }));
  });

  it("shows a failing command's own text in the stage", async () => {
    bridge.inspectSqliteDatabase.mockRejectedValue(new Error("unknown command: cmd_inspect_sqlite_database"));
    render(<MediaStage asset={asset({ id: "d1", media_type: "archive", file_name: "data.DB" })} text="" handlers={handlers()} />);
    expect(await screen.findByText("无法解析该 SQLite 数据库", {}, LOAD)).toBeInTheDocument();
    expect(screen.getByText("unknown command: cmd_inspect_sqlite_database")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "导出原文件" })).toBeInTheDocument();
  });

  it("starts afresh on another version: the video plays the new file", async () => {
    const clip = (id: string) => asset({ id, media_type: "video", file_name: `${id}.webm`, original_url: `http://127.0.0.1:1/v1/media/original/${id}` });
    const { rerender } = render(<MediaStage asset={clip("v1")} text="" handlers={handlers()} />);
    expect((await screen.findByTestId("stage-video", {}, LOAD)).getAttribute("src")).toContain("/v1");
    rerender(<MediaStage asset={clip("v2")} text="" handlers={handlers()} />);
    await waitFor(() => expect(screen.getByTestId("stage-video").getAttribute("src")).toContain("/original/v2"));
  });

  it("starts afresh after an edit in place: the new file plays with its own length", async () => {
    const clip = (version: string, duration: number) =>
      asset({ id: "v1", media_type: "video", file_name: "v1.mp4", duration_ms: duration, original_url: `http://127.0.0.1:1/v1/media/original/v1?v=${version}` });
    const { rerender } = render(<MediaStage asset={clip("aaa", 8000)} text="" handlers={handlers()} />);
    const before = await screen.findByTestId("stage-video", {}, LOAD);
    expect(screen.getAllByText(/00:08/).length).toBeGreaterThan(0);
    rerender(<MediaStage asset={clip("bbb", 2000)} text="" handlers={handlers()} />);
    await waitFor(() => expect(screen.getByTestId("stage-video").getAttribute("src")).toContain("v=bbb"));
    expect(screen.getByTestId("stage-video")).not.toBe(before);  // a new element: the old clip is not kept
    expect(screen.queryAllByText(/00:08/)).toHaveLength(0);
    // A change that leaves the file alone (its tags, say) keeps the stage as it is.
    const now = screen.getByTestId("stage-video");
    rerender(<MediaStage asset={asset({ ...clip("bbb", 2000).item, tags: ["x"] })} text="" handlers={handlers()} />);
    expect(screen.getByTestId("stage-video")).toBe(now);
  });
});

describe("SQLite stage", () => {
  it("says so for a database without user tables and runs no query", async () => {
    bridge.inspectSqliteDatabase.mockResolvedValue({ tables: [], file_size: 4096 });
    render(<MediaStage asset={asset({ id: "d2", media_type: "archive", file_name: "empty.sqlite" })} text="" handlers={handlers()} />);
    expect(await screen.findByText("空数据库（无用户表）", {}, LOAD)).toBeInTheDocument();
    expect(bridge.querySqliteDatabase).not.toHaveBeenCalled();
  });

  it("shows 250 of 300 rows of a custom query with the limit note", async () => {
    bridge.inspectSqliteDatabase.mockResolvedValue({ tables: [{ name: "t", kind: "table", row_count: 300, columns: [{ name: "n", col_type: "INTEGER", pk: true }] }] });
    const rows = Array.from({ length: 300 }, (_, i) => [String(i)]);
    bridge.querySqliteDatabase.mockImplementation(async ({ limit }: { limit: number }) => ({
      columns: ["n"],
      rows: rows.slice(0, limit),
      total_rows: 300,
      truncated: rows.length > limit,
      elapsed_ms: 2,
    }));
    render(<MediaStage asset={asset({ id: "d3", media_type: "archive", file_name: "big.db" })} text="" handlers={handlers()} />);
    expect(await screen.findByText("显示第 1–100 行 / 共 300 行", {}, LOAD)).toBeInTheDocument();
    expect(bridge.querySqliteDatabase).toHaveBeenLastCalledWith({ assetId: "d3", table: "t", sql: null, limit: 100, offset: 0 });
    fireEvent.click(screen.getByRole("button", { name: "SQL 查数台" }));
    fireEvent.change(screen.getByLabelText("SQL"), { target: { value: "  SELECT n FROM t  " } });
    fireEvent.click(screen.getByRole("button", { name: "执行查询" }));
    expect(await screen.findByText("返回 250 行（已达 250 行上限）", {}, LOAD)).toBeInTheDocument();
    expect(bridge.querySqliteDatabase).toHaveBeenLastCalledWith({ assetId: "d3", table: null, sql: "SELECT n FROM t", limit: 250, offset: 0 });
    expect(screen.getByTestId("sqlite-result").querySelectorAll("tbody tr")).toHaveLength(250);
  });
});

describe("document stages", () => {
  it("shows the failure panel of an EPUB that does not parse, still offering export and opening", async () => {
    bridge.readEpubBook.mockRejectedValue(new Error("EPUB 缺少 container.xml"));
    const h = handlers();
    render(<MediaStage asset={asset({ id: "e1", media_type: "document", file_name: "book.epub", mime_type: "application/epub+zip" })} text="" handlers={h} />);
    expect(await screen.findByText("EPUB 电子书解析失败", {}, LOAD)).toBeInTheDocument();
    expect(screen.getByText("EPUB 缺少 container.xml")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "导出原书" }));
    fireEvent.click(screen.getByRole("button", { name: "系统打开" }));
    expect(h.exportOriginal).toHaveBeenCalled();
    expect(h.openExternally).toHaveBeenCalled();
  });

  it("inserts EPUB chapters without their scripts or remote images", async () => {
    bridge.readEpubBook.mockResolvedValue({
      title: "书",
      chapters: [{ title: "一", html_body: '<p>正文</p><script>window.hacked = 1</script><img src="https://t.example/x.png">', plain_text: "正文", word_count: 2 }],
    });
    const { container } = render(<MediaStage asset={asset({ id: "e2", media_type: "document", file_name: "b.epub" })} text="" handlers={handlers()} />);
    expect(await screen.findByText("正文", {}, LOAD)).toBeInTheDocument();
    expect(container.querySelector(".epub-body script")).toBeNull();
    expect(container.querySelector(".epub-body img")?.getAttribute("src")).toBeNull();
  });

  it("saves a calendar edit as iCalendar text with the generated UID", async () => {
    const h = handlers();
    const ics = "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:会\nDTSTART:20261201T093000Z\nEND:VEVENT\nEND:VCALENDAR\n";
    render(<MediaStage asset={asset({ id: "i1", media_type: "document", file_name: "a.ics" })} text={ics} handlers={h} />);
    fireEvent.click(await screen.findByRole("button", { name: "编辑" }, LOAD));
    fireEvent.change(screen.getByLabelText("日程标题 (SUMMARY)"), { target: { value: "评审会" } });
    fireEvent.click(screen.getByRole("button", { name: /覆盖原文件/ }));
    await waitFor(() => expect(h.saveAssetEdit).toHaveBeenCalled());
    const edit = h.saveAssetEdit.mock.calls[0]![0] as { mode: string; textContent: string; editNote: string };
    expect(edit.mode).toBe("overwrite");
    expect(edit.editNote).toBe("ICS 日程文件在线修订");
    expect(edit.textContent).toBe("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:event-1@calendar.local\r\nDTSTART:20261201T093000Z\r\nSUMMARY:评审会\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  });
});

describe("slides and sheets", () => {
  it("sends one slide edit without blank bullet lines", async () => {
    bridge.patchPptxSlides.mockResolvedValue({ item: { id: "p1" } });
    const h = handlers();
    const deck = asset({ id: "p1", media_type: "presentation", file_name: "d.pptx", preview_meta: { slides: [{ index: 3, title: "T", bullets: ["a"], notes: null }] } });
    render(<MediaStage asset={deck} text="" handlers={h} />);
    fireEvent.click(await screen.findByRole("button", { name: "编辑当前页文案" }, LOAD));
    fireEvent.change(screen.getByLabelText("要点正文（每行一条）"), { target: { value: "a\n\n   \nb" } });
    fireEvent.click(screen.getByRole("button", { name: "存为 V2" }));
    await waitFor(() => expect(bridge.patchPptxSlides).toHaveBeenCalled());
    expect(bridge.patchPptxSlides).toHaveBeenCalledWith({
      assetId: "p1",
      mode: "new_version",
      edits: [{ index: 3, title: "T", bullets: ["a", "b"], notes: null }],
      editNote: "无损修订第 3 页 PPTX 文案与备注",
    });
    await waitFor(() => expect(h.assetMutated).toHaveBeenCalledWith({ item: { id: "p1" } }, "已另存修订后 PPTX 为 V2"));
  });

  it("reads the extracted text itself when the workbook reader fails, and saves all sheets", async () => {
    bridge.readSpreadsheetData.mockRejectedValue(new Error("not landed"));
    bridge.saveSpreadsheetEdit.mockResolvedValue({ item: { id: "s1" } });
    const sheet = asset({ id: "s1", media_type: "spreadsheet", file_name: "b.tsv" }, undefined, { extracted_text: "名\t价\n甲\t1,200\n乙\t¥300\n丙\tabc\n" });
    render(<MediaStage asset={sheet} text="" handlers={handlers()} />);
    expect(await screen.findByText("TSV", {}, LOAD)).toBeInTheDocument();
    fireEvent.click(screen.getByText("价"));
    const order = () => [1, 2, 3].map((r) => document.querySelector(`.sheet-row:nth-of-type(${r + 1}) [data-cell$=":1"]`)?.textContent);
    expect(order()).toEqual(["¥300", "1,200", "abc"]);
    fireEvent.doubleClick(document.querySelector('[data-cell="1:0"]')!);
    fireEvent.change(screen.getByLabelText("单元格"), { target: { value: "甲甲" } });
    fireEvent.keyDown(screen.getByLabelText("单元格"), { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: /覆盖原文件/ }));
    await waitFor(() => expect(bridge.saveSpreadsheetEdit).toHaveBeenCalled());
    expect(bridge.saveSpreadsheetEdit.mock.calls[0]![0]).toMatchObject({
      assetId: "s1",
      mode: "overwrite",
      editNote: "原地更新表格（Sheet1）",
      setAsCover: true,
      sheets: [{ name: "Sheet1", rows: [["名", "价"], ["甲甲", "1,200"], ["乙", "¥300"], ["丙", "abc"]] }],
    });
  });
});

describe("spreadsheet grid", () => {
  it("draws only the rows and columns near the view, and follows a scroll down and across", async () => {
    const rows = Array.from({ length: 5000 }, (_, r) => Array.from({ length: 120 }, (_, c) => (r === 0 ? `h${c}` : `${r}.${c}`)));
    bridge.readSpreadsheetData.mockResolvedValue({ format: "xlsx", sheets: [{ name: "Data", rows }] });
    render(<MediaStage asset={asset({ id: "g1", media_type: "spreadsheet", file_name: "big.xlsx" })} text="" handlers={handlers()} />);
    expect((await screen.findByText("1.0", {}, LOAD)).getAttribute("data-cell")).toBe("1:0");
    const drawn = () => [...document.querySelectorAll(".sheet-row")].map((row) => Number(row.getAttribute("data-row")));
    const cols = () => [...document.querySelectorAll(".sheet-row:nth-of-type(2) [data-cell]")].map((cell) => Number(cell.getAttribute("data-cell")!.split(":")[1]));
    expect(drawn().length).toBeLessThan(40);
    expect(cols().length).toBeLessThan(20);
    const scroller = screen.getByTestId("sheet-scroll");
    act(() => {
      scroller.scrollTop = 2000 * 28;
      scroller.scrollLeft = 60 * 120;
      fireEvent.scroll(scroller);
    });
    expect(drawn()).toContain(2000);
    expect(drawn()).not.toContain(1);
    expect(cols()).toContain(60);
    expect(cols()).not.toContain(0);
    // The header row keeps the columns in view, and a cell far down opens for editing.
    expect(document.querySelector('[data-cell="0:60"]')?.textContent).toBe("h60");
    fireEvent.doubleClick(document.querySelector('[data-cell="2001:61"]')!);
    expect(screen.getByLabelText("单元格")).toHaveValue("2001.61");
  });
});

describe("spreadsheet shown in part", () => {
  it("says the grid holds only part of the table and offers only a new version", async () => {
    bridge.readSpreadsheetData.mockResolvedValue({ format: "csv", truncated: true, sheets: [{ name: "Sheet1", rows: [["a"], ["1"]] }] });
    bridge.saveSpreadsheetEdit.mockResolvedValue({ item: { id: "t2" } });
    render(<MediaStage asset={asset({ id: "t1", media_type: "spreadsheet", file_name: "big.csv" })} text="" handlers={handlers()} />);
    expect(await screen.findByRole("note", {}, LOAD)).toHaveTextContent("仅显示表格的一部分");
    fireEvent.doubleClick(document.querySelector('[data-cell="1:0"]')!);
    fireEvent.change(screen.getByLabelText("单元格"), { target: { value: "2" } });
    fireEvent.keyDown(screen.getByLabelText("单元格"), { key: "Enter" });
    const overwrite = screen.getByRole("button", { name: /覆盖原文件/ });
    expect(overwrite).toBeDisabled();
    expect(overwrite.title).toContain("可另存为新版本");
    fireEvent.click(screen.getByRole("button", { name: "存为 V2" }));
    await waitFor(() => expect(bridge.saveSpreadsheetEdit).toHaveBeenCalled());
    expect(bridge.saveSpreadsheetEdit.mock.calls[0]![0]).toMatchObject({ assetId: "t1", mode: "new_version" });
  });
});

describe("code stage", () => {
  it("shows no Lottie panel for a JSON without layers", async () => {
    render(<MediaStage asset={asset({ id: "j1", media_type: "code", file_name: "a.json" })} text='{"v":"5"}' handlers={handlers()} />);
    await screen.findByTestId("code-view", {}, LOAD);
    expect(screen.queryByTestId("lottie-panel")).toBeNull();
  });

  it("edits a FreeMind file in the outline tree and saves it as FreeMind", async () => {
    const h = handlers();
    const mm = '<map version="1.0.1">\n  <node TEXT="根"/>\n</map>\n';
    render(<MediaStage asset={asset({ id: "m1", media_type: "diagram", file_name: "a.mm" })} text={mm} handlers={h} />);
    fireEvent.change(await screen.findByLabelText("节点", {}, LOAD), { target: { value: "新根" } });
    // The save bar shows once the edit has reached the stage's state.
    const save = await screen.findByRole("button", { name: "存为 V2" }, LOAD);
    await act(async () => fireEvent.click(save));
    await waitFor(() => expect(h.saveAssetEdit).toHaveBeenCalled());
    expect((h.saveAssetEdit.mock.calls[0]![0] as { textContent: string }).textContent).toBe('<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.0.1">\n  <node TEXT="新根"/>\n</map>\n');
  });
});
