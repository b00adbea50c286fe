import type { FileDialogFilter } from "../bridge/dialogOptions.ts";

/** The choice every filtered chooser adds after the dialog's own filters. */
export const ALL_FILES_FILTER: FileDialogFilter = { name: "所有文件", extensions: ["*"] };

/** The type list shown: the dialog's filters and "all files", or none when it gives no filter. */
export function chooserFilters(filters: readonly FileDialogFilter[] | undefined): FileDialogFilter[] {
  const given = (filters ?? []).filter((f) => Array.isArray(f.extensions) && f.extensions.length > 0);
  return given.length === 0 ? [] : [...given, ALL_FILES_FILTER];
}

/** Whether a file of extension `ext` (lower case, no dot) passes `filter` (none passes all). */
export function filterAdmits(filter: FileDialogFilter | undefined, ext: string): boolean {
  if (!filter) return true;
  const wanted = ext.toLowerCase();
  return filter.extensions.some((e) => {
    const allowed = e.replace(/^\*?\./, "").toLowerCase();
    return allowed === "*" || allowed === wanted;
  });
}

/** A path's folder and last part; "/" is its own folder. */
export function splitPath(path: string): { folder: string; name: string } {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, "") : path;
  const slash = trimmed.lastIndexOf("/");
  if (slash < 0) return { folder: "", name: trimmed };
  return { folder: slash === 0 ? "/" : trimmed.slice(0, slash), name: trimmed.slice(slash + 1) };
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? `${folder}${name}` : `${folder}/${name}`;
}

/**
 * Where a chooser starts: the folder `defaultPath` names (for a save, the folder and the name
 * it gives; a bare name keeps the remembered folder), else the remembered folder.
 */
export function startOf(
  mode: "open" | "directory" | "save",
  defaultPath: string | undefined,
  remembered: string | null,
): { folder: string | null; name: string } {
  const given = (defaultPath ?? "").trim();
  if (given === "") return { folder: remembered, name: "" };
  if (mode !== "save") return { folder: given.startsWith("/") ? given : remembered, name: "" };
  if (!given.includes("/")) return { folder: remembered, name: given };
  const { folder, name } = splitPath(given);
  return { folder: folder.startsWith("/") ? folder : remembered, name };
}

/** A save name as typed: refused when empty or naming a folder level ("." or ".."). */
export function saveNameProblem(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === "") return "请输入文件名";
  if (trimmed === "." || trimmed === "..") return "文件名不可用";
  if (trimmed.includes("/")) return "文件名不能包含 “/”";
  return null;
}

const LAST_FOLDER_KEY = "brevonix.chooser.lastFolder";

/** The folder the last chooser of this browser ended in, if it remembers one. */
export function rememberedFolder(): string | null {
  try {
    const value = window.localStorage.getItem(LAST_FOLDER_KEY);
    return value && value.startsWith("/") ? value : null;
  } catch {
    return null;
  }
}

export function rememberFolder(folder: string): void {
  try {
    window.localStorage.setItem(LAST_FOLDER_KEY, folder);
  } catch {
    // A browser that keeps no storage starts the next chooser at the default folder.
  }
}
