import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { AssetListItem } from "../bridge/records.ts";
import { useAssetViewer, type ViewerRoot } from "./useAssetViewer.tsx";

const item = { id: "a", media_type: "image", mime_type: "image/png", file_name: "a.png", title: "A", original_url: "/m/a.png", width: 40, height: 30 };

function Host({ expose }: { expose(open: ReturnType<typeof useAssetViewer>["openViewer"]): void }) {
  const root: ViewerRoot = {
    api: { getAssetDetail: vi.fn(async () => ({ item, annotations: [], lineage_nodes: [] })) } as unknown as NativeApi,
    items: [item as unknown as AssetListItem],
    selectedId: "a",
    setSelectedId: () => {},
    refreshOverview: async () => {},
    refreshAssets: async () => {},
    showStatus: () => {},
  };
  const viewer = useAssetViewer(root);
  expose(viewer.openViewer);
  return viewer.element;
}

describe("opening the viewer", () => {
  // A viewer that suspends is held back by React's fallback throttle for 300 ms, which is the
  // whole time a picture has to appear in: the open waits for the chunk instead.
  it("never shows the loading stand-in, whether or not the viewer's chunk is in yet", async () => {
    let open: ReturnType<typeof useAssetViewer>["openViewer"] = () => {};
    let standIn = false;
    const watch = new MutationObserver(() => (standIn ||= document.querySelector(".asset-viewer--loading") !== null));
    watch.observe(document.body, { childList: true, subtree: true });
    const { unmount } = render(<Host expose={(o) => (open = o)} />);
    act(() => open("view", undefined, "a"));
    expect(await screen.findByTestId("viewer-image", {}, { timeout: 10_000 })).toHaveAttribute("src", "/m/a.png");
    unmount();
    // Once loaded, the viewer is drawn in the same update as the open.
    render(<Host expose={(o) => (open = o)} />);
    act(() => open("view", undefined, "a"));
    expect(screen.getByTestId("asset-viewer")).toBeInTheDocument();
    watch.disconnect();
    expect(standIn).toBe(false);
  });
});
