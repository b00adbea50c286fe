import { ClipboardPaste, Sparkles, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { describeError } from "../errors/structuredError.ts";
import { classifyTextArtifact } from "../media/classifyText.ts";
import { MEDIA_KIND_DESCRIPTORS } from "../media/mediaKinds.ts";
import { CapturePreview } from "./CapturePreview.tsx";
import {
  CAPTURE_PROVIDERS,
  CAPTURE_SAMPLES,
  FORMAT_CHOICES,
  captureRequest,
  chosenFormat,
  type CaptureRequest,
  type FormatChoice,
} from "./quickCapture.ts";
import "./ingest.css";
import { tr, useLocalise } from "../i18n/language.ts";

export interface CaptureParent {
  id: string;
  title: string;
}

export interface QuickCaptureModalProps {
  projects: ReadonlyArray<{ id: string; name: string }>;
  defaultProjectId: string | null;
  parent: CaptureParent | null;
  /** Text handed over by a paste; a new object replaces the content while the dialog is open. */
  initial: { text: string } | null;
  /** Stores the capture; a rejection keeps the dialog open with its text as the error line. */
  onSubmit(request: CaptureRequest): Promise<void>;
  onClose(): void;
}

const loadedNotice = () => tr("已载入剪贴板内容并自动识别格式与标题", "Pasted from the clipboard; format and title recognised");

/** The dialog that turns a text from an AI chat into a text artifact of the vault. */
export default function QuickCaptureModal({ projects, defaultProjectId, parent, initial, onSubmit, onClose }: QuickCaptureModalProps) {
  const t = useLocalise();
  const [content, setContent] = useState(initial?.text ?? "");
  const [choice, setChoice] = useState<FormatChoice>("auto");
  const [title, setTitle] = useState<string | null>(null);
  const [provider, setProvider] = useState("claude");
  const [prompt, setPrompt] = useState("");
  const [projectId, setProjectId] = useState(defaultProjectId ?? "");
  const [tagsText, setTagsText] = useState("");
  const [linkParent, setLinkParent] = useState(parent !== null);
  const [notice, setNotice] = useState<string | null>(initial?.text.trim() ? loadedNotice() : null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const editor = useRef<HTMLTextAreaElement>(null);

  const recognised = useMemo(() => classifyTextArtifact(content), [content]);
  const format = chosenFormat(recognised, choice);
  const kindShort = MEDIA_KIND_DESCRIPTORS[format.mediaType].shortLabel;

  const replaceContent = (text: string, message: string) => {
    setContent(text);
    setChoice("auto");
    setTitle(null);
    setError(null);
    setNotice(message);
  };

  const first = useRef(initial);
  useEffect(() => {
    if (initial === first.current || initial === null) return;
    replaceContent(initial.text, loadedNotice());
  }, [initial]);

  useEffect(() => editor.current?.focus(), []);

  const submit = async () => {
    if (busy) return;
    if (content.trim() === "") {
      setError(t("请先粘贴内容，或点击上方内置模板快速体验", "Paste something first, or try one of the built-in samples above"));
      return;
    }
    const request = captureRequest({
      content,
      format,
      editedTitle: title,
      suggestedTitle: recognised.suggestedTitle,
      provider,
      prompt,
      projectId,
      tagsText,
      parentAssetId: parent?.id ?? null,
      linkParent,
    });
    setBusy(true);
    setError(null);
    try {
      await onSubmit(request);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setBusy(false);
    }
  };

  const fillFromClipboard = async () => {
    try {
      const text = await navigator.clipboard.readText();
      if (text.trim() === "") setNotice(t("剪贴板中暂无文本内容", "The clipboard holds no text"));
      else replaceContent(text, t("已从剪贴板填入并自动识别格式与标题", "Filled in from the clipboard; format and title recognised"));
    } catch {
      setNotice(t("无法直接读取剪贴板，请在左侧输入框按 Ctrl+V 粘贴", "The clipboard cannot be read directly: press Ctrl+V in the box on the left"));
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      onClose();
    } else if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      void submit();
    }
  };

  const lines = content === "" ? 0 : content.split(/\r?\n/).length;

  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="capture-dialog modal-dialog glass-popover" role="dialog" aria-modal="true" aria-label={t("新建 / 粘贴多模态作品", "New / Paste Artifact")} onKeyDown={onKeyDown}>
        <header className="capture-dialog__head modal-dialog__head">
          <Sparkles size={15} aria-hidden="true" />
          <h2>{t("新建 / 粘贴多模态作品", "New / Paste Artifact")}</h2>
          <kbd>Ctrl+Shift+N</kbd>
          <span className="capture-dialog__format" data-testid="capture-format">
            {t("识别为：", "Recognised as ")}{format.formatLabel} · .{format.extension}
          </span>
          <button type="button" className="icon-button" aria-label={t("关闭", "Close")} onClick={onClose}>
            <X size={14} />
          </button>
        </header>
        <div className="capture-dialog__samples">
          {CAPTURE_SAMPLES.map((sample) => (
            <button
              key={sample.label}
              type="button"
              className="seg-button"
              onClick={() => {
                replaceContent(sample.content, t(`已载入内置模板：${sample.label}`, `Loaded the sample: ${sample.label}`));
                setProvider(sample.provider);
                setPrompt(sample.prompt);
              }}
            >
              {sample.label}
            </button>
          ))}
          <button type="button" className="seg-button" onClick={() => void fillFromClipboard()}>
            <ClipboardPaste size={12} aria-hidden="true" /> {t("从剪贴板填入", "Paste from Clipboard")}
          </button>
        </div>
        <div className="capture-dialog__body">
          <section className="capture-dialog__editor">
            <textarea
              ref={editor}
              aria-label={t("作品内容", "Content")}
              spellCheck={false}
              placeholder={t("在此粘贴 AI 生成的 HTML、SVG、Mermaid、Markdown、字幕、JSON 或代码…", "Paste AI-made HTML, SVG, Mermaid, Markdown, subtitles, JSON or code here…")}
              value={content}
              onChange={(event) => {
                setContent(event.target.value);
                setError(null);
              }}
            />
            <div className="capture-dialog__count">
              {t(`${content.length} 字符 · ${lines} 行`, `${content.length} characters · ${lines} lines`)}
            </div>
            <div className="capture-dialog__fields">
              <label>
                <span>{t("格式", "Format")}</span>
                <select value={choice} onChange={(event) => setChoice(event.target.value as FormatChoice)}>
                  {FORMAT_CHOICES.map(([value, label, english]) => (
                    <option key={value} value={value}>
                      {t(label, english)}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                <span>{t("标题", "Title")}</span>
                <input value={title ?? recognised.suggestedTitle} onChange={(event) => setTitle(event.target.value)} />
              </label>
              <label>
                <span>{t("来源", "Source")}</span>
                <select value={provider} onChange={(event) => setProvider(event.target.value)}>
                  {CAPTURE_PROVIDERS.map(([value, label, english]) => (
                    <option key={value} value={value}>
                      {english ? t(label, english) : label}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                <span>{t("项目", "Project")}</span>
                <select value={projectId} onChange={(event) => setProjectId(event.target.value)}>
                  <option value="">{t("不归入项目", "No project")}</option>
                  {projects.map((project) => (
                    <option key={project.id} value={project.id}>
                      {project.name}
                    </option>
                  ))}
                </select>
              </label>
              <label className="capture-dialog__wide">
                <span>{t("创作提示词", "Prompt")}</span>
                <input value={prompt} placeholder={t("可选：生成它时用的提示词", "Optional: the prompt that made it")} onChange={(event) => setPrompt(event.target.value)} />
              </label>
              <label className="capture-dialog__wide">
                <span>{t("标签", "Tags")}</span>
                <input value={tagsText} placeholder={t("用逗号或空格分隔", "Separated by commas or spaces")} onChange={(event) => setTagsText(event.target.value)} />
              </label>
              {parent && (
                <label className="capture-dialog__wide capture-dialog__check">
                  <input type="checkbox" checked={linkParent} onChange={(event) => setLinkParent(event.target.checked)} />
                  <span>{t(`挂载为「${parent.title}」的衍生版本`, `Attach as a derived version of “${parent.title}”`)}</span>
                </label>
              )}
            </div>
          </section>
          <section className="capture-dialog__preview" aria-label={t("预览", "Preview")}>
            <CapturePreview content={content} kind={format.mediaType} />
          </section>
        </div>
        <footer className="capture-dialog__foot">
          {error ? (
            <p className="capture-dialog__error" role="alert">
              {error}
            </p>
          ) : (
            notice && <p className="capture-dialog__notice">{notice}</p>
          )}
          <button type="button" className="seg-button" onClick={onClose}>
            {t("取消", "Cancel")}
          </button>
          <button type="button" className="small-primary" disabled={busy || content.trim() === ""} onClick={() => void submit()}>
            {busy ? t("正在存入…", "Saving…") : t(`存入为${kindShort}作品`, `Save as ${kindShort}`)}
          </button>
        </footer>
      </div>
    </div>
  );
}
