import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { AssetListItem, JsonObject, LineageNodeItem, VaultOverviewState, WorkspaceInsightsReport } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import type { Scope } from "../workspace/scope.ts";
import { providerLabel } from "../media/assetDisplay.ts";
import { recipeFromAsset } from "./triage.ts";
import { useLocalise } from "../i18n/language.ts";

const TagManagerModal = lazy(() => import("./TagManagerModal.tsx"));
const TriageModal = lazy(() => import("./TriageModal.tsx"));
const CompareModal = lazy(() => import("./CompareModal.tsx"));
const InsightsModal = lazy(() => import("./InsightsModal.tsx"));

/** The catalogue dialog open over the workbench, with what it was opened with. */
export type CatalogueDialog =
  | { kind: "tags" }
  | { kind: "triage"; assets: AssetListItem[] }
  // The root still hands the chain's nodes over as plain objects; they are the core's lineage nodes.
  | { kind: "compare"; nodes: JsonObject[]; leftId: string | null; rightId: string | null }
  | { kind: "insights"; assets: AssetListItem[] }
  | null;

export function useCatalogueDialogs() {
  const [dialog, setDialog] = useState<CatalogueDialog>(null);
  const close = useCallback(() => setDialog(null), []);
  return { dialog, open: setDialog, close };
}

export interface CatalogueRoot {
  overview: VaultOverviewState;
  storeOverview(next: VaultOverviewState): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string, options?: { undoable?: boolean }): void;
  selectScope(scope: Scope): void;
  filterByMediaType(kind: string): void;
}

/** The core's insights report; null while it is read or when the core could not give it. */
function useInsightsReport(open: boolean): WorkspaceInsightsReport | null {
  const [report, setReport] = useState<WorkspaceInsightsReport | null>(null);
  useEffect(() => {
    if (!open) return;
    let live = true;
    bridgeApi.getWorkspaceInsights().then(
      (answer) => live && setReport(answer),
      () => live && setReport(null),
    );
    return () => {
      live = false;
    };
  }, [open]);
  return open ? report : null;
}

/** Draws the open catalogue dialog (each one a chunk of its own) and connects it to the core. */
export function CatalogueDialogs({ dialog, onClose, root }: { dialog: CatalogueDialog; onClose(): void; root: CatalogueRoot }) {
  const t = useLocalise();
  const report = useInsightsReport(dialog?.kind === "insights");
  if (!dialog) return null;
  const { overview, storeOverview, refreshOverview, refreshAssets, showStatus } = root;
  const projects = overview.projects;
  let body;
  switch (dialog.kind) {
    case "tags":
      body = (
        <TagManagerModal
          tags={overview.tags}
          tagGroups={overview.tag_groups}
          onClose={onClose}
          onSaveTagGroups={async (groups) => {
            try {
              storeOverview(await bridgeApi.saveTagGroups(groups));
              showStatus(t("标签分组配置已保存", "Tag groups saved"));
            } catch (failure) {
              showStatus(t(`保存标签分组失败：${describeError(failure)}`, `Saving the tag groups failed: ${describeError(failure)}`));
            }
          }}
          onRenameOrMergeTag={async (oldName, newName) => {
            try {
              const [next, count] = await bridgeApi.renameOrMergeTag(oldName, newName);
              storeOverview(next);
              await refreshAssets().catch(() => {});
              showStatus(t(`已将 #${oldName} 统一更名为 #${newName}（更新 ${count} 项资产）`, `Renamed #${oldName} to #${newName} (${count} assets updated)`));
            } catch (failure) {
              showStatus(t(`标签改名失败：${describeError(failure)}`, `Renaming the tag failed: ${describeError(failure)}`));
            }
          }}
        />
      );
      break;
    case "insights":
      body = (
        <InsightsModal
          assets={dialog.assets}
          projects={projects}
          report={report}
          totalBytesOverride={overview.total_bytes}
          onClose={onClose}
          onFilterByMediaType={(kind) => {
            root.selectScope({ mode: "all" });
            root.filterByMediaType(kind);
          }}
          onFilterByProvider={(provider) => root.selectScope({ mode: "provider", value: provider, label: providerLabel(provider) })}
          onOpenProject={(project) =>
            root.selectScope({ mode: "project", value: project.project_id, label: project.project_name })
          }
        />
      );
      break;
    case "compare":
      body = <CompareModal nodes={dialog.nodes as LineageNodeItem[]} initialLeftId={dialog.leftId} initialRightId={dialog.rightId} onClose={onClose} />;
      break;
    case "triage":
      body = (
        <TriageModal
          assets={dialog.assets}
          projects={projects}
          onClose={() => {
            onClose();
            void refreshOverview().catch(() => {});
            void refreshAssets().catch(() => {});
          }}
          onUpdateMeta={(patch) => bridgeApi.updateAssetMeta(patch)}
          onCreateProject={async (name) => {
            const next = await bridgeApi.createProject(name, null, null);
            storeOverview(next);
            showStatus(t(`已新建项目：${name}`, `Project created: ${name}`));
            return next.projects.find((p) => p.name === name) ?? null;
          }}
          onSaveAsRecipe={async (item) => {
            const { title, content, assetId } = recipeFromAsset(item);
            const now = Date.now();
            storeOverview(
              await bridgeApi.upsertPromptTemplate({
                id: "",
                title,
                content,
                tags: [],
                source_asset_id: assetId,
                reference_asset_id: assetId,
                cover_asset_id: assetId,
                ref_asset_ids: [],
                channels: [],
                post_steps: [],
                variable_presets: [],
                usage_count: 0,
                approved_output_count: 0,
                created_at: now,
                updated_at: now,
              }),
            );
            showStatus(t(`已保存提示词模板：${title}`, `Prompt template saved: ${title}`));
          }}
        />
      );
      break;
  }
  return <Suspense fallback={null}>{body}</Suspense>;
}
