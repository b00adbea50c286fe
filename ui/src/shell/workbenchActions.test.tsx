import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { unconfiguredOverview } from "../bridge/recordFixtures.ts";
import App from "../App.tsx";
import { emitLocalEvent } from "../bridge/events.ts";
import { MENU_ACTION_EVENT } from "../events/eventNames.ts";

const uiSource = join(__dirname, "..");
const coreMenu = readFileSync(join(uiSource, "../../src/core/app_menu.cpp"), "utf8");

/** Every item id the core's menus send, and the prefixes of the items that carry a parameter. */
function coreMenuIds(): { ids: string[]; prefixes: string[] } {
  const ids = new Set<string>();
  const prefixes = new Set<string>();
  for (const [, id, tail] of coreMenu.matchAll(/action\("(menu:[^"]+)"(\s*\+)?/gu)) {
    if (tail) prefixes.add(id!);
    else ids.add(id!);
  }
  for (const [, id] of coreMenu.matchAll(/check\("(menu:[^"]+)"/gu)) ids.add(id!);
  return { ids: [...ids].sort(), prefixes: [...prefixes].sort() };
}

function interfaceSources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) interfaceSources(path, out);
    else if (/\.tsx?$/u.test(name) && !/\.test\.tsx?$/u.test(name)) out.push(readFileSync(path, "utf8"));
  }
  return out;
}

describe("the native menus", () => {
  it("every item the core sends has a handler in the interface", () => {
    const { ids, prefixes } = coreMenuIds();
    expect(ids.length).toBeGreaterThan(40);
    const text = interfaceSources(uiSource).join("\n");
    const handled = new Set([...text.matchAll(/"(menu:[^"]+)":\s/gu)].map((m) => m[1]!));
    // The core acts on these itself and never sends them to the page; the empty recent list is disabled.
    const keptByCore = ["menu:app:quit", "menu:app:show", "menu:library:recent:none"];
    expect(coreMenu).toMatch(/id == "menu:app:quit"/u);
    expect(coreMenu).toMatch(/id == "menu:app:show"/u);
    expect(coreMenu).toMatch(/"menu:library:recent:none"[^;]*\);\s*none\.enabled = false;/u);
    const missing = ids.filter((id) => !keptByCore.includes(id) && !handled.has(id));
    expect(missing).toEqual([]);
    // Items with a parameter are taken by a fallback that matches their prefix.
    expect(prefixes).toEqual(["menu:plugin:open:", "menu:vault:open:"]);
    expect(text).toContain('id.startsWith("menu:plugin:open:")');
    expect(text).toContain("/^menu:vault:open:(\\d+)$/");
  });
});

describe("menu items that open their views", () => {
  beforeEach(() => localStorage.setItem("brevonix:onboarded", "true"));

  const menu = (action: string) => act(() => emitLocalEvent(MENU_ACTION_EVENT, { action }));

  it("the studio share item opens the presentation kit", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    menu("menu:file:studio_share");
    expect(await screen.findByRole("dialog", { name: "提案呈现与客户审阅套件" })).toBeInTheDocument();
  });

  it("the pitch item opens pitch mode on the gallery's list", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    await waitFor(() => expect(document.querySelectorAll(".gallery [data-asset-id]").length).toBeGreaterThan(0));
    menu("menu:view:pitch");
    const pitch = await screen.findByRole("dialog", { name: "情绪板与现场提案" });
    expect(pitch).toHaveTextContent(/CURATED MOODBOARD · \d\d WORKS/);
  });

  it("the export item opens the export dialog on the selection", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    menu("menu:file:export_computer");
    expect(await screen.findByRole("dialog", { name: "导出到电脑" })).toHaveTextContent("当前将导出 1 项作品");
  });

  it("the delivery item opens the delivery dialog", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    menu("menu:file:batch_delivery");
    expect(await screen.findByRole("dialog", { name: "商业交付打包" })).toBeInTheDocument();
  });

  it("open the ChatGPT export dialog from the menu and from the core's open-modal request", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    const title = "导入 ChatGPT 官方历史导出包（1 年 / 全量无风控）";
    menu("menu:file:import_chatgpt");
    expect(await screen.findByRole("dialog", { name: title })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: title })).toBeNull());
    act(() => emitLocalEvent("vault://open-modal", "chatgpt_export"));
    expect(await screen.findByRole("dialog", { name: title })).toBeInTheDocument();
  });

  it("focus the search box, open the library switcher and its new-library form", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    menu("menu:view:focus_search");
    expect(document.activeElement).toBe(document.querySelector(".search-box input"));
    const manager = () => screen.queryByRole("dialog", { name: "翠隼 资源库管理与迁移中心" });
    menu("menu:library:open_manager");
    expect(manager()).not.toBeNull();
    expect(screen.getByRole("tab", { name: /打开 \/ 切换库/ })).toHaveAttribute("aria-selected", "true");
    menu("menu:library:open_manager");
    await waitFor(() => expect(manager()).toBeNull());
    menu("menu:library:new_vault");
    expect(await screen.findByRole("tab", { name: /新建资源库/ })).toHaveAttribute("aria-selected", "true");
    menu("menu:library:import_eagle");
    expect(await screen.findByRole("tab", { name: /无损导入 Eagle 库/ })).toHaveAttribute("aria-selected", "true");
  });
});

