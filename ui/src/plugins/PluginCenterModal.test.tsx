// The plug-in centre against the demonstration bridge: search, readiness, logs and the authoring flows.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openFileDialog } from "../bridge/dialogs.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import { cliActionSpec, contextMenuSpec, installedPlugin, pluginManifestOf } from "../bridge/recordFixtures.ts";
import { webMockApi as demoMethods } from "../bridge/webMockBridge.ts";
import PluginCenterModal, { type PluginCenterProps } from "./PluginCenterModal.tsx";

vi.mock("../bridge/dialogs.ts", async (original) => ({
  ...(await original<typeof import("../bridge/dialogs.ts")>()),
  openFileDialog: vi.fn(),
}));

const demo = demoMethods as unknown as NativeApi;

const importer = installedPlugin(
  pluginManifestOf({
    id: "installed.importer",
    name: "Library bridge",
    version: "2.0.0",
    keywords: ["eagle"],
    permissions: ["assets:read", "cli:exec", "made:up"],
    cliActions: [
      cliActionSpec("gif", "ffmpeg", { label: "GIF" }),
      cliActionSpec("up", "realesrgan-ncnn-vulkan", { label: "Upscale" }),
    ],
    contextMenu: [1, 2, 3, 4].map((n) => contextMenuSpec(`m${n}`, `Entry ${n}`)),
  }),
  { trusted_cli_actions: ["gif"] },
);

async function renderCenter(extra: Partial<PluginCenterProps> = {}) {
  const plugins = [...(await demo.listPlugins()), importer];
  const cliTools = await demo.listCliTools();
  const logs = Array.from({ length: 30 }, (_, i) => ({ timestamp_ms: 1_700_000_000_000 + i, plugin_id: "installed.importer", level: i === 29 ? "error" : "info", message: `run ${i}` }));
  const props: PluginCenterProps = {
    open: true,
    plugins,
    cliTools,
    logs,
    onClose: vi.fn(),
    onRefreshPlugins: vi.fn(async () => {}),
    onTogglePlugin: vi.fn(),
    onUninstallPlugin: vi.fn(),
    onLaunchPlugin: vi.fn(),
    onStatus: vi.fn(),
    ...extra,
  };
  render(<PluginCenterModal {...props} />);
  return props;
}

beforeEach(() => vi.mocked(openFileDialog).mockReset());
afterEach(() => vi.restoreAllMocks());

describe("plug-in centre", () => {
  it("finds a plug-in by a keyword in other letter case and shows its details", async () => {
    const props = await renderCenter();
    fireEvent.change(screen.getByPlaceholderText("搜索插件名称或功能…"), { target: { value: "EAGLE" } });
    const list = screen.getByRole("listbox", { name: "插件列表" });
    expect(within(list).getAllByRole("option").map((o) => o.textContent)).toEqual([expect.stringContaining("Library bridge")]);
    // Listed with the window label when it declares no kind; one of two tools present counts as ready.
    expect(within(list).getByRole("option").textContent).toContain("独立窗口");
    expect(within(list).queryByText("需装依赖")).toBeNull();
    const detail = document.querySelector("[data-plugin-id='installed.importer']") as HTMLElement;
    expect(detail.textContent).toContain("右键菜单：4 项 Entry 1、Entry 2、Entry 3 等");
    expect(detail.textContent).toContain("已信任 1 项 CLI 动作");
    expect(detail.textContent).toContain("made:up");
    fireEvent.click(within(detail).getByRole("button", { name: "卸载" }));
    expect(props.onUninstallPlugin).toHaveBeenCalledWith("installed.importer");
    fireEvent.change(screen.getByPlaceholderText("搜索插件名称或功能…"), { target: { value: "zzz" } });
    expect(screen.getByText("未找到匹配的插件")).toBeTruthy();
  });

  it("shows the last 20 log lines of the plug-in, newest first", async () => {
    await renderCenter();
    fireEvent.change(screen.getByPlaceholderText("搜索插件名称或功能…"), { target: { value: "library" } });
    const log = screen.getByRole("list", { name: "插件运行日志" });
    const lines = within(log).getAllByRole("listitem");
    expect(lines).toHaveLength(20);
    expect(lines[0]!.textContent).toContain("run 29");
    expect(lines[0]!.className).toBe("plugin-log__error");
    expect(lines[19]!.textContent).toContain("run 10");
    expect(screen.getByText("当前插件运行日志 (30)")).toBeTruthy();
  });

  it("creates a template in the temporary folder when the folder dialog is cancelled", async () => {
    vi.mocked(openFileDialog).mockResolvedValue(null);
    const scaffold = vi.spyOn(demo, "scaffoldPluginTemplate");
    const props = await renderCenter();
    fireEvent.click(screen.getByRole("tab", { name: "安装与开发" }));
    fireEvent.click(screen.getByRole("radio", { name: /属性面板/ }));
    fireEvent.change(screen.getByLabelText("插件 ID"), { target: { value: " dev.panel " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "生成模板" })));
    await waitFor(() =>
      expect(scaffold).toHaveBeenCalledWith({ kind: "inspector", destDir: "/tmp/brev-dev-plugins/dev.panel", pluginId: "dev.panel", pluginName: "我的翠隼扩展" }),
    );
    await waitFor(() => expect(props.onStatus).toHaveBeenCalledWith("已生成 属性面板 模板插件并自动挂载：我的翠隼扩展"));
    expect(props.onRefreshPlugins).toHaveBeenCalled();
    expect(screen.getByRole("tab", { name: "插件管理" }).getAttribute("aria-selected")).toBe("true");
  });

  it("saves a tool path and reports a failed install with its reason", async () => {
    const setPath = vi.spyOn(demo, "setCustomCliPath");
    vi.spyOn(demo, "installPluginZip").mockRejectedValue(new Error("Plugin archive exceeds maximum file limit (1000)"));
    vi.mocked(openFileDialog).mockResolvedValue("/tmp/x.vexplugin");
    const props = await renderCenter();
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "安装 .vexplugin" })[0]!));
    await waitFor(() => expect(props.onStatus).toHaveBeenCalledWith("安装插件失败：Plugin archive exceeds maximum file limit (1000)"));
    fireEvent.click(screen.getByRole("tab", { name: /本机工具链/ }));
    const row = document.querySelector("[data-tool='ffmpeg']") as HTMLElement;
    fireEvent.click(within(row).getByRole("button", { name: "配置路径" }));
    fireEvent.change(within(row).getByLabelText("ffmpeg 路径"), { target: { value: "  " } });
    await act(async () => fireEvent.click(within(row).getByRole("button", { name: "保存" })));
    expect(setPath).toHaveBeenCalledWith("ffmpeg", null);
    expect(props.onStatus).toHaveBeenCalledWith("已更新 ffmpeg 路径配置");
  });
});
