import { useEffect, useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import type { EpubBookResponse } from "../../bridge/records.ts";
import { describeError } from "../../errors/structuredError.ts";
import { sanitizeFragment } from "../htmlSafety.ts";
import { CommonButtons, StageError, StageLoading } from "../StageParts.tsx";
import type { StageProps } from "../stageTypes.ts";
import { useLocalise } from "../../i18n/language.ts";

const SIZES = [
  ["A-", 14, 1.8],
  ["A", 16, 1.9],
  ["A+", 18, 1.95],
] as const;

/** The whole book as Markdown: title, author, description, then each chapter. */
export function bookMarkdown(book: Pick<EpubBookResponse, "title" | "author" | "description" | "chapters">): string {
  let out = `# ${book.title}\n`;
  if (book.author) out += `> 作者：${book.author}\n`;
  if (book.description) out += `\n${book.description}\n`;
  for (const c of book.chapters) out += `\n---\n\n## ${c.title}\n\n${c.plain_text}\n`;
  return out;
}

export function EpubReader({ asset, handlers }: StageProps) {
  const t = useLocalise();
  const [book, setBook] = useState<EpubBookResponse | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [at, setAt] = useState(0);
  const [toc, setToc] = useState(true);
  const [serif, setSerif] = useState(true);
  const [size, setSize] = useState(1);
  useEffect(() => {
    let live = true;
    bridgeApi.readEpubBook(asset.id).then(
      (raw) => live && setBook(raw),
      (failure: unknown) => live && setError(describeError(failure)),
    );
    return () => {
      live = false;
    };
  }, [asset.id]);

  if (error !== null) {
    return (
      <StageError title={t("EPUB 电子书解析失败", "The EPUB cannot be read")} error={error || t("无法读取 OPF 目录与章节文件", "The OPF table of contents and chapter files cannot be read")}>
        {handlers.exportOriginal && <button type="button" onClick={handlers.exportOriginal}>{t("导出原书", "Export Original")}</button>}
        <CommonButtons handlers={{ openExternally: handlers.openExternally }} />
      </StageError>
    );
  }
  if (!book) return <StageLoading text={t("正在解析 EPUB 章节目录与排版…", "Reading the EPUB chapters and layout…")} />;
  const chapters = book.chapters;
  const chapter = chapters[Math.min(at, chapters.length - 1)];
  const [, px, lh] = SIZES[size]!;
  const derive = async () => {
    if (!handlers.saveAssetEdit) return;
    await handlers.saveAssetEdit({
      mode: "new_version",
      textContent: bookMarkdown(book),
      fileName: `${asset.fileName.replace(/\.[^.]*$/, "") || book.title || "ebook"}.md`,
      mimeType: "text/markdown",
      mediaType: "document",
      title: t(`${book.title || asset.title} · 全书 Markdown`, `${book.title || asset.title} · whole book as Markdown`),
      editNote: t(`从 EPUB（${chapters.length} 章）派生全书可编辑 Markdown`, `Editable Markdown of the whole book, made from the EPUB (${chapters.length} chapters)`),
    });
  };
  return (
    <div className="stage stage--epub">
      <header className="stage-header">
        <button type="button" onClick={() => setToc(!toc)}>{t("目录", "Contents")} ({chapters.length})</button>
        <strong>{book.title || asset.title}</strong>
        <span className="stage-hint">EPUB · {t(`${chapters.length} 章 · ${Number(book.total_words ?? 0)} 字`, `${chapters.length} chapters · ${Number(book.total_words ?? 0)} words`)}</span>
        <span className="stage-spacer" />
        <button type="button" onClick={() => setSerif(!serif)}>{serif ? t("宋体衬线", "Serif") : t("黑体无衬线", "Sans Serif")}</button>
        {SIZES.map(([label], i) => (
          <button key={label} type="button" aria-pressed={size === i} onClick={() => setSize(i)}>{label}</button>
        ))}
        {chapter && (
          <button type="button" onClick={() => handlers.copyText?.(`# ${chapter.title}\n\n${chapter.plain_text}`, t(`章节：${chapter.title}`, `Chapter: ${chapter.title}`))}>{t("复制本章", "Copy Chapter")}</button>
        )}
        {handlers.saveAssetEdit && <button type="button" onClick={() => void derive().catch(() => {})}>{t("全书派生 MD", "Whole Book to MD")}</button>}
        <CommonButtons handlers={handlers} />
      </header>
      <div className="stage-split">
        {toc && (
          <aside className="stage-side">
            {book.cover_data_url?.startsWith("data:image/") ? <img className="epub-cover" src={book.cover_data_url} alt="" /> : <div className="epub-cover">📖</div>}
            <strong>{book.title}</strong>
            <div>{book.author ?? ""} {book.language ?? ""}</div>
            {chapters.map((c, i) => (
              <button key={i} type="button" aria-current={i === at} onClick={() => setAt(i)}>
                {String(i + 1).padStart(2, "0")} {c.title} <small>{c.word_count}</small>
              </button>
            ))}
          </aside>
        )}
        <section className="stage-main epub-page" style={{ fontFamily: serif ? "serif" : "sans-serif", fontSize: px, lineHeight: lh }}>
          {chapter ? (
            <>
              <h2>{chapter.title}</h2>
              <div className="stage-hint">{at + 1} / {chapters.length}</div>
              {/* Sanitised again here: chapters never run scripts or load from the network. */}
              <div className="epub-body" dangerouslySetInnerHTML={{ __html: sanitizeFragment(chapter.html_body) }} />
              <div className="stage-toolbar">
                <button type="button" disabled={at === 0} onClick={() => setAt(at - 1)}>{t("上一章", "Previous Chapter")}</button>
                <button type="button" disabled={at >= chapters.length - 1} onClick={() => setAt(at + 1)}>{t("下一章", "Next Chapter")}</button>
              </div>
            </>
          ) : (
            <div className="stage-empty">{t("该 EPUB 中未找到可阅读的文本章节", "This EPUB has no readable text chapters")}</div>
          )}
        </section>
      </div>
    </div>
  );
}
