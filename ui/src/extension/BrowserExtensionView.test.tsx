import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { discoveredEntry, hubStatusOf, overviewState } from "../bridge/recordFixtures.ts";
import type { DiscoveredResource, ExtensionHubStatus, VaultOverviewState } from "../bridge/records.ts";
import BrowserExtensionView from "./BrowserExtensionView.tsx";
import { DISMISS_FADE_MS } from "./DiscoveredInbox.tsx";
import { useExtensionPanel, type ExtensionApi } from "./useExtensionPanel.ts";

const entry = (id: string, extra: Partial<DiscoveredResource> = {}): DiscoveredResource =>
  discoveredEntry({
  id,
  url: `https://files.example.com/${id}.png`,
  page_url: `https://chat.example.com/c/${id}`,
  page_title: "会话",
  provider: "chatgpt",
  media_type: "image",
  title: `发现 ${id}`,
  ingested_asset_id: null,
  fetch_status: "ready",
  fetch_error: null,
  ...extra,
  });

const rule = (id: string) => ({
  id,
  name: id,
  enabled: true,
  keywords: [],
  target_project_id: null,
  target_category_id: null,
  add_tags: [],
});

const PAIRED_OVERVIEW = overviewState({
  rpc_port: 47831,
  extension_dist_path: "/opt/studio/extension",
  paired_extensions: [{ extension_id: "abcdefgh12", browser_name: "Microsoft Edge", paired_at: 0 }],
  projects: [
    { id: "prj_1", name: "夏季活动", color: null, sort_order: 0, asset_count: 0, created_at: 0, auto_tags: [], parent_id: null, description: null },
  ],
});

function fakeApi(overrides: Partial<Record<keyof ExtensionApi, (...args: never[]) => unknown>> = {}) {
  const api = {
    testExtensionConnection: vi.fn(async () => ({ overall_ok: true, steps: [] })),
    repairExtensionBundle: vi.fn(async () => hubStatusOf({ rpc_port: 47831 })),
    extensionInstallHelp: vi.fn(async () => ({ browser_name: "Google Chrome", extensions_url: "chrome://extensions", fallback_reason: null })),
    openExtensionFolder: vi.fn(async () => "/opt/studio/extension"),
    respondPairRequest: vi.fn(async () => PAIRED_OVERVIEW),
    revokeExtension: vi.fn(async () => PAIRED_OVERVIEW),
    ingestDiscoveredResource: vi.fn(async ({ discoveredId }: { discoveredId: string }) => ({
      status: "ingested",
      asset_id: `ast_${discoveredId}`,
    })),
    dismissDiscoveredResource: vi.fn(async () => [] as DiscoveredResource[]),
    clearDiscoveredResources: vi.fn(async () => [] as DiscoveredResource[]),
    locateInConversation: vi.fn(async () => null),
    ...overrides,
  };
  return api as unknown as ExtensionApi & typeof api;
}

/** The root's side for the view: its hub copy, the hook, and recorded root calls. */
function renderPanel({
  api = fakeApi(),
  discovered = [] as DiscoveredResource[],
  hubStatus = null as ExtensionHubStatus | null,
  overview = PAIRED_OVERVIEW as VaultOverviewState,
  embedded = false,
} = {}) {
  const root = {
    showStatus: vi.fn(),
    refreshOverview: vi.fn(async () => {}),
    refreshAssets: vi.fn(async () => {}),
    selectScope: vi.fn(),
    setSelectedId: vi.fn(),
    storeOverview: vi.fn(),
    reloadHub: vi.fn(async () => {}),
  };
  function Harness() {
    const [hub, setHub] = useState({ hubStatus, discovered });
    const { panel } = useExtensionPanel({
      api,
      hub: {
        ...hub,
        reloadHub: root.reloadHub,
        setHubStatus: (status) => setHub((h) => ({ ...h, hubStatus: status })),
        setDiscovered: (list) => setHub((h) => ({ ...h, discovered: list })),
      },
      overview,
      storeOverview: root.storeOverview,
      refreshOverview: root.refreshOverview,
      refreshAssets: root.refreshAssets,
      showStatus: root.showStatus,
      selectScope: root.selectScope,
      setSelectedId: root.setSelectedId,
    });
    return <BrowserExtensionView lang="zh" embedded={embedded} {...panel} />;
  }
  render(<Harness />);
  return { api, root };
}

