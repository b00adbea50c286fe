import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../App.tsx";
import { openFileDialog } from "../bridge/dialogs.ts";
import { emitLocalEvent } from "../bridge/events.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import { webMockApi as demoMethods } from "../bridge/webMockBridge.ts";
import { FILE_DRAG_EVENTS, MENU_ACTION_EVENT, VAULT_EVENTS } from "../events/eventNames.ts";
import { ASSET_DRAG_TYPE } from "./importRules.ts";

vi.mock("../bridge/dialogs.ts", async (original) => ({
  ...(await original<typeof import("../bridge/dialogs.ts")>()),
  openFileDialog: vi.fn(),
}));

const webMockApi = demoMethods as unknown as NativeApi;

// The main window as the user meets it: the demonstration bridge answers every command.
// jsdom's window is 1024 pixels wide: x = 900 lies in the right half, x = 100 in the left.
const RIGHT = 900;
const LEFT = 100;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.mocked(openFileDialog).mockReset();
  // A returning user: the welcome tour was seen.
  localStorage.setItem("brevonix:onboarded", "true");
});

afterEach(() => {
  vi.useRealTimers();
});

async function openWorkbench({ empty = false } = {}) {
  if (empty) {
    vi.spyOn(webMockApi, "listAssetsPage").mockResolvedValue({ items: [], total_matched: 0, has_more: false });
  }
  render(<App />);
  await screen.findByRole("searchbox");
  if (!empty) {
    // The first listed asset is selected and its detail read.
    await waitFor(() => expect(document.querySelector(".gallery [data-selected='true']")).not.toBeNull());
    await waitFor(() => expect(document.querySelector(".inspector")?.textContent ?? "").not.toBe(""));
  } else {
    await screen.findByText("开始收集你的全模态 AI 作品");
  }
  // The subscriptions to the shell's events are made after the first render.
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

const selectedId = () => document.querySelector<HTMLElement>(".gallery [data-selected='true']")?.dataset.assetId ?? null;

function dispatchOn(target: EventTarget, type: string, props: Record<string, unknown>) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  for (const [key, value] of Object.entries(props)) Object.defineProperty(event, key, { value });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

const fileDrag = (type: string, types: string[], clientX: number, files: File[] = []) =>
  dispatchOn(document.body, type, { clientX, dataTransfer: { types, files, dropEffect: "none" } });

function paste(target: EventTarget, { text = "", items = [] as Array<{ type: string; getAsFile(): File | null }> } = {}) {
  return dispatchOn(target, "paste", { clipboardData: { items, getData: (kind: string) => (kind === "text/plain" ? text : "") } });
}

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
const overlay = () => screen.queryByTestId("drop-overlay");

describe("the import dialog", () => {
  const DIALOG_EXTENSIONS =
    "png jpg jpeg webp gif avif psd psb ai eps indd sketch afdesign afphoto tiff tif heic heif bmp ico icns tga dng cr2 nef arw raf orf " +
    "mp4 webm mov m4v pptx ppt key pdf md markdown docx doc txt csv xlsx epub svg html htm ts tsx js jsx py json css sql yaml yml mmd " +
    "mp3 wav m4a ogg flac glb gltf obj stl srt vtt zip";

  it("opens from the menu with its one filter, and imports a single chosen path as a list", async () => {
    await openWorkbench();
    const importLocal = vi.spyOn(webMockApi, "importLocalFiles");
    vi.mocked(openFileDialog).mockResolvedValueOnce("/home/me/海报.png");
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: "menu:file:import_files" }));
    expect(await screen.findByText("成功导入 1 项本地 AI 资产")).toBeInTheDocument();
    expect(openFileDialog).toHaveBeenCalledWith({
      multiple: true,
      title: "导入本地全模态 AI 文件（图/视频/PPT/PDF/DOCX/MD/SVG/HTML/代码/音频）",
      filters: [{ name: "全模态 AI 与设计资产", extensions: DIALOG_EXTENSIONS.split(" ") }],
    });
    expect(importLocal).toHaveBeenCalledWith({ paths: ["/home/me/海报.png"], projectId: null, categoryId: null, parentAssetId: null, importId: expect.stringMatching(/^imp-\d+-[a-z0-9]{8}$/) });
  });

  it("does nothing when cancelled, opens from the empty gallery's card, and reports a missing dialog", async () => {
    await openWorkbench({ empty: true });
    const importLocal = vi.spyOn(webMockApi, "importLocalFiles");
    vi.mocked(openFileDialog).mockResolvedValueOnce(null).mockResolvedValueOnce([]);
    fireEvent.click(screen.getByRole("button", { name: /拖入本地文件或按 Ctrl\+V/ }));
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: "menu:file:import_files" }));
    await waitFor(() => expect(openFileDialog).toHaveBeenCalledTimes(2));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(importLocal).not.toHaveBeenCalled();
    // A dialog that cannot open says so.
    vi.mocked(openFileDialog).mockRejectedValueOnce(new Error("文件选择器尚未就绪"));
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: "menu:file:import_files" }));
    expect(await screen.findAllByText(/^打开文件对话框失败：.*文件选择器尚未就绪/)).not.toHaveLength(0);
    expect(importLocal).not.toHaveBeenCalled();
  });
});

