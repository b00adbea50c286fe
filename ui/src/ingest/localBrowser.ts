import type { JsonObject } from "../bridge/records.ts";

export interface LocalFolderEntry {
  name: string;
  path: string;
}

export interface LocalFileEntry {
  name: string;
  path: string;
  ext: string;
  mediaType: string;
  size: number;
  modifiedMs: number;
  previewable: boolean;
  previewUrl: string | null;
}

const str = (value: unknown) => (typeof value === "string" ? value : "");
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const rows = (value: unknown): JsonObject[] => (Array.isArray(value) ? (value as JsonObject[]) : []);

/** The folders and files of a listing answer, typed. */
export function listingEntries(listing: JsonObject | null): { folders: LocalFolderEntry[]; files: LocalFileEntry[] } {
  return {
    folders: rows(listing?.folders).map((row) => ({ name: str(row.name), path: str(row.path) })),
    files: rows(listing?.files).map((row) => ({
      name: str(row.name),
      path: str(row.path),
      ext: str(row.ext).toLowerCase(),
      mediaType: str(row.media_type),
      size: num(row.size),
      modifiedMs: num(row.modified_ms),
      previewable: row.previewable === true,
      previewUrl: str(row.preview_url) || null,
    })),
  };
}

const MEDIA_TYPES: ReadonlySet<string> = new Set(["image", "video", "svg", "audio"]);

/** What the view shows: the filter text matches folder names and file names or extensions. */
export function filterEntries(
  entries: { folders: LocalFolderEntry[]; files: LocalFileEntry[] },
  filterText: string,
  mediaOnly: boolean,
) {
  const needle = filterText.trim().toLowerCase();
  const matches = (text: string) => needle === "" || text.toLowerCase().includes(needle);
  return {
    folders: entries.folders.filter((folder) => matches(folder.name)),
    files: entries.files.filter(
      (file) =>
        (matches(file.name) || matches(file.ext)) && (!mediaOnly || file.previewable || MEDIA_TYPES.has(file.mediaType)),
    ),
  };
}

export interface Selection {
  paths: ReadonlySet<string>;
  anchor: string | null;
}

export const NO_SELECTION: Selection = { paths: new Set(), anchor: null };

/**
 * A click on a shown file: alone it selects that file; with Command or Control it toggles it;
 * with Shift it selects the range from the anchor, added to the selection with Command too.
 */
export function clickSelection(
  shown: readonly string[],
  current: Selection,
  path: string,
  keys: { shift: boolean; toggle: boolean },
): Selection {
  if (keys.shift && current.anchor !== null) {
    const from = shown.indexOf(current.anchor);
    const to = shown.indexOf(path);
    if (from >= 0 && to >= 0) {
      const range = shown.slice(Math.min(from, to), Math.max(from, to) + 1);
      const paths = new Set(keys.toggle ? current.paths : []);
      range.forEach((p) => paths.add(p));
      return { paths, anchor: current.anchor };
    }
  }
  if (keys.toggle) {
    const paths = new Set(current.paths);
    if (paths.has(path)) paths.delete(path);
    else paths.add(path);
    return { paths, anchor: path };
  }
  return { paths: new Set([path]), anchor: path };
}

/** Extensions whose video the web view cannot play: the compatible stream is asked for at once. */
export const COMPAT_FIRST_EXTENSIONS: ReadonlySet<string> = new Set(["mkv", "avi", "flv", "wmv", "ogv", "mts", "m2ts", "ts"]);

const SIZE_PARAM = "max_edge";
const LIGHTBOX_EDGE = 1800;

/** The preview address of an image with its size raised for the lightbox. */
export function lightboxImageUrl(previewUrl: string): string {
  return previewUrl.replace(new RegExp(`([?&]${SIZE_PARAM}=)\\d+`), `$1${LIGHTBOX_EDGE}`);
}

/** The address of a video's own file (or, asked for, its compatible stream) from its preview address. */
export function videoStreamUrl(previewUrl: string, compat: boolean): string {
  const media = previewUrl
    .replace("/v1/fs/preview?", "/v1/fs/media?")
    .replace(new RegExp(`([?&])${SIZE_PARAM}=[^&]*&?`), "$1")
    .replace(/[?&]$/, "");
  return compat ? `${media}&compat=1` : media;
}

/** A size in bytes as the view shows it. */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}
