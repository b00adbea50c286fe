import { VAULT_EVENTS } from "../../events/eventNames.ts";
import type { ImportProgressEvent } from "../records.ts";
import type { DemoContext } from "./context.ts";
import { newId } from "./helpers.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";

/** The core's answer to a media task stopped by its cancel. */
export const TASK_CANCELLED_TEXT = "任务已由用户取消";

const wait = (ms: number) => (ms > 0 ? new Promise<void>((resolve) => setTimeout(resolve, ms)) : Promise.resolve());
const baseName = (path: string) => path.split(/[\\/]/).filter((part) => part !== "").at(-1) ?? path;

// What the emulated import makes of a file, by its name: hidden and temporary files are not
// taken, a name that says it is damaged fails, everything else is stored.
function importOutcome(name: string): "added" | "skipped" | "failed" {
  if (name.startsWith(".") || /\.(tmp|part|crdownload)$/i.test(name)) return "skipped";
  if (/损坏|broken|corrupt/i.test(name)) return "failed";
  return "added";
}

/**
 * Runs one emulated media task of `steps` stages: "vault://media-task-progress" events as the
 * core sends them (an opening "running", one per stage, then "cancelled" or "done"). A cancel
 * ends it between stages with the core's cancel text. The caller stores the result after it.
 */
export async function runDemoMediaTask(
  context: DemoContext,
  task: { kind: string; stageLabel: string; assetId: string; steps?: number; taskId?: string | null },
): Promise<void> {
  const taskId = task.taskId ?? newId("tsk");
  const flag = { cancelled: false };
  const steps = Math.max(1, task.steps ?? 24);
  const emit = (status: string, percent: number, detail: string | null) =>
    context.emit(VAULT_EVENTS.mediaTaskProgress, {
      task_id: taskId,
      kind: task.kind,
      status,
      percent,
      stage_label: task.stageLabel,
      ...(detail === null ? {} : { detail }),
      asset_id: task.assetId,
    });
  context.jobs.running.set(taskId, flag);
  try {
    emit("running", 2, null);
    for (let step = 1; step <= steps; step += 1) {
      await wait(context.jobs.stepMs);
      if (flag.cancelled) {
        emit("cancelled", 0, TASK_CANCELLED_TEXT);
        throw new Error(TASK_CANCELLED_TEXT);
      }
      const percent = Math.min(98, Math.round((step / steps) * 100));
      emit("running", percent, `${percent}%`);
    }
    emit("done", 100, null);
  } finally {
    context.jobs.running.delete(taskId);
  }
}

/** The import of local files with its progress events and cancel, and the media tasks' cancel. */
export function longJobMethods(context: DemoContext) {
  return {
    importLocalFiles: async ({ paths, importId }) => {
      const id = importId ?? null;
      const flag = { cancelled: false };
      if (id !== null) context.jobs.running.set(id, flag);
      const counts = { processed: 0, added: 0, skipped: 0, failed: 0 };
      const reasons: string[] = [];
      let currentName = "";
      const emit = (done: boolean) => {
        if (id === null) return;
        const event: ImportProgressEvent = {
          import_id: id,
          ...counts,
          total: paths.length,
          current_name: currentName,
          done,
          cancelled: done && flag.cancelled,
        };
        context.emit(VAULT_EVENTS.importProgress, event);
      };
      try {
        for (const path of paths) {
          // The import stops between files and keeps what it stored.
          if (flag.cancelled) break;
          currentName = baseName(path);
          await wait(context.jobs.stepMs);
          const outcome = importOutcome(currentName);
          counts[outcome] += 1;
          if (outcome === "failed") reasons.push(`${currentName}: the file could not be read`);
          counts.processed += 1;
          emit(false);
        }
      } finally {
        if (id !== null) context.jobs.running.delete(id);
      }
      emit(true);
      // As the core: a cancel is no failure; files it could not take fail the call, naming them.
      if (!flag.cancelled && reasons.length > 0) {
        throw new Error(
          `${counts.added} new asset${counts.added === 1 ? "" : "s"} imported; ${reasons.length} ` +
            `${reasons.length === 1 ? "file" : "files"} not imported: ${reasons.join("; ")}`,
        );
      }
      return counts.added;
    },
    cancelImport: async (importId) => cancelRunning(context, importId),
    cancelMediaTask: async (taskId) => cancelRunning(context, taskId),
  } satisfies DemoMethodGroup;
}

function cancelRunning(context: DemoContext, id: string): boolean {
  const flag = context.jobs.running.get(id);
  if (!flag) return false;
  flag.cancelled = true;
  return true;
}
