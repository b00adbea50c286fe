// What the palettes offer other views.
export type { PluginQuickCommand } from "./paletteEntries.ts";
