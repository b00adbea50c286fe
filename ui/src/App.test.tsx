import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "./App.tsx";
import { bridgeApi } from "./bridge/bridgeApi.ts";
import { assetDetailOf, assetRow, overviewState, unconfiguredOverview } from "./bridge/recordFixtures.ts";
import type { AssetListItem } from "./bridge/records.ts";
import { webMockApi } from "./bridge/webMockBridge.ts";
import { startStartupReads, takeArrivedStartupScreen } from "./workspace/startupReads.ts";

function systemScheme(light: boolean) {
  vi.stubGlobal(
    "matchMedia",
    vi.fn(() => ({ matches: light, addEventListener: vi.fn(), removeEventListener: vi.fn() })),
  );
}

type Call = { cmd: string; args: Record<string, unknown> };

/**
 * A native shell whose commands answer from a small table; every call is
 * recorded. Commands without an answer resolve with null.
 */
function fakeShell(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Call[] = [];
  const bridge: {
    invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
    emit?: (name: string, payload: unknown) => void;
  } = {
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      return answer ? answer(args) : null;
    },
  };
  vi.stubGlobal("__BREVONIX_INTERNALS__", bridge);
  const filters = () => calls.filter((c) => c.cmd === "cmd_list_assets_page").map((c) => c.args.filter as Record<string, unknown>);
  return { calls, bridge, filters };
}

const item = (id: string, extra: Partial<AssetListItem> = {}) =>
  assetRow({ id, title: `作品 ${id}`, file_name: `${id}.png`, width: 100, height: 100, ...extra });

const CONFIGURED = overviewState({ vault_name: "Studio", total_assets: 2, unassigned_assets: 1 });

beforeEach(() => {
  // A returning user: the welcome tour was seen.
  localStorage.setItem("brevonix:onboarded", "true");
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("render gate", () => {
  it("draws only an empty canvas and the error card while the overview cannot be read", async () => {
    const demoOverview = webMockApi.getOverview;
    webMockApi.getOverview = async () => {
      throw new Error("Vault not configured");
    };
    try {
      render(<App />);
      const card = await screen.findByRole("alert");
      expect(card).toHaveTextContent("读取素材库概览失败：Vault not configured");
      expect(screen.getByTestId("empty-canvas")).toBeInTheDocument();
      expect(screen.queryByRole("searchbox")).toBeNull();
    } finally {
      webMockApi.getOverview = demoOverview;
    }
  });

  it("offers the vault choice without a vault and opens a recent vault into the workbench", async () => {
    const shell = fakeShell({
      get_vault_overview: () => unconfiguredOverview({ recent_vaults: ["/data/Studio"] }),
      open_or_create_vault: () => CONFIGURED,
      cmd_list_assets_page: () => ({ items: [item("a")], total_matched: 1, has_more: false }),
    });
    render(<App />);
    expect(await screen.findByRole("heading", { name: "欢迎使用 翠隼（Brevonix）" })).toBeInTheDocument();
    expect(screen.queryByRole("searchbox")).toBeNull();
    expect(shell.filters()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "/data/Studio" }));
    expect(await screen.findByRole("searchbox")).toBeInTheDocument();
    expect(shell.calls.find((c) => c.cmd === "open_or_create_vault")?.args).toEqual({ path: "/data/Studio" });
    await waitFor(() => expect(shell.filters()).toHaveLength(1));
  });
});

