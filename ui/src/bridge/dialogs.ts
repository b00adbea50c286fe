import { requestChoice } from "../chooser/chooserHost.ts";
import type { FileDialogOptions } from "./dialogOptions.ts";
import { invokeNative } from "./nativeTransport.ts";
import { isBrowserShell, isNativeShell } from "./shell.ts";

export type { FileDialogFilter, FileDialogOptions } from "./dialogOptions.ts";

/** Folder answered outside the shell, so folder pickers stay usable in the demonstration. */
const DEMO_DIRECTORY = "/Users/demo/Desktop/Vex3-Delivery-Export";
const DEMO_SAVE_NAME = "vex-export.bin";
const OBJECT_URL_LIFETIME_MS = 4000;

/**
 * The shell's open dialog: a path, a list of paths, or null when cancelled. The browser shell
 * has none: the page's own chooser answers the same way.
 */
export async function openFileDialog(options: FileDialogOptions = {}): Promise<string | string[] | null> {
  if (!isNativeShell()) return options.directory === true ? DEMO_DIRECTORY : null;
  if (isBrowserShell()) return requestChoice(options.directory === true ? "directory" : "open", options);
  return invokeNative<string | string[] | null>("shell:open_file_dialog", { options });
}

/** The shell's save dialog (or the page's chooser in the browser shell): the chosen path, or null. */
export async function saveFileDialog(options: FileDialogOptions = {}): Promise<string | null> {
  if (!isNativeShell()) return options.defaultPath || DEMO_SAVE_NAME;
  const chosen = isBrowserShell()
    ? await requestChoice("save", options)
    : await invokeNative<unknown>("shell:save_file_dialog", { options });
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