describe("drops reported by the desktop shell", () => {
  it("makes the dropped files versions of the open asset in the right half", async () => {
    await openWorkbench();
    const parent = selectedId();
    const importLocal = vi.spyOn(webMockApi, "importLocalFiles").mockResolvedValue(3);
    act(() => emitLocalEvent(FILE_DRAG_EVENTS.enter, { position: { x: RIGHT, y: 200 } }));
    expect(overlay()).toHaveAttribute("data-zone", "derive");
    expect(within(overlay()!).getByText("关联为当前作品衍生版 (V+1)")).toBeInTheDocument();
    // A move without a position keeps the derive zone.
    act(() => emitLocalEvent(FILE_DRAG_EVENTS.over, {}));
    expect(overlay()).toHaveAttribute("data-zone", "derive");
    act(() => emitLocalEvent(FILE_DRAG_EVENTS.drop, { paths: ["/a.png", "/b.mp4", "/c.zip"], position: { x: RIGHT, y: 200 } }));
    expect(overlay()).toBeNull();
    expect(await screen.findByText("已拖入并挂载 3 个衍生版本 (V+1)")).toBeInTheDocument();
    expect(importLocal).toHaveBeenCalledWith({ paths: ["/a.png", "/b.mp4", "/c.zip"], projectId: null, categoryId: null, parentAssetId: parent, importId: expect.stringMatching(/^imp-/) });
  });

  it("imports plainly on the left half, and in the right half when no asset is open", async () => {
    await openWorkbench({ empty: true });
    const importLocal = vi.spyOn(webMockApi, "importLocalFiles").mockResolvedValue(2);
    act(() => emitLocalEvent(FILE_DRAG_EVENTS.over, { position: { x: RIGHT, y: 10 } }));
    expect(overlay()).toHaveAttribute("data-zone", "vault");
    expect(screen.queryByText("关联为当前作品衍生版 (V+1)")).toBeNull();
    act(() => emitLocalEvent(FILE_DRAG_EVENTS.drop, { paths: ["/x.png", "/y.png"], position: { x: RIGHT, y: 10 } }));
    expect(await screen.findByText("已拖入归档 2 项本地全模态作品")).toBeInTheDocument();
    expect(importLocal).toHaveBeenLastCalledWith(expect.objectContaining({ parentAssetId: null }));
    act(() => emitLocalEvent(FILE_DRAG_EVENTS.drop, { paths: [], position: { x: LEFT, y: 10 } }));
    expect(importLocal).toHaveBeenCalledTimes(1);
  });

  it("reports a failed import", async () => {
    await openWorkbench();
    vi.spyOn(webMockApi, "importLocalFiles").mockRejectedValue(new Error("Vault not configured"));
    act(() => emitLocalEvent(FILE_DRAG_EVENTS.drop, { paths: ["/a.png"], position: { x: LEFT, y: 0 } }));
    // A failure shows in the status line and its error card.
    expect(await screen.findAllByText("导入失败：Vault not configured")).toHaveLength(2);
  });
});

