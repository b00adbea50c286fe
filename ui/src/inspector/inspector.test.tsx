import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AssetActions } from "../actions/useAssetActions.ts";
import type { AssetDetail, AssetListItem } from "../bridge/records.ts";
import { markGeometry, regionName } from "./annotations.ts";
import { InspectorPanel } from "./InspectorPanel.tsx";
import { publishRecordsOf, togglePublishedChannel } from "./publishing.ts";
import { effectiveFormat, initialQuickEdit, overwriteOffered, type QuickEditFormat } from "./quickEdit.ts";
import type { InspectorData, InspectorHost } from "./types.ts";
import { wordDiff } from "./wordDiff.ts";
import { assetDetailOf, assetRow } from "../bridge/recordFixtures.ts";

function fakeHost(extra: Partial<InspectorHost> = {}) {
  const actions = {
    updateOne: vi.fn(async () => true),
    batchUpdate: vi.fn(async () => true),
    textContent: vi.fn(async () => ""),
    quickEditImage: vi.fn(async () => {}),
  } as unknown as AssetActions;
  const host: InspectorHost = {
    actions,
    showStatus: vi.fn(),
    onAddToRemixTray: vi.fn(),
    onClearMultiSelect: vi.fn(),
    onSelectAssetId: vi.fn(),
    onSendAnnotationsToRemix: vi.fn(),
    onAttachEditedFile: vi.fn(),
    onOpenQuickCaptureWithParent: vi.fn(),
    ...extra,
  };
  return { host, actions: actions as unknown as Record<string, ReturnType<typeof vi.fn>> };
}

const row = (id: string, extra: Partial<AssetListItem> = {}): AssetListItem =>
  assetRow({
    id,
    title: `作品 ${id}`,
    media_type: "image",
    mime_type: "image/png",
    file_name: `${id}.png`,
    width: 1200,
    height: 800,
    file_size: 2048,
    tags: [],
    ...extra,
  });

function data(detail: AssetDetail | null, extra: Partial<InspectorData> = {}): InspectorData {
  return {
    width: 340,
    detail,
    selectedAssets: [],
    projects: [],
    categories: [],
    tagGroups: [],
    detectedEditors: [],
    inRemixTray: false,
    inTrashScope: false,
    renameTrigger: 0,
    ...extra,
  };
}

describe("word comparison", () => {
  it("counts only non-blank tokens: a moved space is no change, two new ideographs are two", () => {
    const diff = wordDiff("夏日 海报", "夏日海报 新版");
    expect([diff.removed, diff.added]).toEqual([0, 2]);
    expect(diff.pieces.map((p) => p.kind + ":" + p.text).join("|")).toBe("equal:夏日|del: |equal:海报|add: 新版");
  });

  it("keeps hyphenated words whole and reports equal texts as one piece", () => {
    expect(wordDiff("a well-known cat", "a well-known dog")).toMatchObject({ added: 1, removed: 1 });
    expect(wordDiff(" same ", "same")).toEqual({ pieces: [{ kind: "equal", text: "same" }], added: 0, removed: 0 });
  });
});

describe("publishing records", () => {
  it("toggling a channel twice leaves a todo record and the published status", () => {
    const first = togglePublishedChannel([], "review", "wechat", 1000);
    expect(first.workflow_status).toBe("published");
    const second = togglePublishedChannel(first.publish_records, first.workflow_status, "wechat", 2000);
    expect(second).toEqual({
      workflow_status: "published",
      publish_records: [{ channel: "wechat", status: "todo", published_at: null, post_url: null, is_hit: false }],
    });
    const again = togglePublishedChannel(publishRecordsOf(second.publish_records), "draft", "wechat", 3000);
    expect(again.publish_records[0]).toMatchObject({ status: "published", published_at: 3000 });
  });
});

describe("annotation marks", () => {
  it.each([
    [2000, 1000, 5],
    [400, 300, 3],
    [4000, 3000, 14],
  ])("a %ix%i picture gets a %i px stroke (exact rounding of 0.0045 × the short side)", (w, h, stroke) => {
    expect(markGeometry(w, h).stroke).toBe(stroke);
  });

  it.each([
    [{ x: 0.4, y: 0.4, w: 0.2, h: 0.2 }, "画面正中央"],
    [{ x: 0.4, y: 0, w: 0.2, h: 0.1 }, "画面上方"],
    [{ x: 0.8, y: 0.4, w: 0.1, h: 0.2 }, "画面右侧"],
    [{ x: 0, y: 0.8, w: 0.1, h: 0.1 }, "画面左下角"],
  ])("names the region of %j", (box, name) => expect(regionName(box)).toBe(name));
});

describe("quick edit rules", () => {
  const source = (fileName: string) => ({ fileName, mimeType: "", width: 100, height: 50 });
  it.each<[string, QuickEditFormat, boolean]>([
    ["a.png", "original", true],
    ["a.png", "png", true],
    ["a.png", "webp", false],
    ["a.jpeg", "jpg", true],
    ["a.psd", "original", false],
    ["a.psd", "png", false],
  ])("%s as %s: overwrite offered %s", (file, format, offered) => {
    const state = { ...initialQuickEdit(source(file)), format };
    expect(overwriteOffered(state, source(file))).toBe(offered);
  });

  it("writes layered sources as PNG by default", () => {
    expect(effectiveFormat(initialQuickEdit(source("x.psd")), source("x.psd"))).toBe("png");
  });
});

