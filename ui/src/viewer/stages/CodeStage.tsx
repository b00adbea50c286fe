import { useEffect, useMemo, useState } from "react";
import { renderMarkdownPreview } from "../../markdown/render.ts";
import { lottieSummary, recolourLottie, tokenizeLine } from "../codeLogic.ts";
import { sanitizeFragment } from "../htmlSafety.ts";
import { cellText, convertCell, newCell, notebookCode, parseNotebook, sourceLines, stripAnsi, writeNotebook, type Notebook } from "../notebook.ts";
import { CommonButtons, SaveBar, saveStageText, SourceEditor, StageLoading, useSaving } from "../StageParts.tsx";
import { downloadName, downloadText } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { withSandboxPolicy } from "../htmlRetype.ts";
import { useLocalise } from "../../i18n/language.ts";
import { SandboxFrame } from "../../media/SandboxFrame.tsx";

/** The component source wrapped into a page that runs in a script-only sandbox. */
function reactPage(source: string): string {
  const code = source.replace(/<\/script/gi, "<\\/script");
  return withSandboxPolicy(`<!doctype html><html><head><meta charset="utf-8"><style>body{font-family:sans-serif;margin:16px}</style></head><body><div id="root"></div><pre id="src" style="white-space:pre-wrap;font-size:12px;color:#64748b"></pre><script>document.getElementById("src").textContent=${JSON.stringify(code)};</script></body></html>`);
}

export default function CodeStage({ asset, text, handlers }: StageProps) {
  const t = useLocalise();
  const [draft, setDraft] = useState(text ?? "");
  const [mode, setMode] = useState<"code" | "edit">("code");
  const label = (asset.fileName.split(".").length > 1 ? asset.fileName.split(".").pop()! : String(asset.item.code_language ?? "").slice(0, 6)).toUpperCase();
  const notebook = label === "IPYNB" || asset.fileName.toLowerCase().endsWith(".ipynb") || asset.mimeType.includes("ipynb");
  const react = label === "TSX" || label === "JSX";
  const json = !notebook && (label === "JSON" || asset.mimeType === "application/json");
  const [nbView, setNbView] = useState<"notebook" | "source">("notebook");
  const [reactView, setReactView] = useState<"preview" | "split" | "code">("code");
  const { saving, run } = useSaving(handlers);
  const notify = (m: string) => handlers.notify?.(m);
  useEffect(() => {
    setDraft(text ?? "");
    if (react && (text ?? "").includes("return (")) setReactView("split");
  }, [text, react]);
  const lottie = useMemo(
    () => (json || asset.previewMeta.is_lottie === true || asset.item.code_language === "lottie" ? lottieSummary(draft) : null),
    [json, draft, asset],
  );
  if (text === null) return <StageLoading text={t("正在加载源码…", "Loading the source…")} />;
  const dirty = draft !== text;
  const badge = notebook ? "JUPYTER" : lottie ? "LOTTIE" : react ? "REACT" : label;
  const save = (m: "overwrite" | "new_version") =>
    void run(async () => {
      await saveStageText(handlers, m, draft, t(`${label} 源码在线修订`, `${label} source edit`));
      return "";
    });

  const reading = (
    <pre className="code-view" data-testid="code-view">
      {draft.split("\n").map((line, i) => (
        <div key={i}>
          <span className="code-ln">{i + 1}</span>
          {tokenizeLine(line).map((t, k) => (
            <span key={k} className={`tok-${t.kind}`}>{t.text}</span>
          ))}
        </div>
      ))}
    </pre>
  );
  const editor = <SourceEditor value={draft} onChange={setDraft} onSaveNewVersion={() => dirty && save("new_version")} />;
  const body = notebook && nbView === "notebook"
    ? <NotebookView text={draft} onChange={setDraft} handlers={handlers} />
    : react && reactView !== "code"
      ? (
        <div className="stage-split">
          <SandboxFrame className="sandbox-frame" title={t("UI 沙箱", "UI Sandbox")} html={reactPage(draft)} />
          {reactView === "split" && editor}
        </div>
      )
      : mode === "edit" ? editor : reading;

  return (
    <div className="stage stage--code">
      <header className="stage-header">
        <strong>{asset.fileName}</strong>
        <span className="stage-badge">{badge}</span>
        <span className="stage-hint">{draft.split("\n").length} 行</span>
        <span className="stage-spacer" />
        {notebook && (
          <>
            <button type="button" aria-pressed={nbView === "notebook"} onClick={() => setNbView("notebook")}>{t("Notebook 视图", "Notebook")}</button>
            <button type="button" aria-pressed={nbView === "source"} onClick={() => setNbView("source")}>{t("JSON 源码", "JSON Source")}</button>
          </>
        )}
        {react && (["preview", "split", "code"] as const).map((v, i) => (
          <button key={v} type="button" aria-pressed={reactView === v} onClick={() => setReactView(v)}>{[t("UI 沙箱", "UI Sandbox"), t("分屏", "Split"), t("源码", "Source")][i]}</button>
        ))}
        {json && (
          <button
            type="button"
            onClick={() => {
              try {
                setDraft(JSON.stringify(JSON.parse(draft), null, 2));
                notify(t("已格式化 JSON", "JSON formatted"));
              } catch (failure) {
                notify(t(`JSON 语法错误：${(failure as Error).message.slice(0, 48)}`, `JSON syntax error: ${(failure as Error).message.slice(0, 48)}`));
              }
            }}
          >
            {t("格式化 JSON", "Format JSON")}
          </button>
        )}
        <button type="button" onClick={() => setMode(mode === "edit" ? "code" : "edit")}>{mode === "edit" ? t("高亮阅读视图", "Highlighted Reading") : t("在线编辑", "Edit")}</button>
        <button type="button" onClick={() => handlers.copyText?.(draft, t("代码片段", "code snippet"))}>{t("复制代码", "Copy Code")}</button>
        <CommonButtons handlers={handlers} onExport={dirty ? () => downloadText(draft, asset.fileName || `${downloadName(asset.title, "snippet")}.txt`) : undefined} />
      </header>
      {lottie && (
        <div className="lottie-panel" data-testid="lottie-panel">
          <strong>{t("Lottie 矢量动效档案", "Lottie Animation")}</strong>
          <span>v{lottie.version} · {lottie.width}×{lottie.height} · {lottie.fps}fps · {lottie.duration.toFixed(2)}s · {t(`${lottie.layers.length} 图层`, `${lottie.layers.length} layers`)}</span>
          <span>{t("图层换色:", "Layer colours:")}</span>
          {lottie.colours.map((c) => (
            <input key={c} type="color" aria-label={c} value={c} onChange={(e) => setDraft(recolourLottie(draft, c, e.target.value))} />
          ))}
        </div>
      )}
      {body}
      <SaveBar dirty={dirty} saving={saving} nextVersion={asset.nextVersionNum} onSave={save} />
    </div>
  );
}

