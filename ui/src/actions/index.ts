// What the asset actions offer other views.
export type { ActionMenuEntry } from "./ActionMenu.tsx";
export { itemOf, kindOf, writeClipboardText, type AssetActions, type AssetFields, type BatchFields } from "./useAssetActions.ts";
