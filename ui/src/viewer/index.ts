// What the viewer offers other views.
export type { ViewerPluginMatcher } from "./PluginPreviewSlot.tsx";
