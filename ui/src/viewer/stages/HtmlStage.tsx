import { useEffect, useRef, useState } from "react";
import { applyRetype, isRetypeMessage, retypeBridge, withSandboxPolicy } from "../htmlRetype.ts";
import { SaveBar, saveStageText, SourceEditor, StageLoading, useSaving } from "../StageParts.tsx";
import { downloadName, downloadText } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { useLocalise } from "../../i18n/language.ts";
import { SandboxFrame } from "../../media/SandboxFrame.tsx";

const VIEWPORTS = [
  ["desktop", "桌面 100%", null, "Desktop 100%"],
  ["tablet", "平板 768px", 768, "Tablet 768px"],
  ["mobile", "手机 390px", 390, "Phone 390px"],
] as const;

export default function HtmlStage({ asset, text, handlers }: StageProps) {
  const t = useLocalise();
  const [source, setSource] = useState(text ?? "");
  const [frameSource, setFrameSource] = useState(text ?? "");
  const [mode, setMode] = useState<"preview" | "split" | "code">("preview");
  const [viewport, setViewport] = useState<(typeof VIEWPORTS)[number][0]>("desktop");
  const [retype, setRetype] = useState(false);
  const [edits, setEdits] = useState(0);
  const frame = useRef<HTMLIFrameElement>(null);
  const latest = useRef(source);
  latest.current = source;
  const { saving, run } = useSaving(handlers);
  const notify = (m: string) => handlers.notify?.(m);

  useEffect(() => {
    setSource(text ?? "");
    setFrameSource(text ?? "");
    setEdits(0);
  }, [text]);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      // Only the stage's own frame may edit its source.
      if (!frame.current || event.source !== frame.current.contentWindow || !isRetypeMessage(event.data)) return;
      const next = applyRetype(latest.current, event.data);
      if (next === null) {
        notify(t("该文案由页面脚本动态渲染，无法安全回写静态源码，请切换「分屏编辑」直接修改", "A script draws this text, so it cannot be written back to the source safely: edit it in “Split Edit”"));
        return;
      }
      setSource(next);
      setEdits((n) => n + 1);
      notify(t("已原地直改 HTML 文本（源码无脚本残留，可直接保存或另存 V+1）", "HTML text changed in place (no script left in the source: save, or save as V+1)"));
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (text === null) return <StageLoading text={t("正在加载网页源码…", "Loading the page source…")} />;
  const dirty = source !== text;
  const width = VIEWPORTS.find(([id]) => id === viewport)![2];
  const srcDoc = withSandboxPolicy(frameSource) + (retype ? retypeBridge() : "");
  const save = (m: "overwrite" | "new_version") =>
    void run(async () => {
      await saveStageText(handlers, m, source, edits > 0 ? t(`HTML 可视化双击直改（${edits} 处文本修订）`, `HTML visual edit (${edits} text changes)`) : t("HTML 交互原型在线修订", "HTML prototype edit"));
      setEdits(0);
      return "";
    });

  return (
    <div className="stage stage--html">
      <header className="stage-header">
        {(["preview", "split", "code"] as const).map((m, i) => (
          <button key={m} type="button" aria-pressed={mode === m} onClick={() => setMode(m)}>{[t("预览", "Preview"), t("分屏编辑", "Split Edit"), t("纯源码", "Source Only")][i]}</button>
        ))}
        {VIEWPORTS.map(([id, zh, , en]) => (
          <button key={id} type="button" aria-pressed={viewport === id} onClick={() => setViewport(id)}>{t(zh, en)}</button>
        ))}
        <button
          type="button"
          aria-pressed={retype}
          title={t("双击画面中任意文字直接修改 · Enter 确认 · Esc 取消", "Double-click any text to change it · Enter confirms · Esc cancels")}
          onClick={() => {
            setRetype(!retype);
            setFrameSource(source);
          }}
        >
          {retype ? (edits > 0 ? t(`双击直改中（${edits}）`, `Editing by double-click (${edits})`) : t("双击直改已开启", "Double-click editing on")) : t("双击直改文字", "Edit Text by Double-Click")}
        </button>
        <button type="button" onClick={() => setFrameSource(source)}>{t("刷新沙箱", "Reload Sandbox")}</button>
        <span className="stage-spacer" />
        <button type="button" onClick={() => handlers.copyText?.(source, t("源码", "Source"))}>{t("复制源码", "Copy Source")}</button>
        <button type="button" onClick={() => (dirty || !handlers.exportOriginal ? downloadText(source, `${downloadName(asset.title, "page")}.html`, "text/html") : handlers.exportOriginal())}>{t("导出 HTML", "Export HTML")}</button>
        <button
          type="button"
          onClick={() => {
            if (!dirty && handlers.openExternally) return handlers.openExternally();
            const url = URL.createObjectURL(new Blob([source], { type: "text/html" }));
            window.open(url, "_blank", "noopener");
            setTimeout(() => URL.revokeObjectURL(url), 10_000);
          }}
        >
          {t("系统浏览器打开", "Open in the System Browser")}
        </button>
      </header>
      <div className="stage-split">
        {mode !== "code" && (
          <div className="html-preview">
            {width && <div className="stage-hint">{viewport === "tablet" ? "TABLET VIEWPORT" : "MOBILE VIEWPORT"} · {width}px</div>}
            <SandboxFrame
              ref={frame}
              title={t("HTML 沙箱", "HTML sandbox")}
              className="sandbox-frame"
              data-testid="html-frame"
              style={width ? { width } : undefined}
              html={srcDoc}
            />
          </div>
        )}
        {mode !== "preview" && (
          <div className="html-source">
            <div className="stage-hint">{t("HTML / CSS / JS SOURCE · 本地安全沙箱 · 禁止外部追踪", "HTML / CSS / JS SOURCE · local sandbox · no outside tracking")}</div>
            <SourceEditor
              value={source}
              onChange={(next) => {
                setSource(next);
                setFrameSource(next);
              }}
              onSaveNewVersion={() => dirty && save("new_version")}
            />
          </div>
        )}
      </div>
      <SaveBar dirty={dirty} saving={saving} nextVersion={asset.nextVersionNum} onSave={save} />
    </div>
  );
}