describe("drops delivered to the page", () => {
  it("stores Markdown as a document artifact and a PNG as an image, skips a video, and counts 2", async () => {
    await openWorkbench();
    const text = vi.spyOn(webMockApi, "ingestTextArtifact");
    const image = vi.spyOn(webMockApi, "ingestClipboardImage");
    const merge = vi.spyOn(webMockApi, "mergeAssetsIntoLineage");
    const files = [
      new File(["# 发布计划\n\n- [ ] 定稿"], "release-plan.md", { type: "text/markdown" }),
      new File([PNG], "shot.png", { type: "image/png" }),
      new File(["...."], "clip.mp4", { type: "video/mp4" }),
    ];
    fileDrag("dragenter", ["Files"], LEFT);
    expect(overlay()).not.toBeNull();
    fileDrag("drop", ["Files"], LEFT, files);
    expect(overlay()).toBeNull();
    expect(await screen.findByText("已拖入归档 2 项本地作品（跳过 1 项）")).toBeInTheDocument();
    expect(text).toHaveBeenCalledWith(
      expect.objectContaining({
        title: "release-plan",
        media_type: "document",
        file_name: "release-plan.md",
        mime_type: "text/markdown",
        parent_asset_id: null,
      }),
    );
    expect(image).toHaveBeenCalledWith(expect.objectContaining({ imageBase64: expect.stringMatching(/^data:image\/png;base64,/) }));
    expect(merge).not.toHaveBeenCalled();
    // The last stored asset is selected.
    await waitFor(() => expect(selectedId()).toMatch(/^ast_clip/));
  });

  it("merges images dropped in the right half into the open asset's lineage", async () => {
    await openWorkbench();
    const parent = selectedId();
    const merge = vi.spyOn(webMockApi, "mergeAssetsIntoLineage");
    fileDrag("drop", ["Files"], RIGHT, [new File([PNG], "a.png", { type: "image/png" }), new File([PNG], "b.png", { type: "" })]);
    expect(await screen.findByText("已拖入并关联 2 个衍生版本 (V+1)")).toBeInTheDocument();
    expect(merge).toHaveBeenCalledTimes(2);
    expect(merge.mock.calls.every(([ids, target]) => ids.length === 1 && target === parent)).toBe(true);
  });

  it("does not read binary documents as text without a path to import them by", async () => {
    await openWorkbench();
    const text = vi.spyOn(webMockApi, "ingestTextArtifact");
    const importLocal = vi.spyOn(webMockApi, "importLocalFiles");
    const withPath = Object.assign(new File(["%PDF-1.7"], "deck.pdf", { type: "application/pdf" }), { path: "/docs/deck.pdf" });
    fileDrag("drop", ["Files"], LEFT, [new File(["PK\u0003\u0004"], "brief.docx", { type: "" })]);
    expect(await screen.findByText(/^未归档拖入的 1 个文件/)).toBeInTheDocument();
    fileDrag("drop", ["Files"], LEFT, [withPath]);
    await waitFor(() => expect(importLocal).toHaveBeenCalledWith(expect.objectContaining({ paths: ["/docs/deck.pdf"] })));
    expect(text).not.toHaveBeenCalled();
  });

  it("never shows the overlay for cards dragged from the gallery", async () => {
    await openWorkbench();
    const card = document.querySelector(".gallery [data-asset-id]")!;
    for (const type of ["dragenter", "dragover"]) {
      dispatchOn(card, type, { clientX: LEFT, dataTransfer: { types: ["Files", ASSET_DRAG_TYPE], files: [] } });
    }
    expect(overlay()).toBeNull();
    fileDrag("dragenter", ["Files"], LEFT);
    fileDrag("dragenter", ["Files"], LEFT);
    fileDrag("dragleave", ["Files"], LEFT);
    expect(overlay()).not.toBeNull();
    fileDrag("dragleave", ["Files"], LEFT);
    expect(overlay()).toBeNull();
  });
});

