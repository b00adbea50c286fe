import { useEffect, useRef, useState } from "react";
import { applyRetype, isRetypeMessage, retypeBridge, withSandboxPolicy } from "../htmlRetype.ts";
import { SaveBar, saveStageText, SourceEditor, StageLoading, useSaving } from "../StageParts.tsx";
import { downloadName, downloadText } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";

const VIEWPORTS = [
  ["desktop", "桌面 100%", null],
  ["tablet", "平板 768px", 768],
  ["mobile", "手机 390px", 390],
] as const;

export default function HtmlStage({ asset, text, handlers }: StageProps) {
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
        notify("该文案由页面脚本动态渲染，无法安全回写静态源码，请切换「分屏编辑」直接修改");
        return;
      }
      setSource(next);
      setEdits((n) => n + 1);
      notify("已原地直改 HTML 文本（源码无脚本残留，可直接保存或另存 V+1）");
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (text === null) return <StageLoading text="正在加载网页源码…" />;
  const dirty = source !== text;
  const width = VIEWPORTS.find(([id]) => id === viewport)![2];
  const srcDoc = withSandboxPolicy(frameSource) + (retype ? retypeBridge() : "");
  const save = (m: "overwrite" | "new_version") =>
    void run(async () => {
      await saveStageText(handlers, m, source, edits > 0 ? `HTML 可视化双击直改（${edits} 处文本修订）` : "HTML 交互原型在线修订");
      setEdits(0);
      return "";
    });

  return (
    <div className="stage stage--html">
      <header className="stage-header">
        {(["preview", "split", "code"] as const).map((m, i) => (
          <button key={m} type="button" aria-pressed={mode === m} onClick={() => setMode(m)}>{["预览", "分屏编辑", "纯源码"][i]}</button>
        ))}
        {VIEWPORTS.map(([id, label]) => (
          <button key={id} type="button" aria-pressed={viewport === id} onClick={() => setViewport(id)}>{label}</button>
        ))}
        <button
          type="button"
          aria-pressed={retype}
          title="双击画面中任意文字直接修改 · Enter 确认 · Esc 取消"
          onClick={() => {
            setRetype(!retype);
            setFrameSource(source);
          }}
        >
          {retype ? (edits > 0 ? `双击直改中（${edits}）` : "双击直改已开启") : "双击直改文字"}
        </button>
        <button type="button" onClick={() => setFrameSource(source)}>刷新沙箱</button>
        <span className="stage-spacer" />
        <button type="button" onClick={() => handlers.copyText?.(source, "源码")}>复制源码</button>
        <button type="button" onClick={() => (dirty || !handlers.exportOriginal ? downloadText(source, `${downloadName(asset.title, "page")}.html`, "text/html") : handlers.exportOriginal())}>导出 HTML</button>
        <button
          type="button"
          onClick={() => {
            if (!dirty && handlers.openExternally) return handlers.openExternally();
            const url = URL.createObjectURL(new Blob([source], { type: "text/html" }));
            window.open(url, "_blank", "noopener");
            setTimeout(() => URL.revokeObjectURL(url), 10_000);
          }}
        >
          系统浏览器打开
        </button>
      </header>
      <div className="stage-split">
        {mode !== "code" && (
          <div className="html-preview">
            {width && <div className="stage-hint">{viewport === "tablet" ? "TABLET VIEWPORT" : "MOBILE VIEWPORT"} · {width}px</div>}
            <iframe
              ref={frame}
              title="HTML 沙箱"
              className="sandbox-frame"
              data-testid="html-frame"
              style={width ? { width } : undefined}
              sandbox="allow-scripts"
              referrerPolicy="no-referrer"
              srcDoc={srcDoc}
            />
          </div>
        )}
        {mode !== "preview" && (
          <div className="html-source">
            <div className="stage-hint">HTML / CSS / JS SOURCE · 本地安全沙箱 · 禁止外部追踪</div>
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