describe("the workbench keys", () => {
  beforeEach(() => localStorage.setItem("brevonix:onboarded", "true"));

  // As a browser does: at the focused element, bubbling up to the window.
  const key = (init: KeyboardEventInit) =>
    act(() => void (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

  it("reach the popovers, the rename field, triage, the library switcher, pitch mode and the export dialog", async () => {
    render(<App />);
    const card = (await waitFor(() => {
      const first = document.querySelector<HTMLElement>("[data-asset-id]");
      expect(first).not.toBeNull();
      return first!;
    }))!;
    act(() => card.click());

    key({ key: "f" });
    expect(screen.getByRole("dialog", { name: "快速归类" })).toBeInTheDocument();
    key({ key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "快速归类" })).toBeNull());
    key({ key: "t" });
    expect(screen.getByRole("dialog", { name: "快速打标" })).toBeInTheDocument();
    key({ key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "快速打标" })).toBeNull());

    key({ key: "F2" });
    await waitFor(() => expect(document.activeElement?.tagName).toBe("INPUT"));
    act(() => (document.activeElement as HTMLElement).blur());

    key({ key: "P", shiftKey: true });
    expect(await screen.findByRole("dialog", { name: "情绪板与现场提案" })).toBeInTheDocument();
    key({ key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "情绪板与现场提案" })).toBeNull());

    key({ key: "e", ctrlKey: true });
    expect(await screen.findByRole("dialog", { name: "导出到电脑" })).toBeInTheDocument();
    key({ key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "导出到电脑" })).toBeNull());

    key({ key: "E", ctrlKey: true, shiftKey: true });
    expect(await screen.findByRole("dialog", { name: "商业交付打包" })).toBeInTheDocument();
    key({ key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "商业交付打包" })).toBeNull());

    key({ key: "l", ctrlKey: true });
    expect(screen.getByRole("dialog", { name: "翠隼 资源库管理与迁移中心" })).toBeInTheDocument();
    key({ key: "l", ctrlKey: true });
    expect(screen.queryByRole("dialog", { name: "翠隼 资源库管理与迁移中心" })).toBeNull();

    key({ key: "T", shiftKey: true });
    expect(await screen.findByRole("dialog", { name: "60 秒极速速筛" })).toBeInTheDocument();
  });
});

