import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import LocalFolderBrowserView, { type LocalFolderBrowserViewProps } from "./LocalFolderBrowserView.tsx";
import { lightboxImageUrl, videoStreamUrl } from "./localBrowser.ts";
import { useLocalBrowserActions } from "./useIngestViews.ts";
import type { LocalFolders } from "../shell/localFolders.ts";

const PREVIEW = "http://127.0.0.1:47831/v1/fs/preview?path=%2Fw%2F{}&k=key7&max_edge=560";

function file(name: string, mediaType: string, previewable: boolean) {
  const ext = name.split(".").pop()!;
  return {
    name,
    path: `/w/${name}`,
    ext,
    media_type: mediaType,
    size: 2048,
    modified_ms: 0,
    previewable,
    preview_url: previewable ? PREVIEW.replace("{}", encodeURIComponent(name)) : null,
  };
}

const listing = (files: ReturnType<typeof file>[], path = "/w") => ({
  current_path: path,
  parent_path: "/",
  breadcrumbs: [["Root", "/"], ["w", "/w"]],
  folders: [{ name: "旧稿", path: "/w/旧稿" }],
  files,
});

const MEDIA = [
  file("a.png", "image", true),
  file("b.jpg", "image", true),
  file("c.png", "image", true),
  file("d.webp", "image", true),
  file("e.mp4", "video", true),
  file("f.mkv", "video", true),
  file("notes.md", "document", false),
];

function renderView(overrides: Partial<LocalFolderBrowserViewProps> = {}) {
  const props: LocalFolderBrowserViewProps = {
    listing: listing(MEDIA),
    loading: false,
    error: null,
    showHidden: false,
    pinned: false,
    watched: false,
    onToggleHidden: vi.fn(),
    onNavigate: vi.fn(),
    onRefresh: vi.fn(),
    onReveal: vi.fn(),
    onImport: vi.fn(async () => {}),
    onTogglePin: vi.fn(),
    onToggleWatch: vi.fn(),
    onBack: vi.fn(),
    showStatus: vi.fn(),
    ...overrides,
  };
  const view = render(<LocalFolderBrowserView {...props} />);
  return { ...view, props };
}

const card = (name: string) => screen.getByTitle(`/w/${name}`);
const selected = () =>
  Array.from(document.querySelectorAll<HTMLElement>(".local-card[data-selected='true']")).map((el) => el.title.slice(3));

