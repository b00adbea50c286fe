import { useEffect, useMemo, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { AssetDetail, AssetListItem, JsonObject, VaultOverviewState } from "../bridge/records.ts";
import type { CliRunAnswer } from "./cliApproval.ts";
import { isNativeShell } from "../bridge/shell.ts";
import sdkSource from "../../../resources/plugin-sdk/sdk.js?raw";
import { answerFrameCall, selectionForPage, tokenOf, type CliApprovalRequest, type FrameApi } from "./frameMethods.ts";
import { manifestOf, pluginId, pluginName, type PluginRecord } from "./pluginCatalog.ts";
import { tr } from "../i18n/language.ts";

export const THEME_VARS: Record<"dark" | "light", Record<string, string>> = {
  light: {
    "--bg-canvas": "#dddee3",
    "--glass-bg": "rgba(255,255,255,0.42)",
    "--glass-bg-strong": "rgba(255,255,255,0.68)",
    "--glass-hairline": "rgba(24,24,27,0.09)",
    "--bg-input": "rgba(255,255,255,0.65)",
    "--text-primary": "#23232a",
    "--text-secondary": "#4a4a55",
    "--text-muted": "#7a7a88",
    "--accent": "#2e9ea3",
    "--accent-soft": "rgba(46,158,163,0.12)",
    "--btn-primary-bg": "#3c3b41",
    "--btn-primary-fg": "#f7f7f9",
  },
  dark: {
    "--bg-canvas": "#1a1a1c",
    "--glass-bg": "rgba(36,36,40,0.62)",
    "--glass-bg-strong": "rgba(44,44,49,0.78)",
    "--glass-hairline": "rgba(255,255,255,0.09)",
    "--bg-input": "rgba(255,255,255,0.06)",
    "--text-primary": "#ededf1",
    "--text-secondary": "#b6b6c2",
    "--text-muted": "#858593",
    "--accent": "#5ac8cc",
    "--accent-soft": "rgba(90,200,204,0.14)",
    "--btn-primary-bg": "#e8e8ec",
    "--btn-primary-fg": "#18181b",
  },
};

export const themeVars = (theme: string) => (theme === "light" ? THEME_VARS.light : THEME_VARS.dark);

export interface PluginFrameProps {
  plugin: PluginRecord;
  entryPath: string;
  theme: "dark" | "light";
  rpcPort: number;
  selectedAssets: readonly AssetListItem[];
  activeDetail: AssetDetail | null;
  overview: VaultOverviewState | null;
  height?: number | string;
  reloadNonce?: number;
  runPayload?: unknown;
  onNotify(message: string): void;
  onRefreshVault(assetId?: string | null): Promise<unknown> | void;
  onRequestCliApproval(request: CliApprovalRequest): Promise<CliRunAnswer>;
  onClose?(): void;
  api?: FrameApi;
  /** Whether the page runs in the native shell; read from the page when not given. */
  native?: boolean;
}

const escapeHtml = (value: string) =>
  value.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
// A script's text may not close its own element.
const scriptSafe = (value: string) => value.replace(/<\/script/gi, "<\\/script").replace(/<!--/g, "<\\!--");

/** The page shown outside the shell: the plug-in's name, the selection it sees, and its SDK. */
export function demonstrationDocument(plugin: PluginRecord, entryPath: string, theme: string): string {
  const vars = Object.entries(themeVars(theme))
    .map(([key, value]) => `${key}:${value};`)
    .join("");
  const config = JSON.stringify({ manifest: manifestOf(plugin), token: "", theme, eagle: false });
  const note = tr(`开发插件沙盒已就绪（${pluginId(plugin)} · ${entryPath}）`, `Development plug-in sandbox ready (${pluginId(plugin)} · ${entryPath})`);
  const words = JSON.stringify({ selected: tr("选中：", "Selected: "), comma: tr("、", ", "), none: tr("未选中资产", "No asset selected") });
  return `<!doctype html><html><head><meta charset="utf-8"><style>:root{${vars}color-scheme:${theme === "light" ? "light" : "dark"}}body{margin:0;padding:10px;font:12px system-ui,sans-serif;background:transparent;color:var(--text-primary)}p{margin:0 0 6px}small{color:var(--text-muted)}</style><script>(function(){${scriptSafe(sdkSource)}
installBrevSdk(window, ${scriptSafe(config)});})();</script></head><body><p><b>${escapeHtml(pluginName(plugin))}</b></p><p><small>${escapeHtml(note)}</small></p><p id="selection"></p><script>
var words=${scriptSafe(words)};
function show(list){var names=(list||[]).map(function(a){return a.title||a.file_name||a.id;});document.getElementById("selection").textContent=names.length?words.selected+names.join(words.comma):words.none;}
window.brev.onSelectionChanged(show);
</script></body></html>`;
}

/** The page's address on the loopback plug-in route. */
export function frameAddress(plugin: PluginRecord, entryPath: string, port: number, theme: string, reloadNonce: number): string {
  const path = entryPath.replace(/^\/+/, "");
  return `http://127.0.0.1:${port}/plugins/${encodeURIComponent(pluginId(plugin))}/${path}?token=${encodeURIComponent(tokenOf(plugin))}&theme=${theme}&r=${reloadNonce}`;
}

/**
 * A plug-in page in a sandboxed frame of the main window. It answers the page's calls, which
 * arrive as window messages from that frame only, and pushes theme, selection and run requests
 * once the page said it is ready.
 */
export function PluginFrame(props: PluginFrameProps) {
  const { plugin, entryPath, rpcPort, reloadNonce = 0 } = props;
  const frameRef = useRef<HTMLIFrameElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const [inspectorHeight, setInspectorHeight] = useState<number | null>(null);
  const [ready, setReady] = useState(false);
  const firstTheme = useRef(props.theme);
  const native = props.native ?? isNativeShell();
  const token = tokenOf(plugin);
  const routed = native && token !== "" && rpcPort > 0;
  const pageAddress = routed ? frameAddress(plugin, entryPath, rpcPort, firstTheme.current, reloadNonce) : null;
  // Outside the shell the document travels in the address itself (a frame with a document
  // given inline never reports itself loaded to some browsers' automation).
  const src = useMemo(
    () =>
      pageAddress ?? `data:text/html;charset=utf-8,${encodeURIComponent(demonstrationDocument(plugin, entryPath, firstTheme.current))}`,
    // The document is built once per plug-in, path and reload; later themes arrive as events.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [pageAddress, pluginId(plugin), entryPath, reloadNonce],
  );

  // A new page has to say it is ready again.
  useEffect(() => setReady(false), [src]);

  useEffect(() => {
    const post = (message: JsonObject) => frameRef.current?.contentWindow?.postMessage(message, "*");
    const onMessage = (event: MessageEvent) => {
      const frameWindow = frameRef.current?.contentWindow;
      if (!frameWindow || event.source !== frameWindow) return;
      const data = event.data as JsonObject | null;
      if (typeof data !== "object" || data === null || !("__brev_plugin_msg" in data)) return;
      if (data.__brev_plugin_msg === "ready") {
        setReady(true);
        return;
      }
      if (data.__brev_plugin_msg !== "rpc-req") return;
      const id = String(data.id ?? "");
      const p = latest.current;
      answerFrameCall(
        {
          api: p.api ?? bridgeApi,
          plugin: p.plugin,
          native,
          port: p.rpcPort,
          selectedAssets: p.selectedAssets,
          activeDetail: p.activeDetail,
          overview: p.overview,
          onNotify: p.onNotify,
          onRefreshVault: p.onRefreshVault,
          onRequestCliApproval: p.onRequestCliApproval,
          onClose: p.onClose,
          setInspectorHeight,
        },
        String(data.method ?? ""),
        data.params,
      ).then(
        (result) => post({ __brev_host_msg: "rpc-res", id, ok: true, result: result ?? null }),
        (failure: unknown) =>
          post({ __brev_host_msg: "rpc-res", id, ok: false, error: failure instanceof Error ? failure.message : String(failure) }),
      );
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [native]);

  const sendEvent = (event: string, payload: unknown) =>
    frameRef.current?.contentWindow?.postMessage({ __brev_host_msg: "event", event, payload }, "*");

  useEffect(() => {
    if (!ready) return;
    sendEvent("theme:vars", themeVars(props.theme));
    sendEvent("theme:changed", props.theme);
  }, [ready, props.theme]);

  // A page without "assets:read" hears nothing of the selection.
  const selection = useMemo(
    () => selectionForPage({ native, port: rpcPort, plugin }, props.selectedAssets, props.activeDetail),
    [native, rpcPort, plugin, props.selectedAssets, props.activeDetail],
  );
  useEffect(() => {
    if (ready && selection) sendEvent("selection:changed", selection);
  }, [ready, selection]);

  useEffect(() => {
    if (ready && props.runPayload !== undefined) sendEvent("plugin:run", props.runPayload);
  }, [ready, props.runPayload]);

  const height = inspectorHeight ?? props.height ?? "100%";
  return (
    <iframe
      ref={frameRef}
      className="plugin-frame"
      title={`plugin:${pluginId(plugin)}:${entryPath}`}
      sandbox="allow-scripts"
      src={src}
      style={{ width: "100%", height, border: "none", background: "transparent", display: "block" }}
    />
  );
}