const inbox = () => screen.getByRole("region", { name: "浏览器里发现的资源" });
const checkbox = (title: string) => within(inbox()).getByRole("checkbox", { name: title });

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("extension view header", () => {
  it("shows a paired extension online with its browser name before the hub has answered", () => {
    renderPanel();
    expect(screen.getByTestId("extension-title")).toHaveTextContent("已连上 · Microsoft Edge · 尚未心跳");
    expect(screen.getByText("自动归档 · 本地通道 127.0.0.1:47831")).toBeInTheDocument();
    // Something is paired, so the setup guide starts collapsed.
    expect(screen.getByRole("button", { name: /浏览器副驾已安装并完成配对/ })).toHaveAttribute("aria-expanded", "false");
  });

  it("takes the hub's own status once it is there, with the guide open when nothing is paired", () => {
    renderPanel({ hubStatus: hubStatusOf({ rpc_port: 5 }) });
    expect(screen.getByTestId("extension-title")).toHaveTextContent("尚未连接浏览器副驾");
    expect(screen.getByRole("button", { name: "4 步装好翠隼浏览器副驾" })).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("combobox", { name: "目标浏览器" })).toHaveDisplayValue("Google Chrome");
    expect(screen.getByTestId("extension-path")).toHaveTextContent("未检测到扩展目录（可点上方测试连接修复）");
  });
});

describe("discovered list", () => {
  const mixed = [
    entry("a"),
    entry("b"),
    entry("c"),
    entry("d"),
    entry("e"),
    entry("saved", { ingested_asset_id: "ast_saved" }),
    entry("busy", { fetch_status: "fetching" }),
    entry("page", { media_type: "html", preview_url: null, fetch_status: "failed", fetch_error: "HTTP 403" }),
  ];

  it("never lets a saved or fetching entry be picked, and filters by modality", () => {
    renderPanel({ discovered: mixed });
    expect(checkbox("发现 saved")).toBeDisabled();
    expect(checkbox("发现 busy")).toBeDisabled();
    expect(checkbox("发现 a")).toBeEnabled();
    expect(within(inbox()).getByText("扩展拉取中…")).toBeInTheDocument();
    expect(within(inbox()).getByText("已入库 · 去查看")).toBeInTheDocument();
    expect(within(inbox()).getByText(/拉取失败：HTTP 403/)).toBeInTheDocument();

    fireEvent.click(screen.getByRole("tab", { name: "网页矢量 1" }));
    expect(within(inbox()).getAllByRole("checkbox").map((box) => box.getAttribute("aria-label"))).toEqual(["发现 page"]);
    expect(within(inbox()).getByTestId("preview-fallback")).toHaveTextContent("HTML");
    fireEvent.click(screen.getByRole("tab", { name: "视频 0" }));
    expect(within(inbox()).getByText("当前模态分类下暂无待选资源")).toBeInTheDocument();
  });

  it("saves a batch one by one, counts the failures out and clears the selection", async () => {
    const api = fakeApi({
      ingestDiscoveredResource: async ({ discoveredId }: { discoveredId: string }) => {
        if (discoveredId === "b" || discoveredId === "d") throw new Error("下载失败");
        return { status: "ingested", asset_id: `ast_${discoveredId}` };
      },
    });
    const { root } = renderPanel({ api, discovered: mixed.slice(0, 7) });
    fireEvent.click(screen.getByRole("button", { name: "全选未入库" }));
    expect(screen.getByRole("button", { name: "取消全选" })).toBeInTheDocument();
    fireEvent.change(screen.getByRole("combobox", { name: "归入项目" }), { target: { value: "prj_1" } });
    fireEvent.click(screen.getByRole("button", { name: "批量入库 (5)" }));
    await waitFor(() => expect(root.showStatus).toHaveBeenCalledWith("已处理 3/5 条浏览器发现资源"));
    expect(root.reloadHub).toHaveBeenCalled();
    expect(root.refreshAssets).toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "批量入库 (0)" })).toBeDisabled();
  });

  it.each([
    [{ status: "ingested", asset_id: "ast_9" }, "✓ 已从浏览器发现箱无损入库", "ast_9"],
    [{ status: "queued_for_extension", asset_id: null }, "已下发给浏览器副驾代为拉取原文件，稍候自动入库…", null],
  ])("saves one entry: %j", async (answer, message, focused) => {
    const api = fakeApi({ ingestDiscoveredResource: async () => answer });
    const { root } = renderPanel({ api, discovered: [entry("a")] });
    fireEvent.click(within(inbox()).getByRole("button", { name: "入库" }));
    await waitFor(() => expect(root.showStatus).toHaveBeenCalledWith(message));
    expect(root.refreshAssets).toHaveBeenCalledTimes(focused ? 1 : 0);
    if (focused) expect(root.refreshAssets).toHaveBeenCalledWith(focused);
  });

  it("reports a failed save with its reason", async () => {
    const api = fakeApi({ ingestDiscoveredResource: async () => Promise.reject(new Error("该发现资源已过期或被移除")) });
    const { root } = renderPanel({ api, discovered: [entry("a")] });
    fireEvent.click(within(inbox()).getByRole("button", { name: "入库" }));
    await waitFor(() => expect(root.showStatus).toHaveBeenCalledWith("入库失败：该发现资源已过期或被移除"));
    expect(within(inbox()).getByRole("button", { name: "入库" })).toBeEnabled();
  });

  it("fades a dismissed entry before asking, then shows the list the core answers", async () => {
    vi.useFakeTimers();
    const api = fakeApi({ dismissDiscoveredResource: vi.fn(async () => [entry("b")]) });
    renderPanel({ api, discovered: [entry("a"), entry("b")] });
    fireEvent.click(within(inbox()).getAllByRole("button", { name: "不要了" })[0]!);
    expect(document.querySelector('[data-discovered-id="a"]')).toHaveAttribute("data-fading");
    act(() => vi.advanceTimersByTime(DISMISS_FADE_MS - 1));
    expect(api.dismissDiscoveredResource).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(api.dismissDiscoveredResource).toHaveBeenCalledWith("a");
    expect(document.querySelector('[data-discovered-id="a"]')).toBeNull();
  });

  it("clears the pending entries only, and jumps to a saved one", async () => {
    const api = fakeApi({ clearDiscoveredResources: vi.fn(async () => [entry("saved", { ingested_asset_id: "ast_7" })]) });
    const { root } = renderPanel({ api, discovered: [entry("a"), entry("saved", { ingested_asset_id: "ast_7" })] });
    fireEvent.click(screen.getByRole("button", { name: "清空待选" }));
    await waitFor(() => expect(root.showStatus).toHaveBeenCalledWith("已清空发现箱条目"));
    expect(api.clearDiscoveredResources).toHaveBeenCalledWith(false);
    expect(within(inbox()).queryByText("发现 a")).toBeNull();
    fireEvent.click(within(inbox()).getByRole("button", { name: /已入库 · 去查看/ }));
    expect(root.selectScope).toHaveBeenCalledWith({ mode: "all" });
    expect(root.setSelectedId).toHaveBeenCalledWith("ast_7");
  });
});

