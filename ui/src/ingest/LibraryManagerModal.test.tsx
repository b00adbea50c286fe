import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { EagleImportReport, EagleLibraryPreview, VaultOverviewState } from "../bridge/records.ts";
import LibraryManagerModal, { type LibraryManagerModalProps } from "./LibraryManagerModal.tsx";
import { formatLibraryBytes, importTargetArgs, lastPathComponent } from "./libraryManager.ts";

const preview = (name: string): EagleLibraryPreview => ({
  library_path: `/lib/${name}.library`,
  library_name: name,
  source_kind: "library",
  total_items: 12,
  deleted_items: 1,
  folder_count: 3,
  locked_folder_count: 1,
  tag_group_count: 2,
  smart_folder_count: 1,
  thumbnail_count: 11,
  unique_tag_count: 4,
  total_bytes: 3 * 1024 * 1024,
  format_counts: { png: 12 },
  sample_titles: ["a"],
});

const report: EagleImportReport = {
  target_vault_path: "/home/u/Pictures/Work (翠隼)",
  imported_count: 10,
  deduplicated_count: 2,
  skipped_deleted_count: 1,
  failed_count: 0,
  created_projects_count: 3,
  migrated_tag_groups_count: 2,
  migrated_smart_folders_count: 1,
  migrated_comments_count: 4,
  imported_asset_ids: [],
  warnings: ["w1", "w2", "w3", "w4", "w5"],
  stopped: false,
};

function renderManager(api: Partial<NonNullable<LibraryManagerModalProps["api"]>>, overrides: Partial<LibraryManagerModalProps> = {}) {
  const onVaultChanged = vi.fn();
  const onClose = vi.fn();
  const full = {
    openOrCreateVault: vi.fn(),
    createNewVault: vi.fn(),
    inspectEagleLibrary: vi.fn(),
    importEagleLibrary: vi.fn(),
    getOverview: vi.fn(async () => ({ vault_name: "Work (翠隼)" }) as VaultOverviewState),
    cancelImport: vi.fn(),
    ...api,
  } as NonNullable<LibraryManagerModalProps["api"]>;
  render(
    <LibraryManagerModal
      open
      initialTab="eagle"
      overview={{ vault_name: "Mine", vault_path: "/v/Mine", recent_vaults: ["/v/Mine", "/v/Other"] }}
      onVaultChanged={onVaultChanged}
      onRevealVault={() => {}}
      onClose={onClose}
      api={full}
      {...overrides}
    />,
  );
  return { api: full, onVaultChanged, onClose };
}

const scan = (path: string) => {
  fireEvent.change(screen.getByRole("textbox", { name: "Eagle 资源库路径" }), { target: { value: path } });
  fireEvent.click(screen.getByRole("button", { name: "扫描解析" }));
};

