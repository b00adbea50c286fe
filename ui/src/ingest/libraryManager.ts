import type { EagleImportReport, EagleLibraryPreview } from "../bridge/records.ts";
import type { Localise } from "../i18n/language.ts";

/** The tabs of the library manager. */
export type LibraryManagerTab = "switch" | "create" | "eagle";

/** The last component of a path, back slashes read as slashes and empty parts dropped. */
export function lastPathComponent(path: string): string {
  const parts = path.replace(/\\/g, "/").split("/").filter((part) => part !== "");
  return parts.at(-1) ?? path;
}

/** KB without decimals below 1 MiB, MB with one below 1 GiB, else GB with two. */
export function formatLibraryBytes(bytes: number): string {
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  return `${(bytes / (1024 * 1024 * 1024)).toFixed(2)} GB`;
}

/** The name a new vault for an import gets when the user leaves it empty. */
export function defaultImportVaultName(preview: Pick<EagleLibraryPreview, "library_name">): string {
  return `${preview.library_name} (翠隼)`;
}

export interface ImportTargetChoice {
  target: "current" | "new";
  newVaultName: string;
  newVaultParent: string;
}

/** The vault arguments of the import command for the chosen target. */
export function importTargetArgs(
  preview: Pick<EagleLibraryPreview, "library_name">,
  choice: ImportTargetChoice,
): { newVaultName: string | null; createNewVaultParent: string | null } {
  if (choice.target !== "new") return { newVaultName: null, createNewVaultParent: null };
  const name = choice.newVaultName.trim();
  const parent = choice.newVaultParent.trim();
  return { newVaultName: name || defaultImportVaultName(preview), createNewVaultParent: parent || null };
}

/** The status line after an import. */
export function importStatusText(report: EagleImportReport, t: Localise): string {
  const skipped = report.deduplicated_count > 0 ? `、跳过重复 ${report.deduplicated_count} 项` : "";
  if (report.stopped) {
    return t(
      `Eagle 导入已停止：已新增 ${report.imported_count} 项、建项目 ${report.created_projects_count} 个${skipped}`,
      `Eagle import stopped: ${report.imported_count} imported, ${report.created_projects_count} projects created`,
    );
  }
  return t(
    `Eagle 无损导入完成：新增 ${report.imported_count} 项、建项目 ${report.created_projects_count} 个${skipped}`,
    `Eagle import finished: ${report.imported_count} imported, ${report.created_projects_count} projects created`,
  );
}

/** The one line of the report panel. */
export function importReportLine(report: EagleImportReport, t: Localise): string {
  const extra = [
    report.deduplicated_count > 0 ? t(` · 跳过重复 ${report.deduplicated_count} 项`, ` · ${report.deduplicated_count} duplicates skipped`) : "",
    report.skipped_deleted_count > 0 ? t(` · 跳过回收站 ${report.skipped_deleted_count} 项`, ` · ${report.skipped_deleted_count} trashed skipped`) : "",
    report.failed_count > 0 ? t(` · 失败 ${report.failed_count} 项`, ` · ${report.failed_count} failed`) : "",
  ].join("");
  return t(
    `成功导入 ${report.imported_count} 项作品 · 嵌套项目 ${report.created_projects_count} 个 · 标签群组 ${report.migrated_tag_groups_count} 个 · 智能文件夹 ${report.migrated_smart_folders_count} 个 · 评论/批注 ${report.migrated_comments_count} 条${extra}`,
    `${report.imported_count} items imported · ${report.created_projects_count} nested projects · ${report.migrated_tag_groups_count} tag groups · ${report.migrated_smart_folders_count} smart folders · ${report.migrated_comments_count} comments${extra}`,
  );
}
