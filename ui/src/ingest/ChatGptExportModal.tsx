import { FileArchive, FolderOpen, History, Plus, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import { listenEvent } from "../bridge/events.ts";
import type {
  ChatGptExportImportReport,
  ChatGptExportPreview,
  ChatGptExportProgressEvent,
  PendingBackfillStore,
} from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { CHATGPT_EXPORT_PROGRESS_EVENT } from "../events/eventNames.ts";
import { useLocalise } from "../i18n/language.ts";
import {
  EXPORT_RANGES,
  canStartImport,
  exportDay,
  progressPercent,
  rangeBounds,
  reportLines,
  startLabel,
  withTag,
  type ExportRange,
} from "./chatGptExport.ts";
import { newImportId } from "./importProgress.ts";
import "./ingest.css";

export type ChatGptExportApi = Pick<
  NativeApi,
  "inspectChatGptExport" | "importChatGptExport" | "getPendingBackfill" | "clearPendingBackfill" | "cancelImport"
>;

export interface ChatGptExportModalProps {
  api: ChatGptExportApi;
  projects: ReadonlyArray<{ id: string; name: string; asset_count?: number }>;
  /** The active project scope, preselected as the target. */
  defaultProjectId: string | null;
  /** The finished import's report, for the caller to refresh and announce. */
  onImported(report: ChatGptExportImportReport): void;
  onClose(): void;
}

/** The dialog that imports a ChatGPT data export: pick, inspect, choose a range, import. */
export default function ChatGptExportModal({ api, projects, defaultProjectId, onImported, onClose }: ChatGptExportModalProps) {
  const t = useLocalise();
  const [sourcePath, setSourcePath] = useState("");
  const [range, setRange] = useState<ExportRange>("all");
  const [customStart, setCustomStart] = useState("");
  const [customEnd, setCustomEnd] = useState("");
  const [projectId, setProjectId] = useState(defaultProjectId ?? "");
  const [tags, setTags] = useState<string[]>(["历史导出"]);
  const [tagInput, setTagInput] = useState("");
  const [inspecting, setInspecting] = useState(false);
  const [preview, setPreview] = useState<ChatGptExportPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);
  const [progress, setProgress] = useState<ChatGptExportProgressEvent | null>(null);
  const [report, setReport] = useState<ChatGptExportImportReport | null>(null);
  const [pending, setPending] = useState<PendingBackfillStore | null>(null);
  // Bumped after an import, so that the preview counts what the library now holds.
  const [inspectAgain, setInspectAgain] = useState(0);
  const importId = useRef<string | null>(null);
  const inspection = useRef(0);

  const readPending = useCallback(() => {
    api.getPendingBackfill().then(setPending, () => setPending(null));
  }, [api]);

  useEffect(() => {
    readPending();
    let cancelled = false;
    let off: (() => void) | null = null;
    void listenEvent<ChatGptExportProgressEvent>(CHATGPT_EXPORT_PROGRESS_EVENT, (event) => {
      if (typeof event === "object" && event !== null && typeof event.processed === "number") setProgress(event);
    }).then((unsubscribe) => (cancelled ? unsubscribe() : (off = unsubscribe)));
    return () => {
      cancelled = true;
      off?.();
    };
  }, [readPending]);

  // Inspected again whenever the source or the range changes; relative ranges end now.
  useEffect(() => {
    if (sourcePath === "") return;
    const ticket = ++inspection.current;
    const { sinceMs, untilMs } = rangeBounds(range, customStart, customEnd);
    setInspecting(true);
    setError(null);
    api.inspectChatGptExport({ sourcePath, sinceMs, untilMs }).then(
      (answer) => {
        if (ticket !== inspection.current) return;
        setPreview(answer);
        setInspecting(false);
      },
      (failure: unknown) => {
        if (ticket !== inspection.current) return;
        setPreview(null);
        setError(describeError(failure));
        setInspecting(false);
      },
    );
  }, [api, sourcePath, range, customStart, customEnd, inspectAgain]);

  const choose = async (directory: boolean) => {
    const chosen = await openFileDialog(
      directory
        ? { directory: true, title: t("选择已解压的 ChatGPT 数据导出文件夹", "Choose the Unpacked ChatGPT Export Folder") }
        : {
            title: t("选择 ChatGPT 官方数据导出包 (.zip 或 conversations.json)", "Choose the ChatGPT Data Export (.zip or conversations.json)"),
            filters: [{ name: "ChatGPT Export", extensions: ["zip", "json"] }],
          },
    );
    const path = (Array.isArray(chosen) ? chosen[0] : chosen)?.trim();
    if (path) {
      setReport(null);
      setSourcePath(path);
    }
  };

  const addTag = () => {
    setTags((current) => withTag(current, tagInput));
    setTagInput("");
  };

  const start = async () => {
    if (!canStartImport(preview, inspecting, importing) || !preview) return;
    const { sinceMs, untilMs } = rangeBounds(range, customStart, customEnd);
    const id = newImportId();
    importId.current = id;
    setImporting(true);
    setError(null);
    setReport(null);
    setProgress({ phase: "importing", processed: 0, total: preview.matched_images, added: 0, skipped: 0, missing_remote: 0, current_title: null });
    try {
      const answer = await api.importChatGptExport(
        { source_path: sourcePath, since_ms: sinceMs, until_ms: untilMs, project_id: projectId || null, category_id: null, tags },
        id,
      );
      setReport(answer);
      readPending();
      setInspectAgain((n) => n + 1);
      onImported(answer);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      importId.current = null;
      setImporting(false);
    }
  };

  const stop = () => {
    if (importId.current) void api.cancelImport(importId.current).catch(() => {});
  };

  const clearPending = async () => {
    try {
      await api.clearPendingBackfill();
    } catch (failure) {
      setError(describeError(failure));
    }
    readPending();
  };

  const close = () => {
    if (!importing) onClose();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.stopPropagation();
    close();
  };

  const title = t("导入 ChatGPT 官方历史导出包（1 年 / 全量无风控）", "Import a ChatGPT Data Export (a full year, no rate limits)");
  const shown = progress ?? { processed: 0, total: 0, added: 0, skipped: 0, missing_remote: 0, current_title: null };
  const pendingCount = pending?.items.length ?? 0;
  const lines = report ? reportLines(report) : null;

  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && close()}>
      <div className="chatgpt-dialog modal-dialog glass-popover" role="dialog" aria-modal="true" aria-label={title} onKeyDown={onKeyDown}>
        <header className="chatgpt-dialog__head modal-dialog__head">
          <History size={15} aria-hidden="true" />
          <h2>{title}</h2>
          <button type="button" className="icon-button" aria-label={t("关闭", "Close")} disabled={importing} onClick={close}>
            <X size={14} />
          </button>
        </header>
        <div className="chatgpt-dialog__body">
          <section aria-label={t("1. 选择导出包", "1. Choose the Export")}>
            <h3>{t("1. 选择导出包", "1. Choose the Export")}</h3>
            <div className="chatgpt-dialog__row">
              <button type="button" className="seg-button" disabled={importing} onClick={() => void choose(false)}>
                <FileArchive size={12} aria-hidden="true" /> {t("选择 .zip 压缩包", "Choose the .zip")}
              </button>
              <button type="button" className="seg-button" disabled={importing} onClick={() => void choose(true)}>
                <FolderOpen size={12} aria-hidden="true" /> {t("选已解压文件夹", "Choose an Unpacked Folder")}
              </button>
            </div>
            <p className="chatgpt-dialog__hint">
              {sourcePath !== "" ? <code data-testid="chatgpt-source">{sourcePath}</code> : null}
              {t(
                "在 ChatGPT 网页端 设置 → 数据控制（Data Controls）→ 导出数据（Export data），邮件中下载的 .zip 即为导出包。",
                "On the ChatGPT website: Settings → Data Controls → Export data; the .zip the e-mail links to is the export.",
              )}
            </p>
          </section>

          <section aria-label={t("2. 时间范围与预览", "2. Range and Preview")}>
            <h3>{t("2. 时间范围与预览", "2. Range and Preview")}</h3>
            <div className="chatgpt-dialog__row" role="group" aria-label={t("时间范围", "Time Range")}>
              {EXPORT_RANGES.map(([value, zh, en]) => (
                <button
                  key={value}
                  type="button"
                  className="seg-button"
                  data-active={range === value}
                  aria-pressed={range === value}
                  disabled={importing}
                  onClick={() => setRange(value)}
                >
                  {t(zh, en)}
                </button>
              ))}
            </div>
            {range === "custom" ? (
              <div className="chatgpt-dialog__row">
                <label>
                  <span>{t("开始日期", "From")}</span>
                  <input type="date" value={customStart} disabled={importing} onChange={(event) => setCustomStart(event.target.value)} />
                </label>
                <label>
                  <span>{t("结束日期", "To")}</span>
                  <input type="date" value={customEnd} disabled={importing} onChange={(event) => setCustomEnd(event.target.value)} />
                </label>
              </div>
            ) : null}
            {inspecting ? (
              <p className="chatgpt-dialog__hint" role="status">
                {t("正在扫描导出包结构与本地去重状态（大包可能需要几秒）…", "Scanning the export and what the library already holds (a large export may take a few seconds)…")}
              </p>
            ) : null}
            {preview ? (
              <div className="chatgpt-dialog__preview" data-testid="chatgpt-preview">
                <p>
                  {t("包内时间跨度：", "Time span: ")}
                  {exportDay(preview.earliest_ts)}
                  {" ～ "}
                  {exportDay(preview.latest_ts)}
                </p>
                <dl className="chatgpt-dialog__counters">
                  <div>
                    <dt>{t("范围内 AI 图片", "AI images in range")}</dt>
                    <dd>{preview.matched_images}</dd>
                  </div>
                  <div>
                    <dt>{t("包内可秒导原图", "Originals in the export")}</dt>
                    <dd>{preview.available_local_files}</dd>
                  </div>
                  <div>
                    <dt>{t("已在库（自动跳过）", "Already in the library (skipped)")}</dt>
                    <dd>{preview.already_in_vault}</dd>
                  </div>
                  <div>
                    <dt>{t("缺原图（转插件补拉）", "Missing (for the extension)")}</dt>
                    <dd>{preview.missing_remote_files}</dd>
                  </div>
                </dl>
                {preview.sample_conversations.length > 0 ? (
                  <>
                    <p>
                      {t(
                        `包含含图对话预览（共 ${preview.conversations_with_images} / ${preview.total_conversations} 组对话）：`,
                        `Conversations with images (${preview.conversations_with_images} of ${preview.total_conversations}):`,
                      )}
                    </p>
                    <ul className="chatgpt-dialog__samples">
                      {preview.sample_conversations.map((sample) => (
                        <li key={sample.external_conv_id}>
                          <span>{sample.title}</span>
                          <small>{t(`${sample.image_count} 图 · ${exportDay(sample.created_at)}`, `${sample.image_count} images · ${exportDay(sample.created_at)}`)}</small>
                        </li>
                      ))}
                    </ul>
                  </>
                ) : null}
              </div>
            ) : null}
          </section>

          <section aria-label={t("3. 批量预设归属", "3. Filing")}>
            <h3>{t("3. 批量预设归属", "3. Filing")}</h3>
            <div className="chatgpt-dialog__row">
              <label>
                <span>{t("项目", "Project")}</span>
                <select value={projectId} disabled={importing} onChange={(event) => setProjectId(event.target.value)}>
                  <option value="">{t("不指定（按自动化规则或未分配）", "None (automation rules or unassigned)")}</option>
                  {projects.map((project) => (
                    <option key={project.id} value={project.id}>
                      {project.name}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <div className="chatgpt-dialog__row">
              <label>
                <span>{t("统一追加标签", "Tags for every image")}</span>
                <input
                  value={tagInput}
                  placeholder={t("输入标签回车…", "Type a tag, then Enter…")}
                  disabled={importing}
                  onChange={(event) => setTagInput(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter") {
                      event.preventDefault();
                      addTag();
                    }
                  }}
                />
              </label>
              <button type="button" className="icon-button" aria-label={t("添加标签", "Add Tag")} disabled={importing} onClick={addTag}>
                <Plus size={13} />
              </button>
            </div>
            <ul className="chatgpt-dialog__tags" aria-label={t("标签", "Tags")}>
              {tags.map((tag) => (
                <li key={tag}>
                  #{tag}
                  <button
                    type="button"
                    aria-label={t(`移除标签 ${tag}`, `Remove the tag ${tag}`)}
                    disabled={importing}
                    onClick={() => setTags((current) => current.filter((other) => other !== tag))}
                  >
                    <X size={10} />
                  </button>
                </li>
              ))}
            </ul>
          </section>

          {importing ? (
            <section className="chatgpt-dialog__progress" aria-label={t("导入进度", "Import Progress")} role="status">
              <p>
                {t(`正在离线无损归档 ${shown.processed} / ${shown.total}`, `Filing ${shown.processed} / ${shown.total}`)}
                {shown.current_title ? ` · ${shown.current_title}` : ""}
              </p>
              <div className="chatgpt-dialog__bar" aria-hidden="true">
                <span style={{ width: `${progressPercent(shown.processed, shown.total)}%` }} />
              </div>
              <p>
                {progressPercent(shown.processed, shown.total)}% ·{" "}
                {t(
                  `新增入库 ${shown.added} · 已在库跳过 ${shown.skipped} · 缺原图转待补 ${shown.missing_remote}`,
                  `${shown.added} added · ${shown.skipped} already held · ${shown.missing_remote} missing, queued`,
                )}
              </p>
              <button type="button" className="seg-button" onClick={stop}>
                {t("停止导入", "Stop")}
              </button>
            </section>
          ) : null}

          {lines ? (
            <section className="chatgpt-dialog__result" aria-label={t("导入结果", "Result")}>
              <strong>{lines[0]}</strong>
              <p>{lines[1]}</p>
            </section>
          ) : null}

          {pendingCount > 0 ? (
            <section className="chatgpt-dialog__pending" aria-label={t("待补原图队列", "Missing Originals Queue")}>
              <p>
                <strong>{t(`导出包待补原图队列：${pendingCount} 张`, `Missing originals queued: ${pendingCount}`)}</strong>
              </p>
              <p className="chatgpt-dialog__hint">
                {t(
                  "在浏览器中打开 ChatGPT 网页并启用翠隼扩展，扩展会提示一键补全：只拉取这些对话里缺失的原图。",
                  "Open ChatGPT in the browser with the Brevonix extension: it offers to complete these with one click, fetching only these conversations.",
                )}
              </p>
              <button type="button" className="seg-button" disabled={importing} onClick={() => void clearPending()}>
                {t("清空", "Clear")}
              </button>
            </section>
          ) : null}

          {error ? (
            <p className="chatgpt-dialog__error" role="alert">
              {error}
            </p>
          ) : null}
        </div>
        <footer className="chatgpt-dialog__foot">
          <button type="button" className="seg-button" disabled={importing} onClick={close}>
            {report ? t("完成关闭", "Done") : t("取消", "Cancel")}
          </button>
          <button
            type="button"
            className="small-primary"
            disabled={!canStartImport(preview, inspecting, importing)}
            onClick={() => void start()}
          >
            {startLabel(preview, importing)}
          </button>
        </footer>
      </div>
    </div>
  );
}