describe("start-up", () => {
  it("takes over the overview and first page read sent before the interface mounted", async () => {
    const shell = fakeShell({
      get_vault_overview: () => CONFIGURED,
      cmd_list_assets_page: () => ({ items: [item("a")], total_matched: 1, has_more: false }),
    });
    startStartupReads(bridgeApi);
    expect(shell.calls.map((c) => c.cmd)).toEqual(["get_vault_overview", "cmd_list_assets_page"]);
    render(<App />);
    expect(await screen.findAllByText("作品 a")).not.toHaveLength(0);
    await waitFor(() => expect(shell.calls.some((c) => c.cmd === "cmd_check_clipboard_on_ready")).toBe(true));
    expect(shell.calls.filter((c) => c.cmd === "get_vault_overview")).toHaveLength(1);
    expect(shell.filters()).toEqual([{ sort_by: "newest", collapse_lineage: true, limit: 200, offset: 0 }]);
  });

  it("renders the workbench with its cards at once when the start-up reads came before it mounted", async () => {
    const shell = fakeShell({
      get_vault_overview: () => CONFIGURED,
      cmd_list_assets_page: () => ({ items: [item("a"), item("b")], total_matched: 2, has_more: false }),
    });
    startStartupReads(bridgeApi);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const startup = takeArrivedStartupScreen();
    expect(startup?.page).not.toBeNull();
    render(<App startup={startup} />);
    // Drawn by the first render, selection included; nothing is asked for again.
    expect(screen.getAllByText("作品 a")).not.toHaveLength(0);
    expect(document.querySelector('[data-asset-id="a"]')?.getAttribute("data-selected")).toBe("true");
    await waitFor(() => expect(shell.calls.some((c) => c.cmd === "cmd_check_clipboard_on_ready")).toBe(true));
    expect(shell.calls.filter((c) => c.cmd === "get_vault_overview")).toHaveLength(1);
    expect(shell.filters()).toHaveLength(1);
  });

  it("never shows the empty gallery while the first page is on its way", async () => {
    // The page answers a little after the overview, as a larger page does.
    fakeShell({
      get_vault_overview: () => CONFIGURED,
      cmd_list_assets_page: () =>
        new Promise((resolve) => setTimeout(() => resolve({ items: [item("a")], total_matched: 1, has_more: false }), 40)),
    });
    startStartupReads(bridgeApi);
    let sawEmptyGallery = false;
    const watch = new MutationObserver(() => {
      if (document.querySelector(".gallery-empty")) sawEmptyGallery = true;
    });
    watch.observe(document.body, { childList: true, subtree: true });
    render(<App />);
    expect(await screen.findAllByText("作品 a")).not.toHaveLength(0);
    watch.disconnect();
    expect(sawEmptyGallery).toBe(false);
  });

  it("asks again for a first page whose early read failed", async () => {
    let pages = 0;
    const shell = fakeShell({
      get_vault_overview: () => CONFIGURED,
      cmd_list_assets_page: () => {
        pages += 1;
        if (pages === 1) throw new Error("index busy");
        return { items: [item("b")], total_matched: 1, has_more: false };
      },
    });
    startStartupReads(bridgeApi);
    render(<App />);
    expect(await screen.findAllByText("作品 b")).not.toHaveLength(0);
    expect(shell.filters()).toHaveLength(2);
  });

  it("drops the early page when no vault is open, so a vault opened later lists afresh", async () => {
    let pages = 0;
    const shell = fakeShell({
      get_vault_overview: () => unconfiguredOverview({ recent_vaults: ["/data/Studio"] }),
      open_or_create_vault: () => CONFIGURED,
      cmd_list_assets_page: () => {
        pages += 1;
        return { items: [item(pages === 1 ? "stale" : "fresh")], total_matched: 1, has_more: false };
      },
    });
    startStartupReads(bridgeApi);
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "/data/Studio" }));
    expect(await screen.findAllByText("作品 fresh")).not.toHaveLength(0);
    expect(screen.queryByText("作品 stale")).toBeNull();
    expect(shell.filters()).toHaveLength(2);
  });



  it("reads the overview, lists the first page and the service states once the vault is configured", async () => {
    const shell = fakeShell({
      get_vault_overview: () => CONFIGURED,
      cmd_list_assets_page: () => ({ items: [item("a"), item("b")], total_matched: 2, has_more: false }),
    });
    render(<App />);
    await waitFor(() => expect(shell.calls.some((c) => c.cmd === "cmd_check_clipboard_on_ready")).toBe(true));
    const commands = shell.calls.map((c) => c.cmd);
    expect(commands[0]).toBe("get_vault_overview");
    for (const cmd of [
      "cmd_list_watch_folders",
      "cmd_get_extension_hub_status",
      "cmd_list_discovered_resources",
      "cmd_get_mcp_hub_status",
      "cmd_get_whisper_status",
      "cmd_set_clipboard_watch_enabled",
      "cmd_get_compute_gateway_config",
      "cmd_fetch_kavrino_snapshot",
      "cmd_account_get_summary",
    ]) {
      expect(commands).toContain(cmd);
    }
    expect(shell.filters()[0]).toEqual({ sort_by: "newest", collapse_lineage: true, limit: 200, offset: 0 });
    // The service reads wait for the first page.
    expect(commands.indexOf("cmd_get_extension_hub_status")).toBeGreaterThan(commands.indexOf("cmd_list_assets_page"));
    // The first listed asset becomes the selection and its detail is read.
    await waitFor(() =>
      expect(shell.calls.find((c) => c.cmd === "cmd_get_asset_detail")?.args).toEqual({ assetId: "a" }),
    );
    expect(await screen.findAllByText("作品 a")).not.toHaveLength(0);
  });

  it("adopts the native language and offers undo for undoable news", async () => {
    const shell = fakeShell({
      get_vault_overview: () => ({ ...CONFIGURED, app_language: "en", undo_state: { can_undo: true, undo_label: null, can_redo: false, redo_label: null } }),
      cmd_list_assets_page: () => ({ items: [], total_matched: 0, has_more: false }),
    });
    render(<App />);
    expect(await screen.findByRole("tab", { name: /Library/ })).toBeInTheDocument();
    act(() => shell.bridge.emit?.("vault://editor-autosaved", "已移入回收站（Ctrl+Z 可撤回）"));
    expect(screen.getByRole("status")).toHaveTextContent("已移入回收站（Ctrl+Z 可撤回）");
    // The interface itself speaks the adopted language.
    expect(screen.getByRole("button", { name: /^Undo \(Ctrl\+Z\)/ })).toBeInTheDocument();
  });

  it("turns the theme toggle under mode 'system' into an explicit mode", async () => {
    systemScheme(false);
    localStorage.setItem("ft_app_prefs_v4", JSON.stringify({ themeMode: "system" }));
    render(<App />);
    fireEvent.click(await screen.findByTitle("切换至「晨雾玻璃」浅色主题"));
    expect(JSON.parse(localStorage.getItem("ft_app_prefs_v4")!)).toMatchObject({ themeMode: "light" });
    expect(document.documentElement).toHaveAttribute("data-theme", "light");
    expect(screen.getByTitle("切换至「曜石玻璃」深色主题")).toHaveTextContent("曜石");
  });
});

