import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { discoveredEntry, overviewState } from "../bridge/recordFixtures.ts";
import { Sidebar, type SidebarProps } from "./Sidebar.tsx";
import { splitAutoTags } from "./sidebarItems.tsx";

const project = { sort_order: 0, created_at: 1, color: null, auto_tags: [], description: null };
const overview = overviewState({
  vault_name: "Studio",
  total_assets: 3,
  provider_counts: { midjourney: 2 },
  projects: [
    { ...project, id: "p1", name: "品牌", parent_id: null, asset_count: 2, color: "#dfa944", auto_tags: ["主视觉"] },
    { ...project, id: "p2", name: "子项目", parent_id: "p1", asset_count: 1, sort_order: 1 },
  ],
  smart_folders: [{ id: "smf_1", name: "高分", color: null, query: "stars:4+", created_at: 1 }],
});

function renderSidebar(patch: Partial<SidebarProps> = {}) {
  const props: SidebarProps = {
    width: 236,
    overview,
    scope: { mode: "all" },
    mediaTypeFilter: "all",
    language: "zh-CN",
    zone: "vault",
    discovered: [],
    localZone: null,
    onSelectScope: vi.fn(),
    onMiddleClickScope: vi.fn(),
    onSelectMediaTypeFilter: vi.fn(),
    onSelectSmartFolder: vi.fn(),
    onCreateSmartFolder: vi.fn(),
    onDeleteSmartFolder: vi.fn(),
    onCreateProject: vi.fn(),
    onUpdateProject: vi.fn(),
    onOpenSmartFolderInNewTab: vi.fn(),
    onQuickIngestDiscovered: vi.fn(),
    onDeleteProject: vi.fn(),
    onCreateCategory: vi.fn(),
    onDeleteCategory: vi.fn(),
    onSelectRecentVault: vi.fn(),
    onRevealVault: vi.fn(),
    onToggleSidebar: vi.fn(),
    onChangeZone: vi.fn(),
    ...patch,
  };
  render(<Sidebar {...props} />);
  return props;
}

describe("sidebar", () => {
  it("always lists ChatGPT among the providers, with the providers that have assets", () => {
    renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: /生成来源/ }));
    const names = screen.getAllByText(/ChatGPT|Midjourney|Claude Artifacts/).map((node) => node.textContent);
    expect(names).toEqual(["ChatGPT", "Midjourney"]);
  });

  it("saves a project's edit form with its auto tags split and its description trimmed", () => {
    const props = renderSidebar();
    // A row's buttons are made when the pointer first comes over it.
    expect(screen.queryByTitle("编辑项目颜色与自动标签")).toBeNull();
    fireEvent.mouseEnter(screen.getByText("品牌").closest(".side-entry")!);
    fireEvent.click(screen.getByTitle("编辑项目颜色与自动标签"));
    fireEvent.change(screen.getByPlaceholderText("如：小红书, 待精修"), { target: { value: "小红书，待精修  海报,," } });
    fireEvent.change(screen.getByPlaceholderText("可选说明…"), { target: { value: "  春季  " } });
    fireEvent.click(screen.getByRole("radio", { name: "#7cb874" }));
    fireEvent.click(screen.getByRole("button", { name: "保存设置" }));
    expect(props.onUpdateProject).toHaveBeenCalledWith({
      projectId: "p1",
      name: "品牌",
      color: "#7cb874",
      autoTags: ["小红书", "待精修", "海报"],
      description: "春季",
    });
  });

  it("opens the folded smart folder section with its new-folder form when asked, once", () => {
    localStorage.clear();
    const props = renderSidebar({ smartFolderFormAsked: true, onSmartFolderFormOpened: vi.fn() });
    expect(screen.getByPlaceholderText("名称（如：高分竖版）")).toBe(document.activeElement);
    expect(props.onSmartFolderFormOpened).toHaveBeenCalledTimes(1);
    expect(screen.getByText("高分")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("名称（如：高分竖版）"), { target: { value: " 竖版 " } });
    fireEvent.change(screen.getByPlaceholderText("筛选语法，如 stars:>=4 ratio:竖版"), { target: { value: "ratio:竖版 " } });
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(props.onCreateSmartFolder).toHaveBeenCalledWith("竖版", "ratio:竖版");
    expect(screen.queryByPlaceholderText("名称（如：高分竖版）")).toBeNull();
  });

  it("offers a smart folder's actions in its context menu and a sub-project through the project's menu", () => {
    const props = renderSidebar();
    fireEvent.click(screen.getByRole("button", { name: /^智能文件夹/ }));
    fireEvent.contextMenu(screen.getByText("高分"));
    const menu = screen.getByRole("menu");
    expect(within(menu).getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "打开此智能文件夹",
      "在新标签页中打开",
      "删除智能文件夹",
    ]);
    fireEvent.click(within(menu).getByText("在新标签页中打开"));
    expect(props.onOpenSmartFolderInNewTab).toHaveBeenCalledWith({ id: "smf_1", name: "高分", query: "stars:4+" });
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.contextMenu(screen.getByText("品牌"));
    fireEvent.click(screen.getByText("新建子项目…"));
    const field = screen.getByPlaceholderText("在「品牌」下新建子项目…");
    fireEvent.change(field, { target: { value: " 海报 " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(props.onCreateProject).toHaveBeenCalledWith("海报", "p1");
  });

  it("saves a resource found in the browser from its row", () => {
    const props = renderSidebar({
      discovered: [
        discoveredEntry({ id: "dsc_1", title: "主视觉", meta_summary: "1024 × 1024", provider: "chatgpt" }),
        discoveredEntry({ id: "dsc_2", title: "已入库", meta_summary: "", provider: "", ingested_asset_id: "ast_1" }),
      ],
    });
    expect(screen.getByText("全部 1 个")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "入库" }));
    expect(props.onQuickIngestDiscovered).toHaveBeenCalledWith("dsc_1");
  });

  it("splits automatic tags on both comma kinds and white space", () => {
    expect(splitAutoTags(" a,b，c  d ,, ")).toEqual(["a", "b", "c", "d"]);
  });
});
