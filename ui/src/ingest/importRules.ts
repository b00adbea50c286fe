import type { FileDialogOptions } from "../bridge/dialogs.ts";
import type { TextArtifactClassification } from "../media/classifyText.ts";
import { ASSET_DRAG_TYPE } from "../gallery/index.ts";
import { fileExtension } from "../media/mediaKinds.ts";

export { ASSET_DRAG_TYPE };
export { draggedAssetIds, isAssetDrag } from "../gallery/index.ts";

/** What the import dialog admits, in the order it lists them. */
export const IMPORT_EXTENSIONS = [
  "png", "jpg", "jpeg", "webp", "gif", "avif", "psd", "psb", "ai", "eps", "indd", "sketch", "afdesign", "afphoto",
  "tiff", "tif", "heic", "heif", "bmp", "ico", "icns", "tga", "dng", "cr2", "nef", "arw", "raf", "orf",
  "mp4", "webm", "mov", "m4v", "pptx", "ppt", "key", "pdf", "md", "markdown", "docx", "doc", "txt", "csv", "xlsx",
  "epub", "svg", "html", "htm", "ts", "tsx", "js", "jsx", "py", "json", "css", "sql", "yaml", "yml", "mmd",
  "mp3", "wav", "m4a", "ogg", "flac", "glb", "gltf", "obj", "stl", "srt", "vtt", "zip",
] as const;

/** The system file dialog of an import; a parent asks for files to attach as its new versions. */
export function importDialogOptions(withParent: boolean): FileDialogOptions {
  return {
    multiple: true,
    title: withParent
      ? "选择衍生文件挂载为新版本（支持全模态）"
      : "导入本地全模态 AI 文件（图/视频/PPT/PDF/DOCX/MD/SVG/HTML/代码/音频）",
    filters: [{ name: "全模态 AI 与设计资产", extensions: [...IMPORT_EXTENSIONS] }],
  };
}

/** The dialog's answer as a list: one path is a list of one, a cancel or blank entries none. */
export function chosenPaths(answer: unknown): string[] {
  const list = Array.isArray(answer) ? answer : [answer];
  return list.filter((path): path is string => typeof path === "string" && path.trim() !== "");
}

export type DropZone = "vault" | "derive";

/** "derive" when an asset is open in the detail pane and the pointer is in the window's right half. */
export function dropZone(x: number | null | undefined, innerWidth: number, detailOpen: boolean): DropZone {
  return detailOpen && typeof x === "number" && x > innerWidth / 2 ? "derive" : "vault";
}

/** Whether a drag carries files from outside, not cards of the window's own gallery. */
export function isOutsideFileDrag(types: ReadonlyArray<string> | DOMStringList | null | undefined): boolean {
  const list = Array.from(types ?? []);
  return list.includes("Files") && !list.includes(ASSET_DRAG_TYPE);
}

/** Whether a paste is aimed at a field of its own (inputs, text areas, lists, editable elements). */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea, select")) return true;
  const editable = target.closest("[contenteditable]");
  return editable !== null && editable.getAttribute("contenteditable") !== "false";
}

const MARKUP_OPENINGS = ["<!doctype", "<html", "<svg", "<?xml"];
const PLAIN_TEXT_LIMIT = 40;

/** Whether pasted text goes to quick capture rather than to the page's own paste. */
export function pasteOpensCapture(text: string, recognised: TextArtifactClassification): boolean {
  const lower = text.toLowerCase();
  return (
    Array.from(text).length > PLAIN_TEXT_LIMIT ||
    recognised.confidence === "high" ||
    MARKUP_OPENINGS.some((opening) => lower.startsWith(opening))
  );
}

/** Documents stored in binary packages: read as text they would give no meaningful content. */
const BINARY_DOCUMENT_EXTENSIONS: ReadonlySet<string> = new Set([
  "pdf", "doc", "docx", "odt", "epub", "pages", "xls", "xlsx", "ods", "key", "numbers",
]);
const BINARY_DOCUMENT_MIME = /^application\/(pdf|epub\+zip|msword|vnd\.openxmlformats|vnd\.oasis\.opendocument|vnd\.ms-)/;

export function isBinaryDocument(file: { name: string; type: string }): boolean {
  return BINARY_DOCUMENT_EXTENSIONS.has(fileExtension(file.name)) || BINARY_DOCUMENT_MIME.test(file.type.toLowerCase());
}

/** A dropped file's title: its name without the last extension. */
export function titleFromFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name).trim();
}
