import { useDeferredValue, useEffect, useMemo, useState } from "react";
import { describeError } from "../../errors/structuredError.ts";
import { plainPost, threadSplit } from "../../markdown/post.ts";
import { copyArticle, renderMarkdownPreview } from "../../markdown/render.ts";
import { markdownCards, type Card } from "../mdCards.ts";
import { CommonButtons, SaveBar, saveStageText, SourceEditor, useSaving } from "../StageParts.tsx";
import { downloadBlob, downloadName } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { typesetPicture } from "../typesetPicture.ts";

const chars = (s: string) => Array.from(s).length;

function drawCard(card: Card, n: number, count: number, brand: string, accent: string): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = 1200;
  canvas.height = 1600;
  const ctx = canvas.getContext("2d")!;
  ctx.fillStyle = "#faf9f5";
  ctx.fillRect(0, 0, 1200, 1600);
  ctx.fillStyle = accent;
  ctx.fillRect(0, 0, 1200, 12);
  ctx.fillStyle = "#64748b";
  ctx.font = "30px sans-serif";
  ctx.fillText(brand, 80, 100);
  ctx.fillText(`${String(n).padStart(2, "0")} / ${String(count).padStart(2, "0")}`, 1000, 100);
  ctx.fillStyle = "#1f2329";
  ctx.font = "700 68px sans-serif";
  let y = 240;
  let line = "";
  let used = 0;
  for (const ch of card.heading) {
    if (ctx.measureText(line + ch).width > 1040 && line) {
      ctx.fillText(line, 80, y);
      y += 84;
      line = ch;
      if (++used === 3) break;
    } else line += ch;
  }
  if (used < 3 && line) ctx.fillText(line, 80, y);
  y += 110;
  ctx.font = "40px sans-serif";
  for (const text of card.lines) {
    ctx.fillText(text.slice(0, 28), 80, y);
    y += 120;
  }
  return canvas;
}

