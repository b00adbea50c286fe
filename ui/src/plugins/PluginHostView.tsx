import { lazy, Suspense, useEffect, useState } from "react";
import { CliApprovalDialog } from "./CliApprovalDialog.tsx";
import { PluginFrame, type PluginFrameProps } from "./PluginFrame.tsx";
import type { ViewerPluginMatcher } from "../viewer/index.ts";
import { mainOf, pluginId, pluginName, pluginVersion, viewerFor } from "./pluginCatalog.ts";
import type { PluginHost, PluginHostRoot } from "./usePluginHost.ts";
import "./plugins.css";
import { useLocalise } from "../i18n/language.ts";

const PluginCenterModal = lazy(() => import("./PluginCenterModal.tsx"));
const OpenArtifactCanvas = lazy(() => import("./OpenArtifactCanvas.tsx"));

export type PluginViewRoot = Pick<
  PluginHostRoot,
  "overview" | "theme" | "selectedAssets" | "detail" | "showStatus" | "refreshOverview" | "refreshAssets"
>;

type SharedFrameProps = Omit<PluginFrameProps, "plugin" | "entryPath">;

/** What every plug-in frame of the main window shares. */
export function frameProps(host: PluginHost, root: PluginViewRoot): SharedFrameProps {
  return {
    theme: root.theme,
    rpcPort: host.rpcPort,
    selectedAssets: root.selectedAssets,
    activeDetail: root.detail,
    overview: root.overview,
    onNotify: root.showStatus,
    onRefreshVault: async (assetId) => {
      await root.refreshOverview().catch(() => {});
      await root.refreshAssets(assetId ?? null);
    },
    onRequestCliApproval: host.requestCli,
  };
}

/** Plug-in panels at the bottom of the inspector for the open asset. */
export function InspectorPluginPanels({ host, root }: { host: PluginHost; root: PluginViewRoot }) {
  const t = useLocalise();
  if (host.inspectorPanels.length === 0) return null;
  const shared = frameProps(host, root);
  return (
    <section className="plugin-panels" aria-label={t("插件属性面板", "Plug-in panels")}>
      {host.inspectorPanels.map((panel) => (
        <div key={`${pluginId(panel.plugin)}:${panel.key}`} className="plugin-panel">
          <h4 className="plugin-panel__title">{panel.title}</h4>
          <PluginFrame
            {...shared}
            plugin={panel.plugin}
            entryPath={panel.path}
            height={panel.height}
            reloadNonce={panel.plugin.source === "dev" ? host.devReloads : 0}
          />
        </div>
      ))}
    </section>
  );
}

function FloatingPluginWindow({ host, root }: { host: PluginHost; root: PluginViewRoot }) {
  const plugin = host.floating!;
  const main = mainOf(plugin);
  const [viewport, setViewport] = useState({ w: window.innerWidth, h: window.innerHeight });
  useEffect(() => {
    const onResize = () => setViewport({ w: window.innerWidth, h: window.innerHeight });
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && host.closeFloating();
    window.addEventListener("resize", onResize);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("resize", onResize);
      window.removeEventListener("keydown", onKey);
    };
  }, [host]);
  const width = Math.min(viewport.w - 48, main?.width ?? 780);
  const height = Math.min(viewport.h - 64, main?.height ?? 560);
  return (
    <div className="plugin-overlay" onMouseDown={(e) => e.target === e.currentTarget && host.closeFloating()}>
      <div className="plugin-floating" role="dialog" aria-label={pluginName(plugin)} style={{ width, height }}>
        <header className="plugin-dialog__head">
          <strong>
            {pluginName(plugin)} <span className="plugin-muted">v{pluginVersion(plugin)}</span>
          </strong>
          <button type="button" className="plugin-icon-button" aria-label="关闭插件窗口" title="关闭插件窗口" onClick={host.closeFloating}>
            ×
          </button>
        </header>
        <div className="plugin-floating__body">
          <PluginFrame {...frameProps(host, root)} plugin={plugin} entryPath={main?.url ?? ""} onClose={host.closeFloating} />
        </div>
      </div>
    </div>
  );
}

/**
 * The asset viewer's plug-in slot, fed from the catalogue: for the asset open in the viewer, the
 * first enabled plug-in whose viewer binding matches it supplies a frame on that viewer's page.
 * The frame acts on the gallery's selection, with the viewer's asset as the active one.
 */
export function viewerPluginMatcher(host: PluginHost, root: PluginViewRoot): ViewerPluginMatcher {
  return (query) => {
    const found = viewerFor(host.plugins, { file_name: query.fileName, media_type: query.mediaType });
    if (!found) return null;
    return {
      pluginId: pluginId(found.plugin),
      title: found.title,
      frame: (
        <PluginFrame
          key={`${pluginId(found.plugin)}:${found.path}`}
          {...frameProps(host, root)}
          activeDetail={query.detail}
          plugin={found.plugin}
          entryPath={found.path}
        />
      ),
    };
  };
}

/** The plug-in centre, the approval dialog, the floating plug-in window, the service frame and the canvas. */
export function PluginOverlays({ host, root }: { host: PluginHost; root: PluginViewRoot }) {
  const { approval, service } = host;
  return (
    <>
      {host.showPluginCenter && (
        <Suspense fallback={null}>
          <PluginCenterModal
            open
            plugins={host.plugins}
            cliTools={host.cliTools}
            logs={host.logs}
            onClose={() => host.setShowPluginCenter(false)}
            onRefreshPlugins={host.refreshPlugins}
            onTogglePlugin={host.togglePlugin}
            onUninstallPlugin={host.uninstallPlugin}
            onLaunchPlugin={(plugin) => {
              host.setShowPluginCenter(false);
              void host.launchPlugin(plugin);
            }}
            onStatus={root.showStatus}
          />
        </Suspense>
      )}
      {host.floating && <FloatingPluginWindow host={host} root={root} />}
      {service && (
        <div className="plugin-service-host" aria-hidden="true">
          <PluginFrame
            key={service.nonce}
            {...frameProps(host, root)}
            plugin={service.plugin}
            entryPath={mainOf(service.plugin)?.url ?? ""}
            runPayload={service.payload}
          />
        </div>
      )}
      {host.canvas && (
        <Suspense fallback={null}>
          <OpenArtifactCanvas
            session={host.canvas}
            theme={root.theme}
            plugins={host.plugins}
            onClose={() => host.setCanvas(null)}
            onStatus={root.showStatus}
            requestCli={host.requestCli}
          />
        </Suspense>
      )}
      {approval.pending && (
        <CliApprovalDialog pending={approval.pending} onReject={approval.reject} onApprove={(trust) => void approval.approve(trust)} />
      )}
    </>
  );
}
