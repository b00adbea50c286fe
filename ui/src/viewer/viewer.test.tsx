import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import AssetViewer from "./AssetViewer.tsx";
import { ImageCropModal } from "./ImageCropModal.tsx";
import type { ViewerActions } from "./useAssetViewer.tsx";
import { assetDetailOf, assetRow, lineageNode } from "../bridge/recordFixtures.ts";

const image = (id: string, extra: Partial<AssetListItem> = {}): AssetListItem =>
  assetRow({
    id,
    media_type: "image",
    mime_type: "image/png",
    file_name: `${id}.png`,
    title: `图 ${id}`,
    original_url: `/m/${id}.png`,
    width: 400,
    height: 300,
    rating: 0,
    ...extra,
  });

function viewerActions(details: Record<string, AssetListItem>) {
  const api = {
    getAssetDetail: vi.fn(async (id: string) => assetDetailOf(details[id]!)),
    getAssetTextContent: vi.fn(async () => ""),
  };
  const spies = {
    select: vi.fn((_id: string) => {}),
    notify: vi.fn(),
    copyText: vi.fn(),
    saveAnnotations: vi.fn(async () => {}),
    setRating: vi.fn(async (_id: string, _rating: number) => {}),
    setFavorite: vi.fn(async () => {}),
    trash: vi.fn(async (_id: string) => {}),
    saveTextVersion: vi.fn(async () => {}),
    saveAssetEdit: vi.fn(async () => null),
    assetMutated: vi.fn(),
    extractVideoFrame: vi.fn(async () => {}),
    extractSlideImages: vi.fn(async () => {}),
    extractDocumentImages: vi.fn(async () => {}),
    exportOriginal: vi.fn(async () => {}),
    openExternally: vi.fn(async () => {}),
  };
  return { ...spies, api: api as unknown as ViewerActions["api"] };
}
const asActions = (a: ReturnType<typeof viewerActions>) => a as unknown as ViewerActions;