describe("pairing from the view", () => {
  const pendingStatus = hubStatusOf({
    rpc_port: 5,
    pending_pair_requests: [{ nonce: "nonce-1", extension_id: "abcdefghijkl", browser_name: "Arc", requested_at: Date.now() }],
  });

  it.each([
    ["允许连接", true, "✓ 浏览器副驾配对成功！"],
    ["拒绝", false, "已拒绝该连接请求"],
  ])("%s answers the request, stores the overview and re-reads the hub", async (button, approve, message) => {
    const answer = { ...PAIRED_OVERVIEW, pending_pair_requests: [] };
    const api = fakeApi({ respondPairRequest: vi.fn(async () => answer) });
    const { root } = renderPanel({ api, hubStatus: pendingStatus });
    expect(screen.getByText("Arc 中的翠隼副驾请求配对连接")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(root.showStatus).toHaveBeenCalledWith(message));
    expect(api.respondPairRequest).toHaveBeenCalledWith("nonce-1", approve);
    expect(root.storeOverview).toHaveBeenCalledWith(answer);
    expect(root.reloadHub).toHaveBeenCalled();
  });

  it("revokes a paired extension inside the preferences and counts the automation rules", async () => {
    const { api, root } = renderPanel({
      embedded: true,
      overview: { ...PAIRED_OVERVIEW, automation: { auto_tag: false, auto_categorize: false, rules: [rule("r1"), rule("r2")] } },
    });
    expect(screen.getByText("已配置 2 条规则")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "断开授权" }));
    await waitFor(() => expect(api.revokeExtension).toHaveBeenCalledWith("abcdefgh12"));
    await waitFor(() => expect(root.reloadHub).toHaveBeenCalled());
    expect(root.storeOverview).toHaveBeenCalledWith(PAIRED_OVERVIEW);
  });

  it("shows neither the paired list nor the rules in the main area", () => {
    renderPanel();
    expect(screen.queryByRole("button", { name: "断开授权" })).toBeNull();
  });
});