describe("local-folder browser", () => {
  it("selects ranges with Shift, adds them with Command, and imports the selection", async () => {
    const { props } = renderView();
    fireEvent.click(card("c.png"));
    fireEvent.click(card("f.mkv"), { shiftKey: true });
    expect(selected()).toEqual(["c.png", "d.webp", "e.mp4", "f.mkv"]);
    fireEvent.click(card("a.png"));
    fireEvent.click(card("c.png"), { metaKey: true });
    fireEvent.click(card("e.mp4"), { shiftKey: true, ctrlKey: true });
    expect(selected()).toEqual(["a.png", "c.png", "d.webp", "e.mp4"]);
    fireEvent.click(screen.getByRole("button", { name: "导入选中到翠隼 (4)" }));
    expect(props.onImport).toHaveBeenCalledWith(["/w/a.png", "/w/c.png", "/w/d.webp", "/w/e.mp4"]);
    // Control-A takes every shown file; a click on the background lets go of them.
    fireEvent.keyDown(window, { key: "a", ctrlKey: true });
    expect(selected()).toHaveLength(MEDIA.length);
    fireEvent.click(document.querySelector(".local-browser")!);
    expect(selected()).toEqual([]);
  });

  it("runs one import at a time", async () => {
    let finish = () => {};
    const onImport = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderView({ onImport });
    fireEvent.click(card("a.png"));
    const button = screen.getByRole("button", { name: "导入选中到翠隼 (1)" });
    fireEvent.click(button);
    fireEvent.contextMenu(card("b.jpg"));
    fireEvent.click(screen.getByRole("menuitem", { name: "导入到翠隼资产库" }));
    expect(onImport).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    expect(button).toBeEnabled();
  });

  it.each([
    ["media-only on a folder of text files", [file("a.md", "document", false), file("b.txt", "document", false)], "", true, "没有匹配筛选条件的文件"],
    ["a filter that matches nothing", MEDIA, "zzz", false, "没有匹配筛选条件的文件"],
    ["an empty folder", [], "", false, "当前文件夹为空"],
  ])("says so for %s", (_case, files, filter, mediaOnly, message) => {
    renderView({ listing: { ...listing(files), folders: [] } });
    fireEvent.change(screen.getByRole("searchbox", { name: "筛选文件" }), { target: { value: filter } });
    if (mediaOnly) fireEvent.click(screen.getByRole("button", { name: "仅看素材" }));
    expect(screen.getByText(message)).toBeInTheDocument();
  });

  it("filters by name or extension and counts what is shown", () => {
    renderView();
    fireEvent.change(screen.getByRole("searchbox", { name: "筛选文件" }), { target: { value: " PNG " } });
    expect(screen.getByText("0 个文件夹 · 2 个文件")).toBeInTheDocument();
    fireEvent.change(screen.getByRole("searchbox", { name: "筛选文件" }), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "仅看素材" }));
    expect(screen.getByText("1 个文件夹 · 6 个文件")).toBeInTheDocument();
  });

  it("plays an .mkv through the compatible stream from the start", () => {
    renderView();
    fireEvent.doubleClick(card("f.mkv"));
    const lightbox = screen.getByRole("dialog", { name: "f.mkv" });
    const video = within(lightbox).getByTestId("lightbox-video");
    expect(video.getAttribute("src")).toBe("http://127.0.0.1:47831/v1/fs/media?path=%2Fw%2Ff.mkv&k=key7&compat=1");
    expect(within(lightbox).getByText("正在自动转码为高兼容 MP4 预览流…")).toBeInTheDocument();
    fireEvent.canPlay(video);
    expect(within(lightbox).queryByText("正在自动转码为高兼容 MP4 预览流…")).toBeNull();
  });

  it("falls back from a failing .mp4 to the compatible stream, then offers the file manager", () => {
    const { props } = renderView();
    fireEvent.doubleClick(card("e.mp4"));
    const stream = () => screen.getByTestId("lightbox-video").getAttribute("src");
    expect(stream()).toBe("http://127.0.0.1:47831/v1/fs/media?path=%2Fw%2Fe.mp4&k=key7");
    fireEvent.error(screen.getByTestId("lightbox-video"));
    expect(stream()).toMatch(/&compat=1$/);
    fireEvent.error(screen.getByTestId("lightbox-video"));
    expect(screen.getByRole("alert")).toHaveTextContent("无法在内置灯箱直接解码此视频（.mp4）");
    fireEvent.click(screen.getByRole("button", { name: "在文件管理器中显示" }));
    expect(props.onReveal).toHaveBeenCalledWith("/w/e.mp4");
  });

  it("steps through previewable files with wrap-around, and reveals what it cannot preview", () => {
    const { props } = renderView();
    fireEvent.doubleClick(card("notes.md"));
    expect(props.onReveal).toHaveBeenCalledWith("/w/notes.md");
    fireEvent.click(card("a.png"));
    fireEvent.keyDown(window, { key: " " });
    expect(screen.getByRole("dialog", { name: "a.png" })).toBeInTheDocument();
    expect(screen.getByAltText("a.png").getAttribute("src")).toMatch(/max_edge=1800$/);
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(screen.getByRole("dialog", { name: "f.mkv" })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.getByRole("dialog", { name: "b.jpg" })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("forgets the selection and lightbox when the folder changes", () => {
    const { props, rerender } = renderView();
    fireEvent.click(card("a.png"));
    fireEvent.doubleClick(card("b.jpg"));
    rerender(<LocalFolderBrowserView {...props} listing={listing(MEDIA, "/w2")} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(selected()).toEqual([]);
  });

  it("shows a failed listing with a retry, and the first load", () => {
    const { props, rerender } = renderView({ listing: null, loading: true });
    expect(screen.getByText("正在读取本地目录…")).toBeInTheDocument();
    rerender(<LocalFolderBrowserView {...props} loading={false} error="Permission denied" />);
    expect(screen.getByRole("alert")).toHaveTextContent("Permission denied");
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    expect(props.onRefresh).toHaveBeenCalled();
  });
});

describe("preview addresses", () => {
  it.each([
    [lightboxImageUrl("http://h/v1/fs/preview?path=%2Fa.png&k=x&max_edge=560"), "http://h/v1/fs/preview?path=%2Fa.png&k=x&max_edge=1800"],
    [lightboxImageUrl("http://h/v1/fs/preview?path=%2Fa.png"), "http://h/v1/fs/preview?path=%2Fa.png"],
    [videoStreamUrl("http://h/v1/fs/preview?max_edge=560&path=%2Fv.mov&k=x", false), "http://h/v1/fs/media?path=%2Fv.mov&k=x"],
    [videoStreamUrl("http://h/v1/fs/preview?path=%2Fv.ts&k=x&max_edge=560", true), "http://h/v1/fs/media?path=%2Fv.ts&k=x&compat=1"],
  ])("%s", (actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe("pinning and watching folders", () => {
  function actions(watchFolders: Array<Record<string, unknown>>, pinned: Array<{ path: string; label: string }> = []) {
    const api = {
      importLocalFiles: vi.fn(async () => 0),
      upsertWatchFolder: vi.fn(async () => [
        { id: "wf_new", path: "/w/drop", label: "drop", enabled: true, default_project_id: null, auto_trash_source: false, created_at: 0 },
      ]),
      removeWatchFolder: vi.fn(async () => []),
    };
    const folders = { pinned, addPinned: vi.fn(), removePinned: vi.fn() } as unknown as LocalFolders;
    const root = {
      refreshOverview: vi.fn(async () => {}),
      refreshAssets: vi.fn(async () => {}),
      showStatus: vi.fn(),
      folders,
      projectId: null,
      watchFolders,
      setWatchFolders: vi.fn(),
    };
    const { result } = renderHook(() => useLocalBrowserActions(api, root));
    return { api, root, folders, result };
  }

  it("adds a disabled rule again and removes an enabled one by its id", async () => {
    const disabled = actions([{ id: "wf_1", path: "/w/drop", label: "drop", enabled: false }]);
    await act(() => disabled.result.current.toggleWatch(" /w/drop "));
    expect(disabled.api.upsertWatchFolder).toHaveBeenCalledWith({
      path: "/w/drop",
      label: "drop",
      enabled: true,
      defaultProjectId: null,
      autoTrashSource: false,
    });
    expect(disabled.root.setWatchFolders).toHaveBeenCalledWith([
      { id: "wf_new", path: "/w/drop", label: "drop", enabled: true, default_project_id: null, auto_trash_source: false, created_at: 0 },
    ]);
    expect(disabled.root.showStatus).toHaveBeenCalledWith("已开启智能中转监听「drop」：新文件落盘时将在底部浮窗提醒一键归档");

    const enabled = actions([{ id: "wf_1", path: "/w/drop", label: "中转", enabled: true }]);
    expect(enabled.result.current.isWatched("/w/drop")).toBe(true);
    await act(() => enabled.result.current.toggleWatch("/w/drop"));
    expect(enabled.api.removeWatchFolder).toHaveBeenCalledWith("wf_1");
    expect(enabled.root.showStatus).toHaveBeenCalledWith("已关闭中转目录监听：中转");

    enabled.api.removeWatchFolder.mockRejectedValueOnce(new Error("read-only"));
    await act(() => enabled.result.current.toggleWatch("/w/drop"));
    expect(enabled.root.showStatus).toHaveBeenLastCalledWith("设置中转目录失败：read-only");
  });

  it("pins and unpins a trimmed path, ignoring a blank one", () => {
    const fresh = actions([]);
    fresh.result.current.togglePin("  ");
    fresh.result.current.togglePin(" /home/me/草稿 ");
    expect(fresh.folders.addPinned).toHaveBeenCalledTimes(1);
    expect(fresh.folders.addPinned).toHaveBeenCalledWith("/home/me/草稿");
    expect(fresh.root.showStatus).toHaveBeenCalledWith("已固定目录到左侧：草稿");
    const pinned = actions([], [{ path: "/home/me/草稿", label: "草稿" }]);
    pinned.result.current.togglePin("/home/me/草稿");
    expect(pinned.folders.removePinned).toHaveBeenCalledWith("/home/me/草稿");
    expect(pinned.root.showStatus).toHaveBeenCalledWith("已取消固定该目录");
  });
});
