import type { AssetListItem, CliExecutionOutput, JsonObject } from "../bridge/records.ts";
import type { CliActionSpec } from "./pluginCatalog.ts";
import { tr } from "../i18n/language.ts";

export const REJECTED_TEXT = "User rejected CLI execution";
export const REPLACED_TEXT = "Replaced by a newer CLI request";
export const UNDECLARED_TEXT = "Undeclared CLI action";

/** What a page that asked to run an action is answered: the run's output, and whether it was allowed. */
export type CliRunAnswer = Omit<CliExecutionOutput, "resolved_binary"> & { approved: boolean; resolved_binary?: string };

/** The answer to a request that ran nothing. */
export const notRun = (reason: string): CliRunAnswer => ({ approved: false, exit_code: -1, stdout: "", stderr: reason });

const idOf = (row: AssetListItem | null | undefined) => row?.id ?? "";

export interface Targets {
  /** The ids the request names or the selection gives. */
  targetIds: string[];
  /** Those of them that are selected or open in the viewer, in order. */
  known: AssetListItem[];
  display: AssetListItem | null;
}

/** Which assets a request acts on, from what it names, the selection and the open asset. */
export function resolveTargets(
  request: { assetId?: string | null; assetIds?: readonly string[] | null },
  selected: readonly AssetListItem[],
  viewerAsset: AssetListItem | null,
): Targets {
  const given = request.assetId ?? null;
  let targetIds: string[];
  if (request.assetIds && request.assetIds.length > 0) targetIds = [...request.assetIds];
  else if (selected.length > 1) targetIds = selected.map(idOf);
  else if (given) targetIds = [given];
  else if (selected.length > 0) targetIds = [idOf(selected[0])];
  else if (viewerAsset) targetIds = [idOf(viewerAsset)];
  else targetIds = [];
  const known: AssetListItem[] = [];
  for (const id of targetIds) {
    const row = selected.find((s) => idOf(s) === id) ?? (viewerAsset && idOf(viewerAsset) === id ? viewerAsset : null);
    if (row) known.push(row);
  }
  const display =
    known[0] ??
    (given ? selected.find((s) => idOf(s) === given) : undefined) ??
    (viewerAsset && (!given || idOf(viewerAsset) === given) ? viewerAsset : undefined) ??
    selected[0] ??
    null;
  return { targetIds, known, display };
}

/** The last line of the output that opens a JSON object, parsed; null when there is none or it does not parse. */
export function lastJsonLine(stdout: string): JsonObject | null {
  const lines = stdout.split(/\r?\n/).filter((line) => line.trimStart().startsWith("{"));
  const last = lines[lines.length - 1];
  if (last === undefined) return null;
  try {
    const value = JSON.parse(last) as unknown;
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;
  } catch {
    return null;
  }
}

export interface CanvasSession {
  pluginId: string;
  type: string;
  title: string;
  artifactUrl: string;
  viewUrl: string;
  rootDir: string;
  sourceAssetIds: string[];
  uploadedCount: number;
}

const text = (value: unknown, fallback = "") => (typeof value === "string" ? value : fallback);

/** The canvas a bridge script's report opens, when it reports an editable result at a loopback address. */
export function canvasFromOutput(stdout: string, pluginId: string): CanvasSession | null {
  const report = lastJsonLine(stdout);
  if (!report || report.ok !== true || (report.mode !== "compose" && report.mode !== "resume")) return null;
  const viewUrl = text(report.view_url);
  if (viewUrl === "" || !isLoopbackAddress(viewUrl)) return null;
  return {
    pluginId,
    type: text(report.type, "design") || "design",
    title: text(report.title, "Open Artifact 二创画布") || "Open Artifact 二创画布",
    artifactUrl: text(report.artifact_url),
    viewUrl,
    rootDir: text(report.root_dir),
    sourceAssetIds: Array.isArray(report.source_asset_ids)
      ? report.source_asset_ids.filter((id): id is string => typeof id === "string")
      : [],
    uploadedCount: typeof report.uploaded_count === "number" ? report.uploaded_count : 0,
  };
}

/** An http(s) address on this machine's loopback interface. */
export function isLoopbackAddress(address: string): boolean {
  try {
    const url = new URL(address);
    if (url.protocol !== "http:" && url.protocol !== "https:") return false;
    const host = url.hostname.replace(/^\[|\]$/g, "");
    return host === "localhost" || host === "::1" || /^127(\.\d{1,3}){3}$/.test(host);
  } catch {
    return false;
  }
}

/** What the status line shows after a run. */
export function runStatusText(
  output: Pick<CliExecutionOutput, "exit_code" | "stdout" | "stderr">,
  action: CliActionSpec,
  texts: { success(binary: string, label: string): string; failure(binary: string, code: number, stderr: string): string },
): string {
  const code = output.exit_code;
  if (code !== 0) return texts.failure(action.binary, code, output.stderr.slice(0, 120));
  const report = lastJsonLine(output.stdout);
  const message = report && typeof report.message === "string" ? report.message.trim() : "";
  if (message !== "") {
    const view = typeof report?.view_url === "string" && report.view_url !== "" ? `（${report.view_url}）` : "";
    return `${report!.message as string}${view}`;
  }
  return texts.success(action.binary, action.label);
}

export const TRUSTED_TEXTS = {
  success: (binary: string, label: string) => tr(`CLI [${binary}] 执行成功（${label}）`, `CLI [${binary}] ran (${label})`),
  failure: (binary: string, code: number, stderr: string) => tr(`CLI [${binary}] 退出码 ${code}：${stderr}`, `CLI [${binary}] exit code ${code}: ${stderr}`),
};
export const APPROVED_TEXTS = {
  success: (binary: string, label: string) => tr(`已授权执行 ${binary}（${label}）并完成同步`, `Ran ${binary} (${label}) as allowed and synced the result`),
  failure: (binary: string, code: number, stderr: string) => tr(`${binary} 退出码 ${code}：${stderr}`, `${binary} exit code ${code}: ${stderr}`),
};

export const CANVAS_TYPE_LABELS: Record<string, readonly [string, string]> = {
  design: ["Design 无限画布", "Design canvas"],
  slides: ["Slides 演示文稿", "Slides"],
  docs: ["Docs 修订文档", "Docs"],
  motion: ["Motion 动态短片", "Motion clip"],
  data: ["Data 交互看板", "Data dashboard"],
  whiteboard: ["Whiteboard 白板", "Whiteboard"],
  sheets: ["Sheets 公式表格", "Sheets"],
};
export const canvasTypeLabel = (type: string) => {
  const words = CANVAS_TYPE_LABELS[type];
  return words ? tr(...words) : `Open Artifact · ${type}`;
};
