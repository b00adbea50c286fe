import type { StagedUploadChunkAnswer, StagedUploadChunkInput } from "../bridge/nativeApi.ts";

/**
 * Files dropped into the page itself, which the browser hands over without paths: folders are
 * walked through their directory entries, and files reach the core's file import by being
 * staged in the vault's work area over the bridge, one chunk at a time.
 */

/** What the walker needs of a FileSystemEntry (the browser's, or a test's). */
export interface DroppedEntry {
  isFile: boolean;
  isDirectory: boolean;
  name: string;
  file?(success: (file: File) => void, failure?: (error: unknown) => void): void;
  createReader?(): { readEntries(success: (entries: DroppedEntry[]) => void, failure?: (error: unknown) => void): void };
}

/** A dropped item: its entry, read while the drop event lasts, or the file alone. */
export interface DroppedItem {
  entry: DroppedEntry | null;
  file: File | null;
}

// A dropped folder is walked this deep and to this many files at most: a drop of a home
// folder must not hold the page for minutes or fill its memory with File objects.
export const MAX_DROP_DEPTH = 32;
export const MAX_DROP_FILES = 5000;

/**
 * The items of a drop, read at once: a DataTransfer's items stop answering once the drop
 * event's handler returns.
 */
export function droppedItems(data: DataTransfer | null | undefined): DroppedItem[] {
  if (!data) return [];
  const items = Array.from(data.items ?? []).filter((item) => item.kind === "file");
  if (items.length === 0) return Array.from(data.files ?? []).map((file) => ({ entry: null, file }));
  return items.map((item) => {
    const withEntry = item as DataTransferItem & { webkitGetAsEntry?: () => DroppedEntry | null };
    const entry = typeof withEntry.webkitGetAsEntry === "function" ? withEntry.webkitGetAsEntry() : null;
    return { entry, file: item.getAsFile() };
  });
}

function entryFile(entry: DroppedEntry): Promise<File | null> {
  return new Promise((resolve) => {
    if (typeof entry.file !== "function") return resolve(null);
    entry.file(resolve, () => resolve(null));
  });
}

// One folder's entries: readEntries answers in batches (Chromium gives 100 at a time) until
// it answers an empty one.
async function folderEntries(entry: DroppedEntry): Promise<DroppedEntry[]> {
  const reader = entry.createReader?.();
  if (!reader) return [];
  const all: DroppedEntry[] = [];
  for (;;) {
    const batch = await new Promise<DroppedEntry[]>((resolve) => reader.readEntries(resolve, () => resolve([])));
    if (batch.length === 0) return all;
    all.push(...batch);
  }
}

export interface WalkedDrop {
  /** Files the import takes from dropped folders, in the order met. */
  folderFiles: File[];
  /** Files dropped as they are, for the page's own handling. */
  looseFiles: File[];
  folders: number;
  /** Files in folders the import does not take, hidden ones and what lay past the limits. */
  skipped: number;
}

/**
 * Walks the dropped folders (hidden files and folders passed over) keeping the files whose
 * name `accepts`; loose files are kept as they came.
 */
export async function walkDrop(items: readonly DroppedItem[], accepts: (name: string) => boolean): Promise<WalkedDrop> {
  const out: WalkedDrop = { folderFiles: [], looseFiles: [], folders: 0, skipped: 0 };
  const walk = async (folder: DroppedEntry, depth: number) => {
    out.folders += 1;
    for (const child of await folderEntries(folder)) {
      if (child.name.startsWith(".")) {
        out.skipped += child.isFile ? 1 : 0;
      } else if (child.isDirectory) {
        if (depth < MAX_DROP_DEPTH) await walk(child, depth + 1);
      } else if (!accepts(child.name) || out.folderFiles.length >= MAX_DROP_FILES) {
        out.skipped += 1;
      } else {
        const file = await entryFile(child);
        if (file) out.folderFiles.push(file);
        else out.skipped += 1;
      }
    }
  };
  for (const item of items) {
    if (item.entry?.isDirectory) await walk(item.entry, 1);
    else if (item.file) out.looseFiles.push(item.file);
    else if (item.entry?.isFile) {
      const file = await entryFile(item.entry);
      if (file) out.looseFiles.push(file);
    }
  }
  return out;
}

/** About 4 MiB of base64 per chunk, well inside the bridge socket's message limit. */
export const UPLOAD_CHUNK_BYTES = 3 * 1024 * 1024;

export interface StagingApi {
  stageUploadChunk(input: StagedUploadChunkInput): Promise<StagedUploadChunkAnswer>;
  discardStagedUpload(uploadId: string): Promise<boolean>;
}

export class UploadCancelled extends Error {
  constructor() {
    super("上传已取消");
    this.name = "UploadCancelled";
  }
}

function newUploadId(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function base64Of(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = typeof reader.result === "string" ? reader.result : "";
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error("读取文件失败"));
    reader.readAsDataURL(blob);
  });
}

export interface StagedFile {
  uploadId: string;
  path: string;
}

/**
 * Sends `file` to the core in chunks and resolves with its staged path. `onProgress` hears the
 * bytes sent after each chunk. A failure or a cancel (through `signal`) discards what was
 * staged; a cancel rejects with UploadCancelled.
 */
export async function stageFile(
  api: StagingApi,
  file: File,
  options: { signal?: AbortSignal; onProgress?(sent: number): void; chunkBytes?: number } = {},
): Promise<StagedFile> {
  const uploadId = newUploadId();
  const chunkBytes = options.chunkBytes ?? UPLOAD_CHUNK_BYTES;
  let offset = 0;
  try {
    for (;;) {
      if (options.signal?.aborted) throw new UploadCancelled();
      const end = Math.min(file.size, offset + chunkBytes);
      const done = end >= file.size;
      const dataBase64 = await base64Of(file.slice(offset, end));
      if (options.signal?.aborted) throw new UploadCancelled();
      const answer = await api.stageUploadChunk({ uploadId, fileName: file.name, offset, dataBase64, done });
      offset = end;
      options.onProgress?.(offset);
      if (done) {
        if (!answer.path) throw new Error("上传未完成：核心未给出暂存路径");
        return { uploadId, path: answer.path };
      }
    }
  } catch (failure) {
    await api.discardStagedUpload(uploadId).catch(() => false);
    throw failure;
  }
}
