export { bridgeApi } from "./bridgeApi.ts";
export { nativeApi, type NativeApi } from "./nativeApi.ts";
export { isNativeShell } from "./shell.ts";
export { emitLocalEvent, listenEvent, localEventListeners } from "./events.ts";
export { downloadBlob, openFileDialog, saveFileDialog, type FileDialogOptions } from "./dialogs.ts";
export { uiVersion } from "../version.ts";