export function MarkdownDocument({ asset, text, handlers, branding }: StageProps & { text: string }) {
  const [draft, setDraft] = useState(text);
  const [mode, setMode] = useState<"read" | "source" | "edit">("read");
  const [toc, setToc] = useState(true);
  const [note, setNote] = useState("");
  const [thread, setThread] = useState<string[] | null>(null);
  const [phone, setPhone] = useState(false);
  const { saving, run } = useSaving(handlers);
  useEffect(() => setDraft(text), [text]);
  const accent = branding?.enabled ? branding.accent : null;
  const rendered = useMemo(() => renderMarkdownPreview(draft, { customAccentHex: accent }), [draft, accent]);
  const dirty = draft !== text;
  // The counts in the header follow the text a moment behind while it is typed into.
  const counted = useDeferredValue(draft);
  const countedPlain = useMemo(() => plainPost(counted, []), [counted]);
  const plainChars = useMemo(() => chars(countedPlain), [countedPlain]);
  const threadCount = useMemo(() => threadSplit(counted, 280).length, [counted]);
  const title = asset.title;
  const notify = (m: string) => handlers.notify?.(m);
  const studio = branding?.enabled ? branding.name : "";
  const titleBytes = new TextEncoder().encode(title).length;

  const exportCards = () => {
    const cards = markdownCards(draft, title);
    const name = downloadName(title, "document");
    cards.forEach((card, i) =>
      setTimeout(() => drawCard(card, i + 1, cards.length, studio || title, accent ?? "#0d747e").toBlob((b) => b && downloadBlob(b, `${name}-xhs-${String(i + 1).padStart(2, "0")}.png`)), i * 160),
    );
    notify(`已导出 ${cards.length} 张小红书 3:4 图文卡`);
  };

  const exportHifi = async () => {
    try {
      const out = await typesetPicture(draft, { accent, footerLeft: studio || "翠隼 · Vex Studio" });
      downloadBlob(out.blob, `${downloadName(title, "document")}-hifi-2x.png`);
      notify(
        out.cut
          ? `已导出 2× 高清长图 PNG（${out.width}×${out.height}，超长文已达单张上限，建议同时使用「矢量 PDF」导出完整多页）`
          : `已导出 2× 高清排版 PNG（${out.width}×${out.height}）`,
      );
    } catch (failure) {
      notify(`高清 PNG 导出失败：${describeError(failure)}`);
    }
  };

  return (
    <div className="stage stage--markdown">
      <header className="stage-header">
        <button type="button" aria-pressed={mode === "read"} onClick={() => setMode("read")}>精排版阅读</button>
        <button type="button" aria-pressed={mode === "source"} onClick={() => setMode("source")}>源码</button>
        <button type="button" aria-pressed={mode === "edit"} onClick={() => setMode("edit")}>在线编辑</button>
        <span className="stage-chip" title={`小红书：标题 ${chars(title)}/20 字 · 正文 ${plainChars}/1000 字`}>小红书 {plainChars}/1000</span>
        <span className="stage-chip" title={`公众号标题：${titleBytes}/64 字节`}>公众号标 {titleBytes}/64B</span>
        <span className="stage-chip" title={`X / Twitter：纯文本 ${plainChars} 字（可拆 ${threadCount} 条串推）`}>X {threadCount}条</span>
        <span className="stage-spacer" />
        <button type="button" onClick={() => handlers.copyText?.(draft, "Markdown")}>复制 MD</button>
        <button type="button" onClick={() => void copyArticle(draft, { customAccentHex: accent }).then((ok) => ok && notify(`已复制公众号 / 飞书富文本排版（${title}）到剪贴板`))}>复制公众号 / 飞书排版</button>
        <button type="button" onClick={() => handlers.copyText?.(plainPost(draft, []), "小红书文案")}>复制小红书文案</button>
        <button type="button" onClick={exportCards}>导出小红书 3:4 图文卡</button>
        <button type="button" onClick={() => void exportHifi()}>2× 高清 PNG</button>
        <button type="button" onClick={() => { window.print(); notify("已唤起矢量文本 PDF 打印管线（文字可选中可检索）"); }}>矢量 PDF</button>
        <button type="button" onClick={() => setThread(thread ? null : threadSplit(draft, 280))}>拆分为 X Thread</button>
        <button type="button" onClick={() => setPhone(!phone)}>375px 手机实景预览</button>
        <CommonButtons handlers={handlers} />
      </header>
      {thread && (
        <div className="stage-menu">
          {thread.length === 0 ? "正文为空" : <strong>X Thread 串推预览（共 {thread.length} 条）</strong>}
          {thread.map((post, i) => (
            <div key={i} className="thread-post">
              <small>POST {i + 1} / {thread.length} · {chars(post)}/280</small>
              <p>{post}</p>
              <button type="button" onClick={() => handlers.copyText?.(post, `第 ${i + 1} 条`)}>复制</button>
            </div>
          ))}
          {thread.length > 0 && <button type="button" onClick={() => handlers.copyText?.(thread.join("\n\n---\n\n"), "全部串推")}>全部复制</button>}
        </div>
      )}
      <div className="stage-split">
        {mode === "read" && toc && rendered.toc.length > 0 && (
          <aside className="stage-side md-toc">
            <button type="button" onClick={() => setToc(false)}>目录 ({rendered.toc.length})</button>
            <small>文档目录 · {rendered.wordCount} 字</small>
            {rendered.toc.map((entry) => (
              <button key={entry.id} type="button" style={{ paddingLeft: (entry.level - 1) * 12 }} onClick={() => document.getElementById(entry.id)?.scrollIntoView({ behavior: "smooth" })}>
                {entry.text}
              </button>
            ))}
          </aside>
        )}
        <section className="stage-main">
          {mode === "edit" ? (
            <>
              <input className="stage-filter" placeholder={`输入 V${asset.nextVersionNum} 修订说明（选填，例如：补充客户报价表）`} value={note} onChange={(e) => setNote(e.target.value)} />
              <button type="button" disabled={!dirty} onClick={() => setDraft(text)}>撤销更改</button>
              <SourceEditor value={draft} onChange={setDraft} onSaveNewVersion={() => dirty && save("new_version")} />
            </>
          ) : mode === "source" ? (
            <pre className="code-view">{draft}</pre>
          ) : phone ? (
            <div className="phone-frame">
              <div className="phone-bar">09:41 · 公众号实景 · {title} · 375px</div>
              <h3>{title}</h3>
              <small>{studio || "原创专栏"} · {rendered.wordCount} 字</small>
              {/* The shared renderer escapes all text and drops unsafe links and images. */}
              <article className="doc-reader" dangerouslySetInnerHTML={{ __html: rendered.html }} />
            </div>
          ) : (
            <article className="doc-reader" data-testid="markdown-reader" dangerouslySetInnerHTML={{ __html: rendered.html }} />
          )}
        </section>
      </div>
      {(mode === "edit" || dirty) && <SaveBar dirty={dirty} saving={saving} nextVersion={asset.nextVersionNum} onSave={save} />}
    </div>
  );

  function save(m: "overwrite" | "new_version") {
    void run(async () => {
      await saveStageText(handlers, m, draft, note.trim());
      setNote("");
      setMode("read");
      return "";
    });
  }
}
