import { useDeferredValue, useEffect, useMemo, useState } from "react";
import { describeError } from "../../errors/structuredError.ts";
import { plainPost, threadSplit } from "../../markdown/post.ts";
import { copyArticle, renderMarkdownPreview } from "../../markdown/render.ts";
import { markdownCards, type Card } from "../mdCards.ts";
import { CommonButtons, SaveBar, saveStageText, SourceEditor, useSaving } from "../StageParts.tsx";
import { downloadBlob, downloadName } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { typesetPicture } from "../typesetPicture.ts";
import { useLocalise } from "../../i18n/language.ts";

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
  const t = useLocalise();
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
    notify(t(`已导出 ${cards.length} 张小红书 3:4 图文卡`, `Exported ${cards.length} 3:4 Rednote cards`));
  };

  const exportHifi = async () => {
    try {
      const out = await typesetPicture(draft, { accent, footerLeft: studio || "翠隼 · Vex Studio" });
      downloadBlob(out.blob, `${downloadName(title, "document")}-hifi-2x.png`);
      notify(
        out.cut
          ? t(`已导出 2× 高清长图 PNG（${out.width}×${out.height}，超长文已达单张上限，建议同时使用「矢量 PDF」导出完整多页）`, `Exported a 2× long PNG (${out.width}×${out.height}); the text reached the single-picture limit, so export a “Vector PDF” too for every page`)
          : t(`已导出 2× 高清排版 PNG（${out.width}×${out.height}）`, `Exported a 2× PNG (${out.width}×${out.height})`),
      );
    } catch (failure) {
      notify(t(`高清 PNG 导出失败：${describeError(failure)}`, `PNG export failed: ${describeError(failure)}`));
    }
  };

  return (
    <div className="stage stage--markdown">
      <header className="stage-header">
        <button type="button" aria-pressed={mode === "read"} onClick={() => setMode("read")}>{t("精排版阅读", "Typeset")}</button>
        <button type="button" aria-pressed={mode === "source"} onClick={() => setMode("source")}>{t("源码", "Source")}</button>
        <button type="button" aria-pressed={mode === "edit"} onClick={() => setMode("edit")}>{t("在线编辑", "Edit")}</button>
        <span className="stage-chip" title={t(`小红书：标题 ${chars(title)}/20 字 · 正文 ${plainChars}/1000 字`, `Rednote: title ${chars(title)}/20 · body ${plainChars}/1000 characters`)}>小红书 {plainChars}/1000</span>
        <span className="stage-chip" title={t(`公众号标题：${titleBytes}/64 字节`, `WeChat title: ${titleBytes}/64 bytes`)}>公众号标 {titleBytes}/64B</span>
        <span className="stage-chip" title={t(`X / Twitter：纯文本 ${plainChars} 字（可拆 ${threadCount} 条串推）`, `X / Twitter: ${plainChars} characters of plain text (${threadCount} posts as a thread)`)}>X {threadCount}条</span>
        <span className="stage-spacer" />
        <button type="button" onClick={() => handlers.copyText?.(draft, "Markdown")}>{t("复制 MD", "Copy MD")}</button>
        <button type="button" onClick={() => void copyArticle(draft, { customAccentHex: accent }).then((ok) => ok && notify(t(`已复制公众号 / 飞书富文本排版（${title}）到剪贴板`, `Copied the WeChat / Feishu rich-text layout (${title})`)))}>{t("复制公众号 / 飞书排版", "Copy WeChat / Feishu Layout")}</button>
        <button type="button" onClick={() => handlers.copyText?.(plainPost(draft, []), t("小红书文案", "Rednote copy"))}>{t("复制小红书文案", "Copy Rednote Text")}</button>
        <button type="button" onClick={exportCards}>{t("导出小红书 3:4 图文卡", "Export 3:4 Rednote Cards")}</button>
        <button type="button" onClick={() => void exportHifi()}>{t("2× 高清 PNG", "2× PNG")}</button>
        <button type="button" onClick={() => { window.print(); notify(t("已唤起矢量文本 PDF 打印管线（文字可选中可检索）", "Opened the vector PDF print (the text stays selectable and searchable)")); }}>{t("矢量 PDF", "Vector PDF")}</button>
        <button type="button" onClick={() => setThread(thread ? null : threadSplit(draft, 280))}>{t("拆分为 X Thread", "Split into an X Thread")}</button>
        <button type="button" onClick={() => setPhone(!phone)}>{t("375px 手机实景预览", "375px Phone Preview")}</button>
        <CommonButtons handlers={handlers} />
      </header>
      {thread && (
        <div className="stage-menu">
          {thread.length === 0 ? t("正文为空", "The body is empty") : <strong>X Thread 串推预览（共 {thread.length} 条）</strong>}
          {thread.map((post, i) => (
            <div key={i} className="thread-post">
              <small>POST {i + 1} / {thread.length} · {chars(post)}/280</small>
              <p>{post}</p>
              <button type="button" onClick={() => handlers.copyText?.(post, t(`第 ${i + 1} 条`, `Post ${i + 1}`))}>{t("复制", "Copy")}</button>
            </div>
          ))}
          {thread.length > 0 && <button type="button" onClick={() => handlers.copyText?.(thread.join("\n\n---\n\n"), t("全部串推", "whole thread"))}>{t("全部复制", "Copy All")}</button>}
        </div>
      )}
      <div className="stage-split">
        {mode === "read" && toc && rendered.toc.length > 0 && (
          <aside className="stage-side md-toc">
            <button type="button" onClick={() => setToc(false)}>{t("目录", "Contents")} ({rendered.toc.length})</button>
            <small>{t(`文档目录 · ${rendered.wordCount} 字`, `Contents · ${rendered.wordCount} characters`)}</small>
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
              <input className="stage-filter" placeholder={t(`输入 V${asset.nextVersionNum} 修订说明（选填，例如：补充客户报价表）`, `What changed in V${asset.nextVersionNum} (optional, e.g. added the client's price table)`)} value={note} onChange={(e) => setNote(e.target.value)} />
              <button type="button" disabled={!dirty} onClick={() => setDraft(text)}>{t("撤销更改", "Discard Changes")}</button>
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