describe("asset viewer", () => {
  it("clears a rating when its own number is pressed again", async () => {
    const a = image("a", { rating: 3 });
    const actions = viewerActions({ a });
    render(<AssetViewer initialMode="view" startId="a" compareIds={[]} items={[a]} actions={asActions(actions)} onCurrent={() => {}} onClose={() => {}} />);
    await screen.findByLabelText("评分 3", {}, { timeout: 5000 });
    fireEvent.keyDown(window, { key: "3" });
    await waitFor(() => expect(actions.setRating).toHaveBeenCalledWith("a", 0));
    expect(await screen.findByLabelText("评分 0")).toBeInTheDocument();
  });

  it("takes the cut-out's new version from the core's answer", async () => {
    const a = image("a");
    const actions = viewerActions({ a });
    const cut = assetDetailOf(image("a_cut", { file_name: "a_cut.png" }));
    const api = actions.api as unknown as Record<string, unknown>;
    api.workbenchCutoutSubject = vi.fn(async () => ({
      mode: "new_version",
      vision_supported: true,
      preview_data_url: null,
      mask_path: null,
      derived_asset: cut,
      elapsed_ms: 5,
    }));
    render(<AssetViewer initialMode="view" startId="a" compareIds={[]} items={[a]} actions={asActions(actions)} onCurrent={() => {}} onClose={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Vision 抠图" }, { timeout: 5000 }));
    await waitFor(() => expect(actions.assetMutated).toHaveBeenCalledWith(cut, expect.stringContaining("V+1")));
    expect(await screen.findByText("已抠透明底并存为 V+1")).toBeInTheDocument();
  });

  it("moves through the gallery with arrows on images but not on video", async () => {
    const a = image("a");
    const b = image("b");
    const v = { ...image("v"), media_type: "video", mime_type: "video/mp4", file_name: "v.mp4" };
    const actions = viewerActions({ a, b, v });
    const { unmount } = render(<AssetViewer initialMode="view" startId="a" compareIds={[]} items={[a, b]} actions={asActions(actions)} onCurrent={() => {}} onClose={() => {}} />);
    await screen.findByLabelText("评分 0");
    fireEvent.keyDown(window, { key: "ArrowRight" });
    await waitFor(() => expect(actions.select).toHaveBeenCalledWith("b"));
    unmount();
    actions.select.mockClear();
    render(<AssetViewer initialMode="view" startId="v" compareIds={[]} items={[v, a]} actions={asActions(actions)} onCurrent={() => {}} onClose={() => {}} />);
    await screen.findByRole("dialog", { name: "图 v" });
    for (const key of ["ArrowRight", "ArrowLeft", "d", "a"]) fireEvent.keyDown(window, { key });
    expect(actions.select).not.toHaveBeenCalled();
  });

  it("lays three compared items in three columns; trashing two closes on the last", async () => {
    const rows = [image("a"), image("b"), image("c")];
    const actions = viewerActions({});
    const onClose = vi.fn();
    render(<AssetViewer initialMode="view" startId="a" compareIds={["a", "b", "c"]} items={rows} actions={asActions(actions)} onCurrent={() => {}} onClose={onClose} />);
    const grid = screen.getByTestId("compare-grid");
    expect(grid.style.gridTemplateColumns).toBe("repeat(3, 1fr)");
    screen.getByText("多作品并排比选 (3 项同步检视)");
    fireEvent.click(screen.getAllByRole("button", { name: "移入回收站" })[0]!);
    fireEvent.click(screen.getAllByRole("button", { name: "移入回收站" })[0]!);
    expect(actions.trash.mock.calls).toEqual([["a"], ["b"]]);
    expect(actions.select).toHaveBeenCalledWith("c");
    expect(onClose).toHaveBeenCalled();
  });

  it("compares a version with the one before it from the version strip, under the curtain for images", async () => {
    const v1 = image("v1");
    const v2 = image("v2");
    const actions = viewerActions({ v1, v2 });
    const nodes = [lineageNode({ id: "v1", is_cover: true }), lineageNode({ id: "v2" })];
    (actions.api.getAssetDetail as unknown as ReturnType<typeof vi.fn>).mockImplementation(async (id: string) => assetDetailOf({ v1, v2 }[id]!, { lineage_nodes: nodes }));
    const openLineageCompare = vi.fn();
    const onClose = vi.fn();
    render(<AssetViewer initialMode="view" startId="v2" compareIds={[]} items={[v1, v2]} actions={asActions({ ...actions, openLineageCompare } as never)} onCurrent={() => {}} onClose={onClose} />);
    fireEvent.click(await screen.findByRole("button", { name: "卷帘对比" }));
    expect(openLineageCompare).toHaveBeenCalledWith(nodes, "v1", "v2");
    expect(onClose).toHaveBeenCalled();
  });

  it("puts a matching viewer plug-in's page in place of the picture, and leaves other assets alone", async () => {
    const a = image("a");
    const notes = { ...image("n"), media_type: "code", mime_type: "text/plain", file_name: "notes.log" };
    const actions = viewerActions({ a, n: notes });
    const viewerPlugin = vi.fn((asset: { fileName: string }) =>
      asset.fileName.endsWith(".log") ? { pluginId: "log-view", title: null, frame: <iframe title="log-view" sandbox="allow-scripts" /> } : null,
    );
    const props = { initialMode: "view" as const, compareIds: [], items: [a, notes], actions: asActions({ ...actions, viewerPlugin } as never), onCurrent: () => {}, onClose: () => {} };
    const { unmount } = render(<AssetViewer {...props} startId="n" />);
    const slot = await screen.findByTestId("viewer-plugin-slot");
    expect(slot.querySelector("iframe[title=log-view]")).not.toBeNull();
    // The matcher sees the stored media type and, once read, the viewer's own detail.
    await waitFor(() =>
      expect(viewerPlugin).toHaveBeenLastCalledWith(
        expect.objectContaining({ assetId: "n", mediaType: "code", detail: expect.objectContaining({ item: notes }) }),
      ),
    );
    screen.getByText("扩展格式预览插件 · 自定义预览器");
    screen.getByText("Sandboxed Plugin Preview");
    unmount();
    render(<AssetViewer {...props} startId="a" />);
    await screen.findByTestId("viewer-image");
    expect(screen.queryByTestId("viewer-plugin-slot")).toBeNull();
  });
});

describe("picture while the original loads", () => {
  // The test page fetches nothing: the original "arrives" when the test fires its load or error.
  const arrive = async (src: string, ok: boolean) => {
    const picture = screen.getByTestId("viewer-image");
    expect(picture).toHaveAttribute("src", src);
    fireEvent(picture, new Event(ok ? "load" : "error"));
  };
  const nextFrames = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
  const preview = () => screen.queryByTestId("viewer-preview")?.getAttribute("src") ?? null;

  it("draws the thumbnail under the original until the original has arrived, for each picture in turn", async () => {
    const a = image("a", { thumb_url: "/t/a.webp", width: 6000, height: 4000 });
    const b = image("b", { thumb_url: "/t/b.webp" });
    render(<AssetViewer initialMode="view" startId="a" compareIds={[]} items={[a, b]} actions={asActions(viewerActions({ a, b }))} onCurrent={() => {}} onClose={() => {}} />);
    // The thumbnail is there from the first frame, under the original that is on its way, and
    // stays while it is.
    expect(preview()).toBe("/t/a.webp");
    expect(screen.getByTestId("viewer-image")).toHaveAttribute("src", "/m/a.png");
    // Decoded for the screen as it is drawn, not whole beforehand.
    expect(screen.getByTestId("viewer-image")).toHaveAttribute("decoding", "sync");
    await nextFrames();
    await nextFrames();
    expect(preview()).toBe("/t/a.webp");
    await arrive("/m/a.png", true);
    await waitFor(() => expect(preview()).toBeNull());
    // The next picture gets its own thumbnail back until its original is in; a failed load
    // leaves the original as it is rather than the thumbnail in its place.
    const pictureOfA = screen.getByTestId("viewer-image");
    fireEvent.keyDown(window, { key: "ArrowRight" });
    await waitFor(() => expect(preview()).toBe("/t/b.webp"));
    // A fresh element, so the old picture does not stay drawn over the new thumbnail.
    expect(screen.getByTestId("viewer-image")).not.toBe(pictureOfA);
    await nextFrames();
    expect(preview()).toBe("/t/b.webp");
    await arrive("/m/b.png", false);
    await waitFor(() => expect(preview()).toBeNull());
  });

  it("draws no second picture where the thumbnail is the original itself", async () => {
    const svg = image("s", { original_url: "/m/s.svg", thumb_url: "/m/s.svg", mime_type: "image/svg+xml", file_name: "s.svg" });
    render(<AssetViewer initialMode="view" startId="s" compareIds={[]} items={[svg]} actions={asActions(viewerActions({ s: svg }))} onCurrent={() => {}} onClose={() => {}} />);
    await screen.findByTestId("viewer-image");
    expect(preview()).toBeNull();
  });
});

describe("crop dialog", () => {
  // "自动 PNG" is the original-format button of a professional file, which means PNG there.
  it("opens a PSD on automatic PNG with only the new-version button enabled", () => {
    render(<ImageCropModal item={image("p", { file_name: "art.psd", mime_type: "image/vnd.adobe.photoshop", original_url: "http://127.0.0.1:9/v1/media/original/p" })} title="P" onClose={() => {}} onApply={vi.fn()} />);
    expect(screen.getByRole("button", { name: "自动 PNG" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "覆写原图 (可 Ctrl+Z)" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "覆写原图 (可 Ctrl+Z)" })).toHaveAttribute("title", "专业分层源文件受保护，请使用「存为新版本 V+1」");
    expect(screen.getByRole("button", { name: "存为新版本 V+1" })).toBeEnabled();
    expect(screen.getByText("正在载入原图画布…")).toBeInTheDocument();
  });

  it("leaves only the new-version button for WebP from a JPEG and sends the 1:1 crop", async () => {
    const onApply = vi.fn(async (_request: unknown) => assetDetailOf(assetRow({ id: "j" })));
    render(<ImageCropModal item={image("j", { file_name: "a.jpg", mime_type: "image/jpeg", width: 4000, height: 3000 })} title="J" onClose={() => {}} onApply={onApply} />);
    fireEvent.click(screen.getByRole("button", { name: "1:1" }));
    expect(screen.getByTestId("crop-summary").textContent).toContain("原图 4000×3000 px → 输出 3000×3000 px");
    fireEvent.click(screen.getByRole("button", { name: "WEBP" }));
    expect(screen.getByRole("button", { name: "覆写原图 (可 Ctrl+Z)" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "存为新版本 V+1" }));
    await waitFor(() => expect(onApply).toHaveBeenCalled());
    expect(onApply.mock.calls[0]![0]).toMatchObject({ asset_id: "j", mode: "new_version", format: "webp", crop_x: 0.125, crop_y: 0, crop_w: 0.75, crop_h: 1, quality: 90 });
  });
});