describe("inspector panel", () => {
  it("shows the single panel for exactly one multi-selected row, and the batch panel for two", () => {
    const { host } = fakeHost();
    const detail = assetDetailOf(row("a"));
    const { rerender } = render(<InspectorPanel data={data(detail, { selectedAssets: [row("a")] })} host={host} />);
    expect(screen.getByRole("heading", { name: "作品 a" })).toBeInTheDocument();
    rerender(<InspectorPanel data={data(detail, { selectedAssets: [row("a"), row("b")] })} host={host} />);
    expect(screen.getByText("批量检视 · 已选 2 项")).toBeInTheDocument();
  });

  it("renames on the trigger only with at most one selected row, and sends nothing for an unchanged title", () => {
    const { host, actions } = fakeHost();
    const detail = assetDetailOf(row("a"));
    const { rerender } = render(<InspectorPanel data={data(detail, { selectedAssets: [row("a"), row("b")], renameTrigger: 0 })} host={host} />);
    rerender(<InspectorPanel data={data(detail, { selectedAssets: [row("a"), row("b")], renameTrigger: 1 })} host={host} />);
    rerender(<InspectorPanel data={data(detail, { renameTrigger: 1 })} host={host} />);
    expect(screen.queryByLabelText("作品标题")).toBeNull();

    rerender(<InspectorPanel data={data(detail, { renameTrigger: 2 })} host={host} />);
    const field = screen.getByLabelText("作品标题");
    fireEvent.change(field, { target: { value: "  作品 a  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(actions.updateOne).not.toHaveBeenCalled();

    fireEvent.doubleClick(screen.getByRole("heading", { name: "作品 a" }));
    fireEvent.change(screen.getByLabelText("作品标题"), { target: { value: "新标题" } });
    fireEvent.blur(screen.getByLabelText("作品标题"));
    expect(actions.updateOne).toHaveBeenCalledWith("a", { title: "新标题" });
  });

  it("retries a failing video once through the preview route, then opens the viewer", () => {
    const onOpenViewer = vi.fn();
    const { host } = fakeHost({ onOpenViewer });
    const original = "http://127.0.0.1:47831/v1/media/original/v1?key=k";
    const detail = assetDetailOf(row("v", { media_type: "video", mime_type: "video/mp4", file_name: "v.mp4", original_url: original }));
    const { container } = render(<InspectorPanel data={data(detail)} host={host} />);
    fireEvent.click(screen.getByLabelText("播放视频"));
    const video = () => container.querySelector("video")!;
    expect(video().getAttribute("src")).toBe(original);
    fireEvent.error(video());
    expect(video().getAttribute("src")).toBe("http://127.0.0.1:47831/v1/media/preview/v1?key=k");
    expect(onOpenViewer).not.toHaveBeenCalled();
    fireEvent.error(video());
    expect(onOpenViewer).toHaveBeenCalledWith("view");
    expect(container.querySelector("video")).toBeNull();
  });

  it("toggling the official-account chip twice sends a todo record and keeps the published status", () => {
    const { host, actions } = fakeHost();
    const detail = assetDetailOf(row("a", { workflow_status: "published", publish_records: [{ channel: "wechat", status: "published", published_at: 5, post_url: null, is_hit: false, metrics_note: null }] }));
    render(<InspectorPanel data={data(detail)} host={host} />);
    fireEvent.click(screen.getByText("发布与交付追踪"));
    fireEvent.click(screen.getByRole("button", { name: /公众号/ }));
    expect(actions.updateOne).toHaveBeenLastCalledWith("a", {
      workflow_status: "published",
      publish_records: [{ channel: "wechat", status: "todo", published_at: null, post_url: null, is_hit: false }],
    });
  });

  it("the tools menu sends the asset to Eagle and stays open when the push fails", async () => {
    const pushToEagle = vi.fn(async () => false);
    const { host } = fakeHost();
    Object.assign(host.actions, { pushToEagle });
    render(<InspectorPanel data={data(assetDetailOf(row("a")))} host={host} />);
    fireEvent.click(screen.getByRole("button", { name: "更多工具" }));
    const menu = screen.getByRole("menu", { name: "更多工具" });
    await act(async () => fireEvent.click(within(menu).getByRole("menuitem", { name: "推送到 Eagle 资源库" })));
    expect(pushToEagle).toHaveBeenCalledWith("a");
    expect(screen.getByRole("menu", { name: "更多工具" })).toBeInTheDocument();
    pushToEagle.mockResolvedValue(true);
    await act(async () => fireEvent.click(within(menu).getByRole("menuitem", { name: "推送到 Eagle 资源库" })));
    expect(screen.queryByRole("menu", { name: "更多工具" })).toBeNull();
  });

  it("quick edit of a PNG shows a lossless, disabled quality and withholds overwrite for another format", () => {
    const { host, actions } = fakeHost();
    render(<InspectorPanel data={data(assetDetailOf(row("a")))} host={host} />);
    const panel = screen.getByRole("region", { name: "快捷图像编辑" });
    const quality = within(panel).getByLabelText("压缩画质");
    expect(quality).toBeDisabled();
    expect(within(panel).getByText("无损")).toBeInTheDocument();
    // Nothing changed yet: both buttons wait for a change.
    expect(within(panel).getByRole("button", { name: "存为新版本 V+1" })).toBeDisabled();
    fireEvent.click(within(panel).getByRole("button", { name: "WebP" }));
    expect(quality).not.toBeDisabled();
    expect(within(panel).queryByRole("button", { name: "覆写原图 (可撤)" })).toBeNull();
    fireEvent.click(within(panel).getByRole("button", { name: "PNG" }));
    fireEvent.click(within(panel).getByRole("button", { name: "+90°" }));
    act(() => {
      fireEvent.click(within(panel).getByRole("button", { name: "覆写原图 (可撤)" }));
    });
    expect(actions.quickEditImage).toHaveBeenCalledWith(
      expect.objectContaining({ asset_id: "a", mode: "overwrite", format: "png", rotate_deg: 90, width: 800, height: 1200 }),
    );
  });
});
