import { useCallback, useEffect, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { JsonObject } from "../bridge/records.ts";
import type { CliRunAnswer } from "./cliApproval.ts";
import { canvasTypeLabel, isLoopbackAddress, type CanvasSession } from "./cliApproval.ts";
import type { CliApprovalRequest } from "./frameMethods.ts";
import { pluginId, type PluginRecord } from "./pluginCatalog.ts";
import "./plugins.css";
import { useLocalise } from "../i18n/language.ts";

const isWebAddress = (address: string) => /^https?:\/\//i.test(address);

export interface OpenArtifactCanvasProps {
  session: CanvasSession;
  theme: "dark" | "light";
  plugins: readonly PluginRecord[];
  onClose(): void;
  onStatus(message: string): void;
  requestCli(request: CliApprovalRequest): Promise<CliRunAnswer>;
  confirm?(message: string): boolean;
}

/**
 * The editor a bridge script opened, in a frame of the main window. It talks only to the
 * frame's own loopback origin, in both directions.
 */
export default function OpenArtifactCanvas(props: OpenArtifactCanvasProps) {
  const t = useLocalise();
  const { session, onClose, onStatus } = props;
  const frameRef = useRef<HTMLIFrameElement>(null);
  const [saveState, setSaveState] = useState<string | null>(null);
  const [unsaved, setUnsaved] = useState(false);
  const [busy, setBusy] = useState(false);
  const [reloads, setReloads] = useState(0);
  const confirm = props.confirm ?? ((message: string) => window.confirm(message));
  const origin = isLoopbackAddress(session.viewUrl) ? new URL(session.viewUrl).origin : null;

  const greet = useCallback(() => {
    if (!origin) return;
    frameRef.current?.contentWindow?.postMessage(
      {
        openArtifact: "host_hello",
        protocol: 1,
        harness: "brevonix-desktop",
        agentName: "翠隼 · Vex Studio",
        caps: { toolbar: true, switcher: true },
        theme: { scheme: props.theme, accent: props.theme === "dark" ? "#5ac8cc" : "#2e9ea3" },
      },
      origin,
    );
  }, [origin, props.theme]);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      if (!origin || event.origin !== origin || event.source !== frameRef.current?.contentWindow) return;
      const data = event.data as JsonObject | null;
      if (typeof data !== "object" || data === null || typeof data.openArtifact !== "string") return;
      switch (data.openArtifact) {
        case "shell_hello":
          greet();
          break;
        case "saved":
          setSaveState(typeof data.state === "string" ? data.state : null);
          setUnsaved(data.leaveLosesWork === true);
          break;
        case "close":
          onClose();
          break;
        case "open_external":
          if (typeof data.url === "string" && isWebAddress(data.url)) void bridgeApi.openExternalUrl(data.url).catch(() => {});
          break;
      }
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [origin, greet, onClose]);

  const openInBrowser = () => {
    if (!isWebAddress(session.viewUrl)) {
      onStatus(t(`无法在外部浏览器打开无效链接：${session.viewUrl}`, `Cannot open an invalid link in the browser: ${session.viewUrl}`));
      return;
    }
    void bridgeApi.openExternalUrl(session.viewUrl).then(
      () => onStatus(t(`已在系统浏览器打开 ${session.viewUrl}`, `Opened ${session.viewUrl} in the system browser`)),
      () => {},
    );
  };

  const close = () => {
    if (unsaved && !confirm(t("当前 Open Artifact 画布仍有未保存的修改，确定要关闭内嵌窗口吗？", "This Open Artifact canvas has unsaved changes. Close the window anyway?"))) return;
    onClose();
  };

  const checkIn = async () => {
    if (busy) return;
    if (unsaved && !confirm(t("当前画布检测到尚未保存的改动。建议先在画布内保存或点击 Share → Export 导出定稿；是否仍立即执行回收？", "The canvas has unsaved changes. Save in the canvas or use Share → Export first; bring the result back now anyway?"))) return;
    const plugin = props.plugins.find((p) => pluginId(p) === session.pluginId);
    if (!plugin) {
      onStatus(t("未找到 Open Artifact 桥接插件实例", "No Open Artifact bridge plug-in found"));
      return;
    }
    setBusy(true);
    try {
      const answer = await props.requestCli({
        plugin,
        actionId: "oa-checkin-derived",
        assetId: session.sourceAssetIds[0] ?? null,
        assetIds: session.sourceAssetIds,
        actionParams: { root_dir: session.rootDir, artifact_url: session.artifactUrl, type: session.type, title: session.title },
      });
      if (answer.approved === true && answer.exit_code === 0) onClose();
    } finally {
      setBusy(false);
    }
  };

  const saveLabel = saveState === "saving" ? t("保存中…", "Saving…") : saveState === "unsaved" ? t("未保存", "Unsaved") : saveState === "saved" ? t("已保存", "Saved") : null;
  return (
    <div className="plugin-overlay">
      <div className="plugin-canvas" role="dialog" aria-label={session.title}>
        <header className="plugin-canvas__bar">
          <span className="plugin-badge">{canvasTypeLabel(session.type)}</span>
          <strong>{session.title}</strong>
          <span className="plugin-muted">已载入 {session.sourceAssetIds.length} 项翠隼源资产</span>
          {saveLabel && <span className="plugin-muted">{saveLabel}</span>}
          <span className="plugin-canvas__spacer" />
          <button
            type="button"
            className="plugin-button plugin-button--primary"
            disabled={busy}
            title={t("从当前工程回收导出成品或工程快照，自动入库翠隼并挂接全部源资产血缘", "Bring the exported result or a project snapshot back into the library, linked to every source asset")}
            onClick={() => void checkIn()}
          >
            {busy ? t("正在回收入库…", "Bringing it back…") : t("回收定稿至翠隼 V+1", "Bring Back as V+1")}
          </button>
          <button type="button" className="plugin-button" title={t("刷新内嵌画布", "Reload the canvas")} onClick={() => setReloads((n) => n + 1)}>
            ⟳
          </button>
          <button type="button" className="plugin-button" title={t("在外部系统浏览器中打开", "Open in the system browser")} onClick={openInBrowser}>
            {t("浏览器打开", "Open in Browser")}
          </button>
          <button type="button" className="plugin-icon-button" title={t("关闭内嵌二创画布", "Close the canvas")} aria-label={t("关闭内嵌二创画布", "Close the canvas")} onClick={close}>
            ×
          </button>
        </header>
        {origin && (
          <iframe
            key={reloads}
            ref={frameRef}
            className="plugin-canvas__frame"
            title={session.title}
            src={session.viewUrl}
            sandbox="allow-scripts allow-same-origin allow-forms allow-popups allow-downloads allow-modals"
            allow={`clipboard-read ${origin}; clipboard-write ${origin}`}
            onLoad={greet}
          />
        )}
      </div>
    </div>
  );
}