function NotebookView({ text, onChange, handlers }: { text: string; onChange(next: string): void; handlers: StageProps["handlers"] }) {
  const t = useLocalise();
  const parsed = useMemo(() => parseNotebook(text), [text]);
  const [editing, setEditing] = useState<number | null>(null);
  if ("error" in parsed) {
    return (
      <div className="stage-error" role="alert">
        <strong>{t("无法解析 Jupyter Notebook", "This Jupyter notebook cannot be read")}</strong>
        <p>{parsed.error}</p>
        <p>{t("请切换到上方「JSON 源码」检查并修复语法。", "Switch to “JSON Source” above to check and fix the syntax.")}</p>
      </div>
    );
  }
  const nb = parsed.notebook;
  const write = (next: Notebook) => onChange(writeNotebook(next));
  const cells = nb.cells;
  const setCells = (next: Notebook["cells"]) => write({ ...nb, cells: next });
  const meta = (nb.metadata ?? {}) as Record<string, Record<string, unknown> | undefined>;
  const kernel = String(meta.kernelspec?.display_name ?? meta.language_info?.name ?? "Python 3");
  const codeCount = cells.filter((c) => c.cell_type === "code").length;
  return (
    <div className="notebook">
      <div className="stage-toolbar">
        <span>{kernel}</span>
        <span>{t(`${cells.length} 单元（${codeCount} 代码 · ${cells.length - codeCount} Markdown）`, `${cells.length} cells (${codeCount} code · ${cells.length - codeCount} Markdown)`)}</span>
        <span>nbformat {nb.nbformat ?? 4}{nb.nbformat_minor !== undefined ? `.${nb.nbformat_minor}` : ""}</span>
        <span className="stage-spacer" />
        <button type="button" onClick={() => setCells([...cells, newCell("markdown")])}>+ Markdown</button>
        <button type="button" onClick={() => setCells([...cells, newCell("code")])}>{t("+ 代码块", "+ Code Cell")}</button>
        <button type="button" onClick={() => handlers.copyText?.(notebookCode(nb), ".py")}>{t("提取纯代码", "Extract the Code")}</button>
      </div>
      {cells.length === 0 && <div className="stage-empty">{t("空 Notebook，请点击右上角添加 Markdown 或代码单元格", "An empty notebook: add a Markdown or code cell at the top right")}</div>}
      {cells.map((cell, i) => {
        const source = cellText(cell);
        const isCode = cell.cell_type === "code";
        const move = (d: number) => {
          const next = [...cells];
          const [c] = next.splice(i, 1);
          next.splice(Math.max(0, Math.min(next.length, i + d)), 0, c!);
          setCells(next);
        };
        return (
          <section key={i} className="nb-cell" data-cell-type={cell.cell_type}>
            <div className="nb-cell__head">
              <span>{isCode ? `In [${cell.execution_count ?? " "}]` : "Markdown"}</span>
              <small>Cell #{i + 1}</small>
              <span className="stage-spacer" />
              <button type="button" onClick={() => setEditing(editing === i ? null : i)}>{editing === i ? t("完成", "Done") : t("编辑", "Edit")}</button>
              <button type="button" onClick={() => setCells(cells.map((c, k) => (k === i ? convertCell(c) : c)))}>{isCode ? t("转为 Markdown 单元", "To Markdown Cell") : t("转为代码单元", "To Code Cell")}</button>
              <button type="button" onClick={() => move(-1)}>{t("上移", "Move Up")}</button>
              <button type="button" onClick={() => move(1)}>{t("下移", "Move Down")}</button>
              <button type="button" onClick={() => setCells([...cells.slice(0, i + 1), newCell(isCode ? "code" : "markdown"), ...cells.slice(i + 1)])}>{t("在下方插入单元格", "Insert a Cell Below")}</button>
              <button type="button" onClick={() => setCells(cells.filter((_, k) => k !== i))}>{t("删除单元格", "Delete Cell")}</button>
            </div>
            {editing === i ? (
              <textarea aria-label={t(`单元格 ${i + 1}`, `Cell ${i + 1}`)} value={source} spellCheck={false} onChange={(e) => setCells(cells.map((c, k) => (k === i ? { ...c, source: sourceLines(e.target.value) } : c)))} />
            ) : isCode ? (
              <pre className="code-view">{source}</pre>
            ) : (
              <div className="doc-reader" onDoubleClick={() => setEditing(i)} dangerouslySetInnerHTML={{ __html: renderMarkdownPreview(source || t("*（空 Markdown 单元格，双击编辑）*", "*(empty Markdown cell: double-click to edit)*")).html }} />
            )}
            {isCode && Array.isArray(cell.outputs) && cell.outputs.map((out, k) => <Output key={k} out={out} />)}
          </section>
        );
      })}
    </div>
  );
}

function Output({ out }: { out: Record<string, unknown> }) {
  const join = (v: unknown) => (Array.isArray(v) ? v.join("") : typeof v === "string" ? v : "");
  if (out.output_type === "stream") return <pre className="nb-out">{stripAnsi(join(out.text))}</pre>;
  if (out.output_type === "error") return <pre className="nb-out nb-out--error">{`${String(out.ename)}: ${String(out.evalue)}\n${stripAnsi(Array.isArray(out.traceback) ? out.traceback.join("\n") : "")}`}</pre>;
  const data = (out.data ?? {}) as Record<string, unknown>;
  const png = join(data["image/png"]).trim();
  if (png) return <img className="nb-out" alt="" src={`data:image/png;base64,${png.replace(/\s/g, "")}`} />;
  const html = join(data["text/html"]);
  if (html) return <div className="nb-out" dangerouslySetInnerHTML={{ __html: sanitizeFragment(html) }} />;
  const plain = join(data["text/plain"]);
  return plain ? <pre className="nb-out">{stripAnsi(plain)}</pre> : null;
}
