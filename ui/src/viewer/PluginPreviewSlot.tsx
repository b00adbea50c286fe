import type { ReactNode } from "react";
import type { AssetDetail } from "../bridge/records.ts";

/**
 * What a viewer plug-in that claims an asset gives the viewer: its title and the sandboxed page
 * to mount. The plug-in frame host builds `frame`; the viewer only places it.
 */
export interface ViewerPluginMatch {
  pluginId: string;
  title: string | null;
  frame: ReactNode;
}

/** The asset as a viewer plug-in matcher sees it. */
export interface ViewerPluginQuery {
  assetId: string;
  fileName: string;
  mimeType: string;
  /** The stored media type ("image" when it has none). */
  mediaType: string;
  kind: string;
  /** The viewer's detail of the asset once it has read it. */
  detail: AssetDetail | null;
}

/** Finds the viewer plug-in that claims an asset, if any. */
export type ViewerPluginMatcher = (asset: ViewerPluginQuery) => ViewerPluginMatch | null;

/** The viewer's plug-in slot: the caption and the container the plug-in's page fills. */
export function PluginPreviewSlot({ match }: { match: ViewerPluginMatch }) {
  return (
    <div className="viewer-plugin" data-plugin-id={match.pluginId}>
      <header className="viewer-plugin__caption">
        <strong>扩展格式预览插件 · {match.title?.trim() || "自定义预览器"}</strong>
        <span>Sandboxed Plugin Preview</span>
      </header>
      <div className="viewer-plugin__mount" data-testid="viewer-plugin-slot">
        {match.frame}
      </div>
    </div>
  );
}
