import { lazy, Suspense, useCallback, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { AssetDetail, AssetListItem, BatchDeliverReport, VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { tr } from "../i18n/language.ts";
import type { ParsedReviewItem } from "./clientReviewParse.ts";
import { revisionPrompt } from "./clientReviewParse.ts";
import { brandingFrom, DEFAULT_BRANDING, type ProjectChoice, type StudioBranding } from "./deliveryPlan.ts";

const BatchDeliveryModal = lazy(() => import("./BatchDeliveryModal.tsx"));
const ClientReviewImportModal = lazy(() => import("./ClientReviewImportModal.tsx"));
const ExportToComputerModal = lazy(() => import("./ExportToComputerModal.tsx"));
const PitchModeModal = lazy(() => import("./PitchModeModal.tsx"));
const StudioShareModal = lazy(() => import("./StudioShareModal.tsx"));

/** What the delivery views use of the main window. */
export interface DeliveryRoot {
  overview: VaultOverviewState | null;
  items: readonly AssetListItem[];
  multiSelection: readonly string[];
  /** The asset selected alone, which the dialog takes as the selection when none is made. */
  selectedId: string | null;
  /** The project the gallery shows, when it shows one. */
  currentProjectId: string | null;
  language: string;
  /** The asset open in the inspector, with its lineage and palette. */
  detail: AssetDetail | null;
  theme: string;
  showStatus(message: string, options?: { undoable?: boolean }): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  openBrandingSettings(): void;
  /** Puts assets into the remix tray, with a prompt when one is given. */
  loadRemixTray(rows: AssetListItem[], prompt: string | null): void;
}

type Open =
  | { kind: "delivery"; branding: StudioBranding }
  | { kind: "review"; text: string }
  | { kind: "export"; items: readonly AssetListItem[] | null }
  | { kind: "share"; branding: StudioBranding }
  | { kind: "pitch"; title: string; subtitle: string | null; items: readonly AssetListItem[]; initialId: string | null; branding: StudioBranding }
  | null;

/** The delivery dialog and the client review import dialog, with their openers. */
export function useDeliveryViews(root: DeliveryRoot) {
  const [open, setOpen] = useState<Open>(null);

  const openBatchDelivery = useCallback(() => {
    setOpen({ kind: "delivery", branding: DEFAULT_BRANDING });
    bridgeApi
      .getStudioBranding()
      .then((config) => setOpen((current) => (current?.kind === "delivery" ? { kind: "delivery", branding: brandingFrom(config) } : current)))
      .catch(() => {});
  }, []);
  const openStudioShare = useCallback(() => {
    setOpen({ kind: "share", branding: DEFAULT_BRANDING });
    bridgeApi
      .getStudioBranding()
      .then((config) => setOpen((current) => (current?.kind === "share" ? { kind: "share", branding: brandingFrom(config) } : current)))
      .catch(() => {});
  }, []);
  const openClientReview = useCallback((text = "") => setOpen({ kind: "review", text }), []);
  const close = useCallback(() => setOpen(null), []);
  /** The export dialog on the assets handed over, else on the selection as it is when shown. */
  const openQuickExport = useCallback((rows?: readonly AssetListItem[]) => setOpen({ kind: "export", items: rows && rows.length > 0 ? [...rows] : null }), []);

  /**
   * Pitch mode on the gallery's list as it is (a project's assets in its scope), titled by the
   * project, opening on the moodboard unless an asset to start on is given.
   */
  const openPitchMode = useCallback(
    (initialId: string | null = null) => {
      const project = (root.overview?.projects ?? []).find((p) => p.id === root.currentProjectId);
      const description = typeof project?.description === "string" && project.description.trim() !== "" ? project.description : null;
      setOpen({
        kind: "pitch",
        title: project?.name ?? "当前画廊作品",
        subtitle: description,
        items: [...root.items],
        initialId,
        branding: DEFAULT_BRANDING,
      });
      bridgeApi
        .getStudioBranding()
        .then((config) => setOpen((current) => (current?.kind === "pitch" ? { ...current, branding: brandingFrom(config) } : current)))
        .catch(() => {});
    },
    [root.overview, root.currentProjectId, root.items],
  );

  const chosen = new Set(root.multiSelection.length > 0 ? root.multiSelection : root.selectedId ? [root.selectedId] : []);
  const selected = root.items.filter((item) => chosen.has(String(item.id)));
  const projects: ProjectChoice[] = (root.overview?.projects ?? []).map((p) => ({ id: p.id, name: p.name, asset_count: p.asset_count }));

  const onDone = (report: BatchDeliverReport) =>
    root.showStatus(`商业安全交付完成：导出 ${report.exported_count} 项全模态脱敏成品${report.prompts_md_path ? " + prompts.md 留档" : ""}`);

  const apply = async (items: ParsedReviewItem[]) => {
    const result = await bridgeApi.applyClientReviewReceipt(
      items.map((item) => ({ asset_id: item.asset_id, decision: item.decision, comment: item.comment ?? null, title: item.title ?? null })),
    );
    await root.refreshOverview().catch(() => {});
    await root.refreshAssets().catch(() => {});
    root.showStatus(`✓ 已回流甲方审批：${result.approved_count} 项定稿 · ${result.revision_count} 项需修改（支持 ⌘Z 撤销）`, { undoable: true });
  };
  const applyAndRemix = async (items: ParsedReviewItem[]) => {
    await apply(items);
    const revisions = items.filter((item) => item.decision === "revision");
    const ids = new Set(revisions.map((item) => item.asset_id));
    const rows = root.items.filter((item) => ids.has(String(item.id)));
    try {
      root.loadRemixTray(rows, revisionPrompt(revisions));
    } catch (failure) {
      root.showStatus(tr(`装入续创篮失败：${describeError(failure)}`, `Loading the remix tray failed: ${describeError(failure)}`));
    }
  };

  const views = (
    <Suspense fallback={null}>
      {open?.kind === "delivery" && (
        <BatchDeliveryModal
          selected={selected}
          visible={root.items}
          projects={projects}
          defaultProjectId={root.currentProjectId}
          branding={open.branding}
          onOpenBranding={() => {
            close();
            root.openBrandingSettings();
          }}
          onOpenQuickExport={() => openQuickExport()}
          onOpenClientReview={() => openClientReview("")}
          onClose={close}
          onDone={onDone}
        />
      )}
      {open?.kind === "export" && (
        <ExportToComputerModal items={open.items ?? selected} onClose={close} onOpenDelivery={openBatchDelivery} showStatus={root.showStatus} />
      )}
      {open?.kind === "share" && (
        <StudioShareModal
          // The branding arrives a moment after the dialog opens: its initial title follows it.
          key={open.branding === DEFAULT_BRANDING ? "default" : "loaded"}
          detail={root.detail}
          selected={selected}
          projects={projects}
          canvas={root.items}
          activeProjectId={root.currentProjectId}
          branding={open.branding}
          theme={root.theme}
          onOpenBranding={root.openBrandingSettings}
          onOpenClientReview={() => openClientReview("")}
          onClose={close}
          showStatus={root.showStatus}
        />
      )}
      {open?.kind === "pitch" && (
        <PitchModeModal
          title={open.title}
          subtitle={open.subtitle}
          items={open.items}
          initialAssetId={open.initialId}
          branding={open.branding}
          onClose={close}
          onOpenDelivery={openBatchDelivery}
        />
      )}
      {open?.kind === "review" && (
        <ClientReviewImportModal
          initialText={open.text}
          items={root.items}
          language={root.language}
          onApply={apply}
          onApplyAndRemix={applyAndRemix}
          onClose={close}
        />
      )}
    </Suspense>
  );

  return { views, open: open !== null, openBatchDelivery, openClientReview, openQuickExport, openPitchMode, openStudioShare };
}
