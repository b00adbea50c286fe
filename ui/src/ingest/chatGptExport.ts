import type { ChatGptExportImportReport, ChatGptExportPreview } from "../bridge/records.ts";
import { tr } from "../i18n/language.ts";

/** The time ranges the dialog offers; relative ones end now. */
export type ExportRange = "all" | "365d" | "90d" | "30d" | "7d" | "custom";

export const EXPORT_RANGES: ReadonlyArray<[ExportRange, string, string]> = [
  ["all", "全部历史", "All History"],
  ["365d", "近 1 年", "Past Year"],
  ["90d", "近 90 天", "Past 90 Days"],
  ["30d", "近 30 天", "Past 30 Days"],
  ["7d", "近 7 天", "Past 7 Days"],
  ["custom", "自定义日期", "Custom Dates"],
];

const DAY_MS = 86_400_000;
const RANGE_DAYS: Partial<Record<ExportRange, number>> = { "365d": 365, "90d": 90, "30d": 30, "7d": 7 };

export interface ExportBounds {
  sinceMs: number | null;
  untilMs: number | null;
}

/** A "YYYY-MM-DD" date field as local year, month and day; null when empty or no real date. */
function localDate(text: string): [number, number, number] | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const probe = new Date(year, month - 1, day);
  if (probe.getFullYear() !== year || probe.getMonth() !== month - 1 || probe.getDate() !== day) return null;
  return [year, month, day];
}

/** Local midnight at the start of the day, in epoch milliseconds. */
export function localDayStart(text: string): number | null {
  const date = localDate(text);
  return date ? new Date(date[0], date[1] - 1, date[2], 0, 0, 0, 0).getTime() : null;
}

/** 23:59:59.999 local time of the day, in epoch milliseconds. */
export function localDayEnd(text: string): number | null {
  const date = localDate(text);
  return date ? new Date(date[0], date[1] - 1, date[2], 23, 59, 59, 999).getTime() : null;
}

/** The bounds a range gives at `now`: relative ranges have no end, a custom one each field's day. */
export function rangeBounds(range: ExportRange, customStart: string, customEnd: string, now: number = Date.now()): ExportBounds {
  if (range === "custom") return { sinceMs: localDayStart(customStart), untilMs: localDayEnd(customEnd) };
  const days = RANGE_DAYS[range];
  return { sinceMs: days === undefined ? null : now - days * DAY_MS, untilMs: null };
}

/** The tags with the entered one added: trimmed, one leading "#" removed, blanks and repeats ignored. */
export function withTag(tags: readonly string[], entered: string): string[] {
  let tag = entered.trim();
  if (tag.startsWith("#")) tag = tag.slice(1);
  if (tag === "" || tags.includes(tag)) return [...tags];
  return [...tags, tag];
}

/** A day of the export as YYYY-MM-DD in local time; "—" for none. */
export function exportDay(ms: number | null | undefined): string {
  if (typeof ms !== "number" || ms === 0 || !Number.isFinite(ms)) return "—";
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Whether the import can start: a preview that offers something, and nothing under way. */
export function canStartImport(preview: ChatGptExportPreview | null, inspecting: boolean, importing: boolean): boolean {
  if (inspecting || importing || !preview) return false;
  return preview.available_local_files > 0 || preview.missing_remote_files > 0;
}

export function startLabel(preview: ChatGptExportPreview | null, importing: boolean): string {
  if (importing) return tr("正在导入…", "Importing…");
  if (!preview) return tr("开始导入", "Start Import");
  const pending = preview.missing_remote_files > 0 ? tr(` + ${preview.missing_remote_files} 待补`, ` + ${preview.missing_remote_files} to fetch`) : "";
  return tr(`开始导入（${preview.available_local_files} 张原图${pending}）`, `Start Import (${preview.available_local_files} originals${pending})`);
}

/** Share done, 0 to 100; 0 without a total. */
export function progressPercent(processed: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((processed / total) * 100));
}

/** The result panel's two lines. */
export function reportLines(report: ChatGptExportImportReport): [string, string] {
  const headline = report.cancelled
    ? tr(`导入已停止：已无损新增 ${report.added} 张历史作品`, `Import stopped: ${report.added} earlier works added`)
    : tr(`导入完成！已无损新增 ${report.added} 张历史作品`, `Import done! ${report.added} earlier works added, untouched`);
  const missing = report.missing_remote > 0 ? tr(` · ${report.missing_remote} 张缺原图已写入插件待补清单`, ` · ${report.missing_remote} missing originals queued for the extension`) : "";
  const failed = report.failed > 0 ? tr(` · 失败 ${report.failed} 张`, ` · ${report.failed} failed`) : "";
  return [
    headline,
    tr(
      `共扫描 ${report.scanned} 项 · 新增 ${report.added} 张 · 自动去重跳过 ${report.skipped_existing} 张${missing}${failed}`,
      `${report.scanned} scanned · ${report.added} added · ${report.skipped_existing} already held${missing}${failed}`,
    ),
  ];
}

/** What the status line says once an import has ended. */
export function completionStatus(report: ChatGptExportImportReport): string {
  if (report.added > 0) {
    const queued = report.missing_remote > 0 ? tr(`（${report.missing_remote} 张缺原图已写入扩展待补队列）`, ` (${report.missing_remote} missing originals queued for the extension)`) : "";
    return tr(`已从 ChatGPT 导出包无损导入 ${report.added} 张历史作品${queued}`, `Imported ${report.added} earlier works from the ChatGPT export${queued}`);
  }
  if (report.missing_remote > 0)
    return tr(
      `范围内图片均已在库，另有 ${report.missing_remote} 张缺原图已同步至 Chrome 扩展待补清单`,
      `Every image in range is in the library; ${report.missing_remote} missing originals are queued for the Chrome extension`,
    );
  return tr("范围内历史图片均已在本地库中", "Every earlier image in range is already in the library");
}
