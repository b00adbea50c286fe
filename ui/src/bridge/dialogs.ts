import { invokeNative } from "./nativeTransport.ts";
import { isNativeShell } from "./shell.ts";

export interface FileDialogFilter {
  name: string;
  extensions: string[];
}

export interface FileDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: FileDialogFilter[];
  defaultPath?: string;
}

/** Folder answered outside the shell, so folder pickers stay usable in the demonstration. */
const DEMO_DIRECTORY = "/Users/demo/Desktop/Vex3-Delivery-Export";
const DEMO_SAVE_NAME = "vex-export.bin";
const OBJECT_URL_LIFETIME_MS = 4000;

/** The shell's open dialog: a path, a list of paths, or null when cancelled. */
export async function openFileDialog(options: FileDialogOptions = {}): Promise<string | string[] | null> {
  if (!isNativeShell()) return options.directory === true ? DEMO_DIRECTORY : null;
  return invokeNative<string | string[] | null>("shell:open_file_dialog", { options });
}

/** The shell's save dialog: the chosen path, or null. */
export async function saveFileDialog(options: FileDialogOptions = {}): Promise<string | null> {
  if (!isNativeShell()) return options.defaultPath || DEMO_SAVE_NAME;
  const chosen = await invokeNative<unknown>("shell:save_file_dialog", { options });
  return typeof chosen === "string" ? chosen : null;
}

/** Saves content through the browser's own download. */
export function downloadBlob(fileName: string, content: BlobPart, mimeType: string): void {
  if (typeof document === "undefined") return;
  const url = URL.createObjectURL(new Blob([content], { type: mimeType }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_LIFETIME_MS);
}