describe("paste", () => {
  it.each([
    ["30 characters of prose do nothing", "今天下午三点开会讨论海报的配色和字体以及发布时间安排好吗".slice(0, 30), false],
    ["41 characters open quick capture", "a".repeat(41), true],
    ["a short <svg opens quick capture", "<svg>", true],
  ])("%s", async (_case, text, opens) => {
    await openWorkbench();
    const event = paste(document.body, { text });
    expect(event.defaultPrevented).toBe(opens);
    if (opens) {
      expect(await screen.findByRole("dialog", { name: "新建 / 粘贴多模态作品" })).toBeInTheDocument();
      expect(screen.getByRole("textbox", { name: "作品内容" })).toHaveValue(text);
      expect(screen.getByText(/^已识别剪贴板内容为「.+」，可直接确认入库$/)).toBeInTheDocument();
    } else {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(50);
      });
      expect(screen.queryByRole("dialog")).toBeNull();
    }
  });

  it("leaves a paste into the search box to the box", async () => {
    await openWorkbench();
    const image = vi.spyOn(webMockApi, "ingestClipboardImage");
    const file = new File([PNG], "p.png", { type: "image/png" });
    const event = paste(screen.getByRole("searchbox"), { text: "<svg></svg>", items: [{ type: "image/png", getAsFile: () => file }] });
    expect(event.defaultPrevented).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(image).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("stores a pasted image at once and selects it", async () => {
    await openWorkbench();
    const file = new File([PNG], "p.png", { type: "image/png" });
    paste(document.body, { text: "ignored", items: [{ type: "text/html", getAsFile: () => null }, { type: "image/png", getAsFile: () => file }] });
    expect(await screen.findByText("已从剪贴板无损归档并自动打标")).toBeInTheDocument();
    await waitFor(() => expect(selectedId()).toMatch(/^ast_clip/));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("stores a quick capture and selects the new artifact", async () => {
    await openWorkbench();
    paste(document.body, { text: `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><title>图标草稿</title></svg>` });
    fireEvent.click(await screen.findByRole("button", { name: "存入为SVG作品" }));
    expect(await screen.findByText("已归档 矢量图形「图标草稿」")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(selectedId()).toMatch(/^ast_cap/));
  });
});

describe("watched-folder notice", () => {
  const announce = (label: string, names: string[]) =>
    act(() =>
      emitLocalEvent(VAULT_EVENTS.watchFolderIncoming, {
        folder_id: `wf_${label}`,
        folder_label: label,
        folder_path: `/drop/${label}`,
        default_project_id: null,
        predicted_project_id: null,
        files: names.map((name) => ({ name, path: `/drop/${label}/${name}` })),
      }),
    );

  it("keeps every folder's announcement, shows them one at a time, and keeps one whose import fails", async () => {
    await openWorkbench();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    // Two folders announce in one pass: neither notice is lost.
    announce("下载", ["a.png", "b.png"]);
    announce("截图", ["c.png"]);
    expect(await screen.findByText("中转目录「下载」新增 2 个新素材")).toBeInTheDocument();
    expect(screen.queryByText(/中转目录「截图」/)).toBeNull();
    const batch = vi.spyOn(webMockApi, "ingestWatchFolderBatch").mockRejectedValueOnce(new Error("disk full"));
    fireEvent.click(screen.getByRole("button", { name: "一键入库" }));
    expect(await screen.findAllByText("中转目录入库失败：disk full")).not.toHaveLength(0);
    expect(screen.getByText("中转目录「下载」新增 2 个新素材")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "一键入库" }));
    expect(await screen.findByText("已一键归档 2 个中转目录新素材入库")).toBeInTheDocument();
    expect(batch).toHaveBeenLastCalledWith({
      paths: ["/drop/下载/a.png", "/drop/下载/b.png"],
      projectId: null,
      moveSourceToTrash: false,
    });
    // The next folder's notice comes up; once it is imported too, none is left.
    expect(await screen.findByText("中转目录「截图」新增 1 个新素材")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "一键入库" }));
    await waitFor(() => expect(batch).toHaveBeenLastCalledWith({ paths: ["/drop/截图/c.png"], projectId: null, moveSourceToTrash: false }));
    await waitFor(() => expect(screen.queryByText(/^中转目录「/)).toBeNull());
  });
});

describe("cards dropped on the sidebar", () => {
  const cardDrop = (row: Element, type: string, payload: string) =>
    dispatchOn(row, type, {
      clientX: 50,
      dataTransfer: { types: [ASSET_DRAG_TYPE], files: [], getData: (kind: string) => (kind === ASSET_DRAG_TYPE ? payload : "") },
    });

  it("assigns dropped cards to a project or category row, and ignores a payload that is not a list of ids", async () => {
    await openWorkbench();
    const overview = await webMockApi.getOverview();
    const project = (overview.projects as Array<{ id: string; name: string }>)[0]!;
    const category = (overview.categories as Array<{ id: string; name: string; asset_count: number }>).find((c) => c.asset_count > 0)!;
    const batch = vi.spyOn(webMockApi, "batchUpdateAssets");
    const sidebar = screen.getByRole("complementary", { name: "导航栏" });
    const row = within(sidebar).getByText(project.name).closest(".side-entry")!;
    const over = cardDrop(row, "dragover", "");
    expect(over.defaultPrevented).toBe(true);
    expect(row).toHaveAttribute("data-drop-target", "true");
    for (const payload of ["not json", '{"a":1}', "[]", "[1, null]"]) cardDrop(row, "drop", payload);
    expect(row).not.toHaveAttribute("data-drop-target");
    expect(batch).not.toHaveBeenCalled();
    cardDrop(row, "drop", '["ast_a", 7, "ast_b"]');
    expect(await screen.findAllByText("已将 2 项归入项目（Ctrl+Z 可撤回）")).not.toHaveLength(0);
    expect(batch).toHaveBeenCalledWith({ asset_ids: ["ast_a", "ast_b"], project_id: project.id });
    // A file drag over a row is not the row's: the window's own drop handling takes it.
    expect(dispatchOn(row, "dragover", { clientX: 50, dataTransfer: { types: ["Files"], files: [] } }).defaultPrevented).toBe(true);
    expect(row).not.toHaveAttribute("data-drop-target");
    fireEvent.click(within(sidebar).getByText("资源类别"));
    const categoryRow = (await within(sidebar).findByText(category.name)).closest(".side-entry")!;
    cardDrop(categoryRow, "drop", '["ast_c"]');
    expect(await screen.findAllByText("已将 1 项移入分类（Ctrl+Z 可撤回）")).not.toHaveLength(0);
    expect(batch).toHaveBeenLastCalledWith({ asset_ids: ["ast_c"], category_id: category.id });
  });
});