describe("the library manager", () => {
  it("a failed scan clears the earlier preview, so no stale import can start", async () => {
    const inspect = vi.fn(async (path: string) => {
      if (path.endsWith(".rar")) throw new Error("仅支持选择 Eagle .library 文件夹或 .eaglepack 资源包文件");
      return preview("Work");
    });
    renderManager({ inspectEagleLibrary: inspect });
    scan("/lib/Work.library");
    expect(await screen.findByTestId("eagle-preview")).toHaveTextContent("Work");
    expect(screen.getByText("3.0 MB")).toBeInTheDocument();
    scan("/lib/photos.rar");
    expect(await screen.findByRole("alert")).toHaveTextContent("仅支持选择 Eagle .library 文件夹或 .eaglepack 资源包文件");
    expect(screen.queryByTestId("eagle-preview")).toBeNull();
    expect(screen.queryByRole("button", { name: /开始无损导入/ })).toBeNull();
  });

  it("a new vault without a name is named after the library, and the report is shown", async () => {
    const importEagle = vi.fn(async (_input: unknown) => report);
    const { onVaultChanged } = renderManager({ inspectEagleLibrary: async () => preview("Work"), importEagleLibrary: importEagle });
    scan("/lib/Work.library");
    fireEvent.click(await screen.findByRole("radio", { name: /新建独立翠隼资源库并导入/ }));
    fireEvent.change(screen.getByRole("textbox", { name: "新资源库名称" }), { target: { value: "  " } });
    fireEvent.click(screen.getByRole("button", { name: "开始无损导入 (12 项)" }));
    await waitFor(() => expect(importEagle).toHaveBeenCalled());
    expect(importEagle.mock.calls[0]![0]).toMatchObject({
      libraryPath: "/lib/Work.library",
      newVaultName: "Work (翠隼)",
      createNewVaultParent: null,
      includeDeleted: false,
      favoriteFiveStar: true,
    });
    expect(await screen.findByTestId("eagle-report")).toHaveTextContent(
      "成功导入 10 项作品 · 嵌套项目 3 个 · 标签群组 2 个 · 智能文件夹 1 个 · 评论/批注 4 条 · 跳过重复 2 项 · 跳过回收站 1 项",
    );
    expect(screen.getByTestId("eagle-report").querySelectorAll("li")).toHaveLength(4);
    expect(onVaultChanged).toHaveBeenCalledWith(expect.objectContaining({ vault_name: "Work (翠隼)" }), "Eagle 无损导入完成：新增 10 项、建项目 3 个、跳过重复 2 项");
  });

  it("a stopped import says so, and a failed import into a new vault shows the vault now open", async () => {
    let finish: (value: EagleImportReport) => void = () => {};
    const importEagle = vi.fn(() => new Promise<EagleImportReport>((resolve) => (finish = resolve)));
    const cancel = vi.fn(async () => true);
    const { onVaultChanged, api } = renderManager({ inspectEagleLibrary: async () => preview("Work"), importEagleLibrary: importEagle, cancelImport: cancel });
    scan("/lib/Work.library");
    fireEvent.click(await screen.findByRole("button", { name: "开始无损导入 (12 项)" }));
    fireEvent.click(await screen.findByRole("button", { name: "停止" }));
    const importId = (importEagle.mock.calls[0] as unknown as [{ importId: string }])[0].importId;
    expect(cancel).toHaveBeenCalledWith(importId);
    finish({ ...report, imported_count: 4, stopped: true });
    expect(await screen.findByTestId("eagle-report")).toHaveTextContent("Eagle 资源库导入已停止");
    expect(onVaultChanged).toHaveBeenLastCalledWith(expect.anything(), "Eagle 导入已停止：已新增 4 项、建项目 3 个、跳过重复 2 项");

    importEagle.mockImplementation(async () => {
      throw new Error("导入「a.png」失败：磁盘已满");
    });
    vi.mocked(api.getOverview).mockResolvedValue({ vault_name: "Work (翠隼)", vault_path: "/home/u/Pictures/Work (翠隼)" } as VaultOverviewState);
    fireEvent.click(screen.getByRole("radio", { name: /新建独立翠隼资源库并导入/ }));
    fireEvent.click(screen.getByRole("button", { name: "开始无损导入 (12 项)" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("磁盘已满");
    expect(onVaultChanged).toHaveBeenLastCalledWith(expect.objectContaining({ vault_name: "Work (翠隼)" }), "已切换至资产库：Work (翠隼)");
  });

  it("switches, refuses a blank new name, and keeps the active vault disabled", async () => {
    const open = vi.fn(async () => ({ vault_name: "Other" }) as VaultOverviewState);
    const { onVaultChanged, onClose, api } = renderManager({ openOrCreateVault: open }, { initialTab: "switch" });
    expect(screen.getByRole("button", { name: "使用中" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "切换" }));
    await waitFor(() => expect(onVaultChanged).toHaveBeenCalledWith({ vault_name: "Other" }, "已切换至资产库：Other"));
    expect(onClose).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("tab", { name: /新建资源库/ }));
    fireEvent.change(screen.getByRole("textbox", { name: "新资源库名称" }), { target: { value: " " } });
    fireEvent.click(screen.getByRole("button", { name: "立即创建并切换" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("请输入新资源库名称");
    expect(api.createNewVault).not.toHaveBeenCalled();
  });

  it("sizes, path names and import targets", () => {
    expect(formatLibraryBytes(1000)).toBe("1 KB");
    expect(formatLibraryBytes(5 * 1024 * 1024 * 1024)).toBe("5.00 GB");
    expect(lastPathComponent("C:\\a\\b\\")).toBe("b");
    expect(importTargetArgs({ library_name: "L" }, { target: "current", newVaultName: "x", newVaultParent: "/p" })).toEqual({
      newVaultName: null,
      createNewVaultParent: null,
    });
    expect(importTargetArgs({ library_name: "L" }, { target: "new", newVaultName: " N ", newVaultParent: " /p " })).toEqual({
      newVaultName: "N",
      createNewVaultParent: "/p",
    });
  });
});
