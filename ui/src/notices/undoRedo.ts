import type { NativeApi } from "../bridge/nativeApi.ts";
import type { VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { tr } from "../i18n/language.ts";

export interface UndoHost {
  api: Pick<NativeApi, "undo" | "redo">;
  dismissUndo(): void;
  setOverview(overview: VaultOverviewState): void;
  refreshAssets(focusAssetId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
}

async function step(kind: "undo" | "redo", host: UndoHost): Promise<void> {
  host.dismissUndo();
  try {
    const [overview, label] = await (kind === "undo" ? host.api.undo() : host.api.redo());
    host.setOverview(overview);
    if (label == null) return;
    await host.refreshAssets();
    host.showStatus(kind === "undo" ? tr(`已撤销：${label}`, `Undone: ${label}`) : tr(`已重做：${label}`, `Redone: ${label}`));
  } catch (error) {
    host.showStatus(
      kind === "undo"
        ? tr(`撤销失败：${describeError(error)}`, `Undo failed: ${describeError(error)}`)
        : tr(`重做失败：${describeError(error)}`, `Redo failed: ${describeError(error)}`),
    );
  }
}

/** Undoes the last step; the shell's undo notice, keyboard and menu all come here. */
export function undoLastStep(host: UndoHost): Promise<void> {
  return step("undo", host);
}

export function redoLastStep(host: UndoHost): Promise<void> {
  return step("redo", host);
}
