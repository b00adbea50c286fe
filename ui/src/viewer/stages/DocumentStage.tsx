import { useEffect, useState } from "react";
import { fileExtension } from "../../media/mediaKinds.ts";
import { renderMarkdownPreview } from "../../markdown/render.ts";
import { CommonButtons, SaveBar, saveStageText, SourceEditor, StageLoading, useSaving } from "../StageParts.tsx";
import { sizeLabel } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { CalendarEditor } from "./CalendarEditor.tsx";
import { EpubReader } from "./EpubReader.tsx";
import { MarkdownDocument } from "./MarkdownDocument.tsx";
import { useLocalise } from "../../i18n/language.ts";

export type DocFormat = "pdf" | "epub" | "calendar" | "docx" | "markdown" | "plain";

/** The format label: the extension in upper case, else one from the MIME type. */
export function formatLabel(fileName: string, mimeType: string): string {
  const ext = fileExtension(fileName);
  if (ext) return ext.toUpperCase();
  const sub = mimeType.toLowerCase().split("/")[1] ?? "";
  return sub.replace(/^x-/, "").split(/[+.;]/)[0]!.toUpperCase();
}

export function documentFormat(fileName: string, mimeType: string): DocFormat {
  const label = formatLabel(fileName, mimeType);
  const mime = mimeType.toLowerCase();
  const name = fileName.toLowerCase();
  if (label === "PDF" || mime === "application/pdf") return "pdf";
  if (label === "EPUB" || mime === "application/epub+zip" || name.endsWith(".epub")) return "epub";
  if (label === "ICS" || mime === "text/calendar" || name.endsWith(".ics")) return "calendar";
  if (label === "DOCX" || mime.includes("wordprocessingml")) return "docx";
  if (["MD", "MARKDOWN", "MDX"].includes(label) || mime === "text/markdown") return "markdown";
  return "plain";
}

export default function DocumentStage(props: StageProps) {
  const t = useLocalise();
  const { asset } = props;
  const format = documentFormat(asset.fileName, asset.mimeType);
  if (format === "pdf") return <PdfDocument {...props} />;
  if (format === "epub") return <EpubReader {...props} />;
  if (props.text === null) return <StageLoading text={t("正在加载文档正文…", "Loading the document…")} />;
  if (format === "calendar") return <CalendarEditor {...props} text={props.text} />;
  if (format === "markdown") return <MarkdownDocument {...props} text={props.text} />;
  return <PlainDocument {...props} text={props.text} docx={format === "docx"} />;
}

function PdfDocument({ asset, handlers }: StageProps) {
  const t = useLocalise();
  const [side, setSide] = useState(false);
  const url = typeof asset.item.original_url === "string" ? asset.item.original_url : "";
  const pages = typeof asset.item.page_count === "number" ? asset.item.page_count : null;
  return (
    <div className="stage stage--pdf">
      <header className="stage-header">
        <span className="stage-badge">PDF{pages ? t(` · ${pages} 页`, ` · ${pages} pages`) : ""} · {sizeLabel(Number(asset.item.file_size ?? 0))}</span>
        <span className="stage-spacer" />
        <button type="button" onClick={() => window.open(url, "_blank", "noopener")}>{t("新窗口打开 PDF", "Open the PDF in a New Window")}</button>
        <button type="button" onClick={() => setSide(!side)}>{t("提取全文对照", "Extract Text Side by Side")}</button>
        <CommonButtons handlers={handlers} />
      </header>
      <div className="stage-split">
        {/* The stored file from the local media route, drawn by the web view's own PDF viewer (which a sandboxed frame would block). */}
        <iframe className="pdf-frame" title={asset.title} src={url} referrerPolicy="no-referrer" />
        {side && (
          <aside className="stage-side pdf-text">
            <strong>{t(`PDF 提取全文（${asset.extractedText.length} 字符）`, `Text extracted from the PDF (${asset.extractedText.length} characters)`)}</strong>
            <button type="button" onClick={() => handlers.copyText?.(asset.extractedText, t("全文", "full text"))}>{t("复制全文", "Copy All Text")}</button>
            <pre>{asset.extractedText}</pre>
          </aside>
        )}
      </div>
    </div>
  );
}

function PlainDocument({ asset, text, handlers, docx }: StageProps & { text: string; docx: boolean }) {
  const t = useLocalise();
  const [draft, setDraft] = useState(text);
  const [mode, setMode] = useState<"read" | "edit">("read");
  const { saving, run } = useSaving(handlers);
  useEffect(() => setDraft(text), [text]);
  const label = formatLabel(asset.fileName, asset.mimeType);
  const words = typeof asset.item.word_count === "number" ? asset.item.word_count : draft.length;
  const canEdit = !docx && Boolean(handlers.saveAssetEdit || handlers.saveTextVersion);
  const dirty = draft !== text;
  const deriveMarkdown = async () => {
    if (!handlers.saveAssetEdit) return;
    await handlers.saveAssetEdit({
      mode: "new_version",
      textContent: draft,
      fileName: `${asset.fileName.replace(/\.[^.]*$/, "") || asset.title || "document"}.md`,
      mimeType: "text/markdown",
      mediaType: "document",
      title: t(`${asset.title} · 精排 Markdown`, `${asset.title} · typeset Markdown`),
      editNote: t("从 DOCX 派生可编辑 Markdown 文档", "Editable Markdown made from the DOCX"),
    });
  };
  return (
    <div className="stage stage--doc">
      <header className="stage-header">
        <span className="stage-badge">{label}</span>
        <span className="stage-hint">{t(`${words} 字`, `${words} characters`)}</span>
        <span className="stage-spacer" />
        {canEdit && (
          <>
            <button type="button" aria-pressed={mode === "read"} onClick={() => setMode("read")}>{t("阅读", "Read")}</button>
            <button type="button" aria-pressed={mode === "edit"} onClick={() => setMode("edit")}>{t("在线编辑", "Edit")}</button>
            {dirty && <button type="button" onClick={() => setDraft(text)}>{t("还原", "Revert")}</button>}
          </>
        )}
        {docx && handlers.extractDocumentImages && <button type="button" onClick={() => void handlers.extractDocumentImages!()}>{t("提取 DOCX 配图", "Extract DOCX Pictures")}</button>}
        {docx && handlers.saveAssetEdit && <button type="button" onClick={() => void deriveMarkdown().catch(() => {})}>{t("派生为精排 MD", "Make Typeset MD")}</button>}
        <button type="button" onClick={() => handlers.copyText?.(draft, t("全文", "full text"))}>{t("复制全文", "Copy All Text")}</button>
        <CommonButtons handlers={handlers} />
      </header>
      {mode === "edit" ? (
        <SourceEditor value={draft} onChange={setDraft} />
      ) : docx ? (
        // The renderer escapes every text and drops unsafe links, so its output is safe to insert.
        <article className="doc-reader" dangerouslySetInnerHTML={{ __html: renderMarkdownPreview(draft).html }} />
      ) : (
        <article className="doc-reader">
          <h1>{asset.title}</h1>
          {draft.split(/\n\s*\n/).map((p, i) => <p key={i}>{p}</p>)}
        </article>
      )}
      {canEdit && (
        <SaveBar
          dirty={dirty}
          saving={saving}
          nextVersion={asset.nextVersionNum}
          onSave={(m) => void run(async () => { await saveStageText(handlers, m, draft, ""); return ""; })}
        />
      )}
    </div>
  );
}
