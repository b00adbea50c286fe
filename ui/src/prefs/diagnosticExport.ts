import { saveFileDialog } from "../bridge/dialogs.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import { describeError } from "../errors/structuredError.ts";
import { busyWhile } from "../notices/busyWork.ts";

export interface DiagnosticExportHost {
  api: Pick<NativeApi, "exportDiagnosticBundle" | "revealInFinder">;
  showStatus(message: string): void;
}

/**
 * Saves a redacted diagnostic bundle where the user chooses, says where it went and shows it in
 * the file manager. The one export of the menu and the preferences; it reports its own failure.
 */
export async function exportDiagnosticBundle(host: DiagnosticExportHost, now: Date = new Date()): Promise<void> {
  const { api, showStatus } = host;
  try {
    const dest = await saveFileDialog({
      title: "导出翠隼脱敏诊断包",
      defaultPath: diagnosticFileName(now),
      filters: [{ name: "ZIP 归档", extensions: ["zip"] }],
    });
    if (!dest) return;
    const report = await busyWhile("正在收集并打包脱敏诊断信息…", api.exportDiagnosticBundle(dest));
    const path = typeof report?.dest_path === "string" && report.dest_path !== "" ? report.dest_path : dest;
    const files = typeof report?.files_included === "number" ? report.files_included : 0;
    showStatus(`已导出脱敏诊断包（${files} 份报告）：${path}`);
    await api.revealInFinder(path).catch(() => {});
  } catch (failure) {
    showStatus(`导出诊断包失败：${describeError(failure)}`);
  }
}

/** The proposed name of a diagnostic bundle: "quon-diagnostic-" and the UTC date. */
export function diagnosticFileName(now: Date = new Date()): string {
  return `quon-diagnostic-${now.toISOString().slice(0, 10)}.zip`;
}