describe("diagnosis, repair and install help", () => {
  it("runs the diagnosis, repairs from a step that offers it and runs it again", async () => {
    const api = fakeApi({
      testExtensionConnection: vi.fn(async () => ({
        overall_ok: false,
        steps: [
          { id: "rpc_bundle", title: "本地服务与扩展文件", status: "error", detail: "扩展目录缺少 manifest.json", can_repair: true },
          { id: "extension_heartbeat", title: "扩展心跳", status: "warn", detail: "尚未收到心跳", can_repair: false },
        ],
      })),
    });
    const { root } = renderPanel({ api });
    fireEvent.click(screen.getByRole("button", { name: "测试连接" }));
    const panel = await screen.findByRole("region", { name: "连接链路 3 步体检" });
    await within(panel).findByText("发现待处理项");
    expect(within(panel).getByText("扩展目录缺少 manifest.json")).toBeInTheDocument();
    fireEvent.click(within(panel).getByRole("button", { name: "一键修复目录" }));
    await waitFor(() => expect(api.testExtensionConnection).toHaveBeenCalledTimes(2));
    expect(api.repairExtensionBundle).toHaveBeenCalledTimes(1);
    expect(root.showStatus).toHaveBeenCalledWith("✓ 已同步最新版浏览器扩展到本地目录");
  });

  it("reports a failed repair", async () => {
    const api = fakeApi({ repairExtensionBundle: async () => Promise.reject(new Error("磁盘已满")) });
    const root = { showStatus: vi.fn(), reloadHub: vi.fn(async () => {}) };
    const panel = renderPanelHook(api, root);
    await act(() => panel.onRepairBundle());
    expect(root.showStatus).toHaveBeenCalledWith("修复扩展目录失败：磁盘已满");
  });

  it("copies the extension folder's path when the browser and the folder were opened", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const api = fakeApi({
      extensionInstallHelp: vi.fn(async () => ({
        browser_name: "Google Chrome",
        extensions_url: "chrome://extensions",
        extension_dir: "/opt/studio/extension",
        fallback_reason: null,
      })),
    });
    const { root } = renderPanel({ api, hubStatus: hubStatusOf({ rpc_port: 5 }) });
    fireEvent.click(screen.getByRole("button", { name: "打开 Google Chrome 扩展页" }));
    await waitFor(() => expect(root.showStatus).toHaveBeenCalledWith("已在文件管理器中定位扩展目录并打开 Google Chrome 扩展页（路径已复制）"));
    expect(writeText.mock.calls).toEqual([["/opt/studio/extension"]]);
    expect(api.extensionInstallHelp).toHaveBeenCalledWith("chrome");
  });

  it("shows and copies the extensions page when the browser could not be opened", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const api = fakeApi({
      extensionInstallHelp: vi.fn(async () => ({
        browser_name: "Microsoft Edge",
        extensions_url: "edge://extensions",
        extension_dir: "/opt/studio/extension",
        fallback_reason: "本机未检测到 Microsoft Edge，请复制 edge://extensions 粘贴到你常用的 Chromium 浏览器地址栏",
      })),
    });
    const { root } = renderPanel({
      api,
      hubStatus: hubStatusOf({
        rpc_port: 5,
        browsers: [
          { id: "chrome", name: "Google Chrome", installed: true, app_path: null, extensions_url: "chrome://extensions", short_hint: "" },
          { id: "edge", name: "Microsoft Edge", installed: false, app_path: null, extensions_url: "edge://extensions", short_hint: "" },
        ],
      }),
    });
    fireEvent.change(screen.getByRole("combobox", { name: "目标浏览器" }), { target: { value: "edge" } });
    fireEvent.click(screen.getByRole("button", { name: "打开 Microsoft Edge 扩展页" }));
    expect(await screen.findByText(/本机未检测到 Microsoft Edge/)).toBeInTheDocument();
    expect(api.extensionInstallHelp).toHaveBeenCalledWith("edge");
    await waitFor(() => expect(writeText.mock.calls).toEqual([["edge://extensions"]]));
    expect(root.showStatus).toHaveBeenCalledWith("已在文件管理器中定位扩展目录并打开 Microsoft Edge 扩展页（路径已复制）");
  });
});

/** The hook alone, for callbacks the view reaches only through a step it draws conditionally. */
function renderPanelHook(api: ExtensionApi, root: { showStatus(message: string): void; reloadHub(): Promise<unknown> }) {
  let panel!: ReturnType<typeof useExtensionPanel>["panel"];
  function Probe() {
    panel = useExtensionPanel({
      api,
      hub: { hubStatus: null, discovered: [], reloadHub: root.reloadHub, setHubStatus: vi.fn(), setDiscovered: vi.fn() },
      overview: {},
      storeOverview: vi.fn(),
      refreshOverview: vi.fn(async () => {}),
      refreshAssets: vi.fn(async () => {}),
      showStatus: root.showStatus,
      selectScope: vi.fn(),
      setSelectedId: vi.fn(),
    }).panel;
    return null;
  }
  render(<Probe />);
  return panel;
}