describe("scopes and search", () => {
  const listing = () =>
    fakeShell({
      get_vault_overview: () => CONFIGURED,
      cmd_list_assets_page: (args) => {
        const filter = args.filter as Record<string, unknown>;
        return filter.archived_only ? { items: [], total_matched: 0, has_more: false } : { items: [item("a")], total_matched: 1, has_more: false };
      },
    });

  it("lists the unassigned inbox and the trash with their scope keys", async () => {
    const shell = listing();
    render(<App />);
    const sidebar = await screen.findByRole("complementary", { name: "导航栏" });
    fireEvent.click(within(sidebar).getByText("待整理"));
    await waitFor(() => expect(shell.filters().at(-1)).toMatchObject({ project_id: "__unassigned__" }));
    fireEvent.click(within(sidebar).getByText("回收站"));
    await waitFor(() => expect(shell.filters().at(-1)).toMatchObject({ archived_only: true }));
    expect(await screen.findByText("回收站是空的")).toBeInTheDocument();
    // Back returns to the previous scope without adding to the history.
    fireEvent.click(screen.getByRole("button", { name: "返回" }));
    await waitFor(() => expect(shell.filters().at(-1)).toMatchObject({ project_id: "__unassigned__" }));
  });

  it("lists once, after typing stops, and shows the query's chips", async () => {
    const shell = listing();
    render(<App />);
    const box = await screen.findByRole("searchbox");
    await waitFor(() => expect(shell.filters()).toHaveLength(1));
    for (const text of ["t", "ty", "type:vid", "type:video #海报"]) fireEvent.change(box, { target: { value: text } });
    await waitFor(() => expect(shell.filters()).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(shell.filters().map((f) => f.search)).toEqual([undefined, "type:video #海报"]);
    const chips = screen.getByRole("list", { name: "当前筛选" });
    expect(within(chips).getAllByRole("listitem").map((chip) => chip.textContent)).toEqual(["模态：视频", "标签：#海报"]);
    fireEvent.click(within(chips).getByRole("button", { name: "移除 #海报" }));
    expect(box).toHaveValue("type:video");
  });
});

describe("vault switch", () => {
  it("lands on all assets and starts the selection over, from any scope", async () => {
    const vaults = { ...CONFIGURED, vault_path: "/v/A", recent_vaults: ["/v/A", "/v/B"] };
    const shell = fakeShell({
      get_vault_overview: () => vaults,
      open_or_create_vault: (args) => ({ ...vaults, vault_name: "B", vault_path: args.path }),
      cmd_list_assets_page: (args) => {
        const filter = args.filter as Record<string, unknown>;
        return { items: filter.archived_only ? [] : [item("b1")], total_matched: 1, has_more: false };
      },
    });
    render(<App />);
    const sidebar = await screen.findByRole("complementary", { name: "导航栏" });
    fireEvent.click(within(sidebar).getByText("回收站"));
    await waitFor(() => expect(shell.filters().at(-1)).toMatchObject({ archived_only: true }));
    fireEvent.click(within(sidebar).getByRole("button", { name: /Studio/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: "B" }));
    expect(await screen.findByText("已切换资产库：B")).toBeInTheDocument();
    expect(shell.calls.find((c) => c.cmd === "open_or_create_vault")?.args).toEqual({ path: "/v/B" });
    // The gallery asks again once the switch has landed, which a loaded machine can draw after the notice.
    await waitFor(() => expect(shell.filters().at(-1)).not.toHaveProperty("archived_only"));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("全部 AI 资产");
    // The selection starts over: the new vault's first asset is selected and read.
    await waitFor(() => expect(shell.calls.filter((c) => c.cmd === "cmd_get_asset_detail").at(-1)?.args).toEqual({ assetId: "b1" }));
  });
});

describe("selection", () => {
  it("keeps a discarded selection and its inspector, and gets it back in the list with undo", async () => {
    let archived = false;
    const listed = () => [item("a"), ...(archived ? [] : [item("b", { title: "作品 b" })])];
    const shell = fakeShell({
      get_vault_overview: () => ({ ...CONFIGURED, undo_state: { can_undo: archived, undo_label: null, can_redo: false, redo_label: null } }),
      cmd_list_assets_page: () => ({ items: listed(), total_matched: listed().length, has_more: false }),
      cmd_get_asset_detail: (args) => assetDetailOf(item(String(args.assetId), { is_archived: archived })),
      cmd_update_asset_meta: () => {
        archived = true;
        return null;
      },
      cmd_undo: () => {
        archived = false;
        return [{ ...CONFIGURED }, "淘汰"];
      },
    });
    render(<App />);
    const card = (await screen.findByText("作品 b")).closest("[data-asset-id]") as HTMLElement;
    fireEvent.click(card);
    const inspector = screen.getByRole("complementary", { name: "检视器" });
    await waitFor(() => expect(within(inspector).getByRole("heading")).toHaveTextContent("作品 b"));
    fireEvent.pointerEnter(card);
    fireEvent.mouseEnter(card);
    fireEvent.click(within(card).getByTitle("淘汰移入回收站 (Ctrl+Z 可撤回)"));
    await waitFor(() => expect(document.querySelector('[data-asset-id="b"]')).toBeNull());
    // The selection stays on the discarded asset: its detail still reads.
    await waitFor(() =>
      expect(shell.calls.filter((c) => c.cmd === "cmd_get_asset_detail").at(-1)?.args).toEqual({ assetId: "b" }),
    );
    expect(within(inspector).getByRole("heading")).toHaveTextContent("作品 b");
    fireEvent.click(await screen.findByRole("button", { name: /撤销 \(Ctrl\+Z\)/ }));
    await waitFor(() => expect(document.querySelector('[data-asset-id="b"]')).not.toBeNull());
    expect(document.querySelector('[data-asset-id="b"]')).toHaveAttribute("data-selected", "true");
  });
});

describe("background notices", () => {
  it("offers new watched-folder files and files them under the predicted project", async () => {
    const shell = fakeShell({
      get_vault_overview: () => CONFIGURED,
      cmd_list_assets_page: () => ({ items: [], total_matched: 0, has_more: false }),
      cmd_ingest_watch_folder_batch: () => 2,
    });
    render(<App />);
    await screen.findByRole("searchbox");
    await waitFor(() => expect(shell.bridge.emit).toBeDefined());
    act(() =>
      shell.bridge.emit?.("vault://watch-folder-incoming", {
        folder_label: "下载",
        folder_path: "/home/me/Downloads",
        default_project_id: "prj_default",
        predicted_project_id: "prj_guess",
        predicted_project_name: "品牌",
        files: [
          { path: "/home/me/Downloads/a.png", name: "a.png" },
          { path: "/home/me/Downloads/b.png", name: "b.png" },
        ],
      }),
    );
    expect(await screen.findByText("中转目录「下载」新增 2 个新素材")).toBeInTheDocument();
    expect(screen.getByText("智能预测归属：品牌 · a.png、b.png")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "入库并清理" }));
    expect(await screen.findByText("已归档 2 个新素材入库，并将原文件安全移入废纸篓")).toBeInTheDocument();
    expect(shell.calls.find((c) => c.cmd === "cmd_ingest_watch_folder_batch")?.args).toEqual({
      paths: ["/home/me/Downloads/a.png", "/home/me/Downloads/b.png"],
      projectId: "prj_guess",
      moveSourceToTrash: true,
    });
    expect(screen.queryByText(/中转目录「下载」/)).toBeNull();
  });

  it("asks about a pairing request in its dialog and approves it with its button", async () => {
    const pending = { ...CONFIGURED, pending_pair_requests: [{ nonce: "n1", extension_id: "ext", browser_name: "Chromium", requested_at: Date.now() }] };
    const shell = fakeShell({
      get_vault_overview: () => pending,
      cmd_list_assets_page: () => ({ items: [], total_matched: 0, has_more: false }),
      cmd_respond_pair_request: () => CONFIGURED,
    });
    render(<App />);
    // The dialog's module loads on first use.
    const dialog = await screen.findByRole("dialog", { name: "浏览器副驾请求连接" }, { timeout: 5000 });
    expect(within(dialog).getByTestId("pair-browser")).toHaveTextContent("Chromium");
    // An Enter that reaches the window is meant for something else.
    fireEvent.keyDown(window, { key: "Enter" });
    expect(shell.calls.some((c) => c.cmd === "cmd_respond_pair_request")).toBe(false);
    fireEvent.click(within(dialog).getByRole("button", { name: "信任并立即连接" }));
    expect(await screen.findByText("✓ 浏览器副驾已信任并成功连接！", undefined, { timeout: 5000 })).toBeInTheDocument();
    expect(shell.calls.filter((c) => c.cmd === "cmd_respond_pair_request").map((c) => c.args)).toEqual([
      { nonce: "n1", approve: true },
    ]);
    expect(screen.queryByRole("dialog", { name: "浏览器副驾请求连接" })).toBeNull();
  });
});

describe("error card", () => {
  it("opens the extension hub from its recovery action, with no step back to record", async () => {
    const pending = { ...CONFIGURED, pending_pair_requests: [{ nonce: "n1", extension_id: "ext", browser_name: "Chromium", requested_at: Date.now() }] };
    fakeShell({
      get_vault_overview: () => pending,
      cmd_list_assets_page: () => ({ items: [], total_matched: 0, has_more: false }),
      cmd_respond_pair_request: () => {
        throw JSON.stringify({ code: "EXTENSION_OFFLINE", message: "浏览器扩展未连接" });
      },
    });
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "信任并立即连接" }));
    const card = await screen.findByRole("alert");
    expect(card).toHaveTextContent("浏览器扩展未连接");
    fireEvent.click(within(card).getByRole("button", { name: "打开浏览器扩展中心" }));
    await waitFor(() => expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("浏览器副驾"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("button", { name: "返回" })).toBeNull();
  });
});
