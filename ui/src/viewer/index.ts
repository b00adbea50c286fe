// What the viewer offers other views.
export type { ViewerPluginMatcher } from "./PluginPreviewSlot.tsx";
// The per-kind stages, for views that present an asset outside the viewer (pitch mode).
export { MediaStage } from "./MediaStage.tsx";
export { normaliseAsset } from "./stageModel.ts";
