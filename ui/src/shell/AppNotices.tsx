import { createPortal } from "react-dom";
import type { VaultOverviewState } from "../bridge/records.ts";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { StructuredErrorCard } from "../errors/StructuredErrorCard.tsx";
import { describeError } from "../errors/structuredError.ts";
import type { useWatchNotice } from "../ingest/useIngestViews.ts";
import type { ImportProgress } from "../ingest/useImportProgress.ts";
import { ClipboardNotice, MediaTaskCards, WatchFolderNotice } from "../notices/BackgroundNotices.tsx";
import { BusyWorkNotice } from "../notices/BusyWorkNotice.tsx";
import { ImportProgressNotice } from "../ingest/ImportProgressNotice.tsx";
import { IndexProgressLine, type IndexProgress } from "../notices/IndexProgress.tsx";
import { UndoNotice } from "../notices/UndoNotice.tsx";
import type { useClipboardCandidate, useMediaTasks } from "../notices/useBackgroundNotices.ts";
import type { Notices } from "../notices/useNotices.ts";

export interface AppNoticesProps {
  overview: VaultOverviewState | null;
  indexProgress: IndexProgress | null;
  language: string;
  notices: Notices;
  mediaTasks: ReturnType<typeof useMediaTasks>;
  imports: ImportProgress;
  /** The asset viewer covers the window and shows the running jobs itself. */
  viewerOpen: boolean;
  watch: ReturnType<typeof useWatchNotice>;
  clipboard: ReturnType<typeof useClipboardCandidate>;
  root: { refreshOverview(): Promise<unknown>; refreshAssets(focusId?: string | null): Promise<unknown>; showStatus(message: string): void };
  /** Opens the watched folder a notice announced in the local browser. */
  onViewWatchFolder(path: string | null): void;
  canAttachClipboard: boolean;
  onIngestClipboard(asVersion: boolean): Promise<void>;
  /** Opens the client review import dialog on a copied review. */
  onOpenClientReview?(): void;
  onRecoveryAction(action: string): void;
  onUndo(): void;
  /**
   * Where the error card sits in the workbench: a place in the main column's flow, so that it
   * covers no control (the remix tray's button and the inspector's menus sit at the bottom right,
   * where the card floats on the other screens).
   */
  errorSlot?: HTMLElement | null;
}

export interface JobCardsProps {
  mediaTasks: ReturnType<typeof useMediaTasks>;
  imports: ImportProgress;
  language: string;
  showStatus(message: string): void;
}

/** The long jobs running now, each with its progress and cancel: media tasks and imports. */
export function JobCards({ mediaTasks, imports, language, showStatus }: JobCardsProps) {
  const cancelTask = (id: string) =>
    bridgeApi.cancelMediaTask(id).catch((failure: unknown) => showStatus(`取消任务失败：${describeError(failure)}`));
  return (
    <>
      <MediaTaskCards tasks={mediaTasks.tasks} onCancel={(id) => void cancelTask(id)} />
      <ImportProgressNotice runs={imports.runs} language={language} onCancel={imports.cancel} onDismiss={imports.dismiss} />
    </>
  );
}

/** The notices shown over every screen: index progress, background work, the error card and undo. */
export function AppNotices(props: AppNoticesProps) {
  const { overview, indexProgress, language, notices, mediaTasks, imports, watch, clipboard, root } = props;
  const { error, undoText, dismissError, dismissUndo, undoPointerEnter, undoPointerLeave } = notices;
  return (
    <>
      {overview && <IndexProgressLine progress={indexProgress} language={language} />}
      <div className="notice-stack notice-stack--left">
        {!props.viewerOpen && <JobCards {...{ mediaTasks, imports, language }} showStatus={root.showStatus} />}
        {watch.notice && (
          <WatchFolderNotice
            notice={watch.notice}
            onIngest={(moveSourceToTrash) => watch.ingest(moveSourceToTrash, root)}
            onView={() => {
              props.onViewWatchFolder(String(watch.notice?.folder_path ?? "") || null);
              watch.setNotice(null);
            }}
            onClose={() => watch.setNotice(null)}
          />
        )}
      </div>
      {clipboard.candidate && (
        <div className="notice-stack notice-stack--right">
          <ClipboardNotice
            candidate={clipboard.candidate}
            canAttach={props.canAttachClipboard}
            onIngest={props.onIngestClipboard}
            onOpenReview={props.onOpenClientReview}
            onPointerEnter={clipboard.pointerEnter}
            onPointerLeave={clipboard.pointerLeave}
            onDismiss={clipboard.dismiss}
          />
        </div>
      )}
      {error &&
        (props.errorSlot ? (
          createPortal(
            <StructuredErrorCard error={error} lang={language} onAction={props.onRecoveryAction} onDismiss={dismissError} />,
            props.errorSlot,
          )
        ) : (
          <div className="app-error-slot">
            <StructuredErrorCard error={error} lang={language} onAction={props.onRecoveryAction} onDismiss={dismissError} />
          </div>
        ))}
      <BusyWorkNotice />
      <UndoNotice
        text={undoText}
        canUndo={overview?.undo_state?.can_undo === true}
        onUndo={props.onUndo}
        onDismiss={dismissUndo}
        onPointerEnter={undoPointerEnter}
        onPointerLeave={undoPointerLeave}
      />
    </>
  );
}
