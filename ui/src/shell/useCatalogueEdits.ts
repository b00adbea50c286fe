import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import type { Scope } from "../workspace/scope.ts";
import { tr } from "../i18n/language.ts";

type Api = typeof bridgeApi;

/**
 * The catalogue edits of the sidebar and the title bar. Each answers with a fresh overview; one
 * that removes the scope on show goes back to the whole library.
 */
export function useCatalogueEdits(root: {
  scope: Scope;
  storeOverview(next: VaultOverviewState): void;
  showStatus(message: string): void;
  showWholeLibrary(clearSearch: boolean): void;
}) {
  const { scope, storeOverview, showStatus, showWholeLibrary } = root;

  const overviewEdit = async (run: () => Promise<VaultOverviewState>, done?: string, after?: () => void) => {
    try {
      storeOverview(await run());
      after?.();
      if (done) showStatus(done);
    } catch (failure) {
      showStatus(tr(`操作失败：${describeError(failure)}`, `The action failed: ${describeError(failure)}`));
    }
  };

  const leaveIfCurrent = (mode: Scope["mode"], id: string, clearSearch = false) => () => {
    if (scope.mode === mode && scope.value === id) showWholeLibrary(clearSearch);
  };

  return {
    /** `done` is the status shown once it is saved. */
    saveSmartFolder: (name: string, query: string, done: string) =>
      void overviewEdit(() => bridgeApi.upsertSmartFolder({ id: "", name, color: null, query, created_at: Date.now() }), done),
    deleteSmartFolder: (id: string) =>
      void overviewEdit(() => bridgeApi.deleteSmartFolder(id), "已删除智能文件夹", leaveIfCurrent("smart_folder", id, true)),
    createProject: (name: string, parentId: Parameters<Api["createProject"]>[2]) =>
      void overviewEdit(() => bridgeApi.createProject(name, null, parentId)),
    updateProject: (update: Parameters<Api["updateProject"]>[0]) =>
      void overviewEdit(() => bridgeApi.updateProject(update), tr("项目设置与自动标签已更新", "Project settings and auto tags updated")),
    deleteProject: (id: string) => void overviewEdit(() => bridgeApi.deleteProject(id), undefined, leaveIfCurrent("project", id)),
    createCategory: (name: string) => void overviewEdit(() => bridgeApi.createCategory(name)),
    deleteCategory: (id: string) =>
      void overviewEdit(() => bridgeApi.deleteCategory(id), undefined, leaveIfCurrent("category", id)),
  };
}
