// Plug-ins in the main window with the demonstration bridge: the inspector panel of a picture,
// the plug-in centre from the menu, and a command-line entry of the asset menu through approval.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../App.tsx";
import { emitLocalEvent } from "../bridge/events.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import { installedPlugin, pluginManifestOf } from "../bridge/recordFixtures.ts";
import { webMockApi as demoMethods } from "../bridge/webMockBridge.ts";
import { MENU_ACTION_EVENT } from "../events/eventNames.ts";

const demo = demoMethods as unknown as NativeApi;

beforeEach(() => {
  localStorage.setItem("brevonix:onboarded", "true");
});
afterEach(() => vi.restoreAllMocks());

async function openOnPicture() {
  render(<App />);
  const rows = await demo.listAssets({ limit: 500 });
  const pictures = new Map(rows.filter((row) => String(row.file_name).endsWith(".png")).map((row) => [String(row.id), row]));
  // The first picture card drawn (earlier runs may have added versions that now cover others).
  let card: HTMLElement | undefined;
  await waitFor(
    () => {
      card = [...document.querySelectorAll<HTMLElement>("[data-asset-id]")].find((el) => pictures.has(el.dataset.assetId ?? ""));
      expect(card).toBeDefined();
    },
    { timeout: 10_000 },
  );
  return { picture: pictures.get(card!.dataset.assetId!)!, card: card! };
}

describe("plug-ins in the main window", () => {
  it("shows a matching inspector panel for the selected picture", async () => {
    const { card } = await openOnPicture();
    fireEvent.click(card);
    const frame = await screen.findByTitle("plugin:official.palette-extractor:inspector.html", undefined, { timeout: 10_000 });
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect((frame as HTMLIFrameElement).style.height).toBe("160px");
  });

  it("opens the plug-in centre from the menu", async () => {
    await openOnPicture();
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: "menu:plugins:center" }));
    const centre = await screen.findByRole("dialog", { name: "翠隼插件中心" }, { timeout: 10_000 });
    expect(within(centre).getByText(/已启用 \d+ \/ \d+/)).toBeTruthy();
    // The centre listens for keys from an effect that runs after its first paint, which a loaded
    // machine can delay past the dialog's appearance: press until the listener has taken it.
    await waitFor(
      () => {
        if (screen.queryByRole("dialog", { name: "翠隼插件中心" })) fireEvent.keyDown(window, { key: "Escape" });
        expect(screen.queryByRole("dialog", { name: "翠隼插件中心" })).toBeNull();
      },
      { timeout: 10_000, interval: 200 },
    );
  });

  it("runs a command-line entry of the asset menu after approval, once", async () => {
    const execute = vi.spyOn(demo, "executeApprovedCliAction");
    const { picture, card } = await openOnPicture();
    fireEvent.contextMenu(card);
    fireEvent.click(await screen.findByRole("menuitem", { name: /插件与 CLI 扩展/ }));
    fireEvent.click(await screen.findByRole("menuitem", { name: />_ 压缩为 WebP/ }));
    const dialog = await screen.findByRole("dialog", { name: "本地 CLI 工具执行授权" });
    expect(dialog.textContent).toContain("cwebp");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "仅本次允许" })));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "本地 CLI 工具执行授权" })).toBeNull());
    expect(execute).toHaveBeenCalledWith(
      expect.objectContaining({ pluginId: "official.webp-compressor", actionId: "to-webp", assetId: String(picture.id), trustPermanently: false }),
    );
    await screen.findByText("已授权执行 cwebp（压缩为 WebP）并完成同步", undefined, { timeout: 10_000 });
  });

  it("puts a viewer plug-in bound to the opened picture in the asset viewer's slot, in place of the picture", async () => {
    const listPlugins = demo.listPlugins.bind(demo);
    vi.spyOn(demo, "listPlugins").mockImplementation(async () => [
      ...(await listPlugins()),
      installedPlugin(
        pluginManifestOf({
          id: "t.viewer",
          name: "PNG viewer",
          preview: { PNG: { inspector: null, viewer: { path: "view.html", title: "PNG 查看器" }, thumbnail: null } },
        }),
        { kinds: ["preview"] },
      ),
    ]);
    const { card } = await openOnPicture();
    fireEvent.click(card);
    fireEvent.doubleClick(card);
    const slot = await screen.findByTestId("viewer-plugin-slot", undefined, { timeout: 10_000 });
    const frame = within(slot).getByTitle("plugin:t.viewer:view.html");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(slot.closest(".asset-viewer")).not.toBeNull();
    screen.getByText("扩展格式预览插件 · PNG 查看器");
    // The picture goes, and with it the picture's own tools.
    expect(screen.queryByTestId("viewer-image")).toBeNull();
    expect(screen.queryByRole("button", { name: "裁剪" })).toBeNull();
    screen.getByRole("button", { name: "导出原图" });
    // Nothing is drawn over the viewer any more.
    expect(screen.queryByRole("dialog", { name: "PNG 查看器" })).toBeNull();
  });
});