describe("the palette's commands and the title bar's tools", () => {
  beforeEach(() => localStorage.setItem("brevonix:onboarded", "true"));

  const status = () => document.querySelector(".status-line")?.textContent ?? "";

  it("each command entry opens its view or says its part is not available yet", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    const run = (query: string) => {
      act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "j", ctrlKey: true, bubbles: true })));
      const field = screen.getByRole("combobox", { name: "快速跳转" });
      fireEvent.change(field, { target: { value: query } });
      fireEvent.keyDown(field, { key: "Enter" });
    };
    run("ROI");
    expect(await screen.findByRole("dialog", { name: "工作室资产价值与 ROI 洞察" })).toBeInTheDocument();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "工作室资产价值与 ROI 洞察" })).toBeNull());
    run("资源库");
    expect(document.querySelector(".library-menu")).not.toBeNull();
    for (const [query, dialog] of [
      ["商业交付打包", "商业交付打包"],
      ["导出到电脑", "导出到电脑"],
      ["现场提案", "情绪板与现场提案"],
      ["审片回执", "导入甲方审片回执"],
    ] as const) {
      run(query);
      expect(await screen.findByRole("dialog", { name: dialog })).toBeInTheDocument();
      fireEvent.keyDown(window, { key: "Escape" });
      await waitFor(() => expect(screen.queryByRole("dialog", { name: dialog })).toBeNull());
    }
    run("速筛");
    expect(await screen.findByRole("dialog", { name: "60 秒极速速筛" })).toBeInTheDocument();
  });

  it("the automation panel opens on the routing rules from the menu until the palette or the sidebar opened its presets", async () => {
    render(<App />);
    const sidebar = await screen.findByRole("complementary", { name: "导航栏" });
    const panel = "自动化整理与一键交付预设中心";
    const menu = (action: string) => act(() => emitLocalEvent(MENU_ACTION_EVENT, { action }));
    const selectedTab = () => within(screen.getByRole("dialog", { name: panel })).getByRole("tab", { selected: true }).textContent;
    menu("menu:library:automation");
    expect(await screen.findByRole("dialog", { name: panel })).toBeInTheDocument();
    expect(selectedTab()).toBe("入库智能路由");
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: panel })).toBeNull());

    fireEvent.click(within(sidebar).getByRole("button", { name: "自动化整理与一键交付预设" }));
    expect(await screen.findByRole("dialog", { name: panel })).toBeInTheDocument();
    expect(selectedTab()).toMatch(/^一键交付与整理预设 \(\d+\)$/u);
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: panel })).toBeNull());
    menu("menu:library:automation");
    expect(await screen.findByRole("dialog", { name: panel })).toBeInTheDocument();
    expect(selectedTab()).toMatch(/^一键交付与整理预设/u);
  });

  it("the preferences' extension tab manages the automation rules in the automation panel", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: "menu:app:preferences" }));
    fireEvent.click(await screen.findByRole("tab", { name: /浏览器副驾/u }));
    // The extension view is loaded on first use.
    fireEvent.click(await screen.findByRole("button", { name: "管理自动化规则" }, { timeout: 5000 }));
    const panel = await screen.findByRole("dialog", { name: "自动化整理与一键交付预设中心" });
    expect(within(panel).getByRole("tab", { selected: true }).textContent).toBe("入库智能路由");
  });

  it("an asset's menu drafts a template from it into the templates view's editor", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    const image = '.gallery [data-asset-id="ast_demo_kv_v3"]';
    await waitFor(() => expect(document.querySelector(image)).not.toBeNull());
    fireEvent.contextMenu(document.querySelector(image) as Element);
    fireEvent.click(await screen.findByRole("menuitem", { name: "一键提炼为可复用提示词模板" }));
    expect(await screen.findByRole("heading", { name: "编辑提示词模板" })).toBeInTheDocument();
    await waitFor(() => expect(status()).toMatch(/已从当前资产提炼提示词模板草稿「.+ · 复用提示词」，微调变量即可保存/u));
    expect((screen.getByPlaceholderText(/提示词名称/u) as HTMLInputElement).value).toMatch(/ · 复用提示词$/u);
  });

  it("the cockpit's place draws the cockpit", async () => {
    render(<App />);
    const sidebar = await screen.findByRole("complementary", { name: "导航栏" });
    fireEvent.click(within(sidebar).getByRole("button", { name: /创作驾驶舱/ }));
    expect(await screen.findByTestId("workspace-cockpit")).toBeInTheDocument();
  });

  it("智能整理 opens the dialog and 助手 the drawer", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    fireEvent.click(screen.getByRole("button", { name: "智能整理" }));
    expect(await screen.findByRole("dialog", { name: "AI 智能整理工作台" })).toBeInTheDocument();
    // The dialog listens for Escape once it has mounted, which a loaded machine can delay.
    await waitFor(
      () => {
        fireEvent.keyDown(window, { key: "Escape" });
        expect(screen.queryByRole("dialog", { name: "AI 智能整理工作台" })).toBeNull();
      },
      { timeout: 5000 },
    );
    fireEvent.click(screen.getByRole("button", { name: "助手" }));
    expect(await screen.findByRole("dialog", { name: "翠隼助手" })).toBeInTheDocument();
    // The dialog listens for Escape once it has mounted, which a loaded machine can delay.
    await waitFor(
      () => {
        fireEvent.keyDown(window, { key: "Escape" });
        expect(screen.queryByRole("dialog", { name: "翠隼助手" })).toBeNull();
      },
      { timeout: 5000 },
    );
  });
});

describe("the credits button", () => {
  it("opens the model-channel centre", async () => {
    render(<App />);
    await screen.findByRole("complementary", { name: "导航栏" });
    fireEvent.click(screen.getByRole("button", { name: "算力" }));
    expect(await screen.findByRole("dialog", { name: "翠隼算力引擎与 Kavrino 积分中心" })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "翠隼算力引擎与 Kavrino 积分中心" })).toBeNull());
  });
});

describe("the vault choice screen", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("its Eagle import and new library open the library manager on their tabs", async () => {
    vi.stubGlobal("__BREVONIX_INTERNALS__", {
      invoke: async (cmd: string) => (cmd === "get_vault_overview" ? unconfiguredOverview() : null),
    });
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: /无损导入 Eagle 库/ }));
    expect(await screen.findByRole("tab", { name: /无损导入 Eagle 库/ })).toHaveAttribute("aria-selected", "true");
  });
});
