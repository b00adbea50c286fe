import { Crown, FileText, Star } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { AssetDetail, AssetListItem } from "../bridge/records.ts";
import { copyArticle } from "../markdown/render.ts";
import { kindOf, writeClipboardText } from "../actions/index.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetDisplayTitle, drawablePicture } from "../media/assetDisplay.ts";
import { formatCompactCount, formatDuration } from "../media/formats.ts";
import { OrganisationPanel } from "./OrganisationPanel.tsx";
import { PromptPanel, TemplateForm, type TemplateDraft } from "./PromptPanel.tsx";
import { PublishPanel } from "./PublishPanel.tsx";
import { QuickEditPanel } from "./QuickEditPanel.tsx";
import type { InspectorData, InspectorHost } from "./types.ts";
import type { AssetFields } from "../actions/index.ts";
import { tr, useLocalise } from "../i18n/language.ts";

const ORIGIN_LABELS: Record<string, readonly [string, string]> = {
ai_gen: ["AI 初稿", "AI Draft"],
ai_iterate: ["对话迭代", "Chat Iteration"],
ai_artifact: ["AI 产物", "AI Artifact"],
quick_capture: ["快捷新建", "Quick Capture"],
local_edit: ["本地修订", "Local Edit"],
web_edit: ["在线编辑", "Web Edit"],
import: ["本地导入", "Local Import"],
};

const ORIGINAL_ROUTE = "/v1/media/original/";
const PREVIEW_ROUTE = "/v1/media/preview/";

/** Sizes as the facts list shows them: B, KB with one decimal, MB with two. */
export function factSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}

/** The Markdown card of an asset's prompts and origin. */
export function promptCard(item: AssetListItem): string {
  const lines = [`### ${assetDisplayTitle(item)}`];
  if (item.provider) lines.push(`- **来源**：${item.provider.toUpperCase()} (${item.model || "default"})`);
  if (item.width && item.height) lines.push(`- **尺寸**：${item.width ?? 0}×${item.height ?? 0}`);
  if (item.canonical_url) lines.push(`- **原对话**：${item.canonical_url}`);
  if (item.user_prompt) lines.push("", "**用户输入 Prompt：**", `> ${item.user_prompt}`);
  if (item.revised_prompt) lines.push("", "**模型展开 Prompt：**", "```text", item.revised_prompt ?? "", "```");
  return lines.join("\n");
}

type Section = "all" | "meta" | "prompt";

function InlineVideo({ detail, item, onFailed }: { detail: AssetDetail; item: AssetListItem; onFailed(): void }) {
  const original = item.original_url;
  const [src, setSrc] = useState(original);
  const [retried, setRetried] = useState(false);
  const thumb = item.thumb_url;
  return (
    <video
      className="inspector-preview__media"
      src={src}
      poster={thumb && thumb !== original ? thumb : undefined}
      controls
      autoPlay
      playsInline
      data-asset={detail.file_name}
      onError={() => {
        // One retry through the transcoded preview route; a second failure hands over to the viewer.
        if (!retried && src.includes(ORIGINAL_ROUTE)) {
          setRetried(true);
          setSrc(src.replace(ORIGINAL_ROUTE, PREVIEW_ROUTE));
        } else onFailed();
      }}
    />
  );
}

/** The inspector for one asset. */
export function SinglePanel({
  data,
  detail,
  host,
  footer,
}: {
  data: InspectorData;
  detail: AssetDetail;
  host: InspectorHost;
  footer?: ReactNode;
}) {
  const t = useLocalise();
  const item = detail.item;
  const id = item.id;
  const kind = kindOf(item, detail);
  const { actions } = host;
  const [section, setSection] = useState<Section>("all");
  const [title, setTitle] = useState(item.title ?? "");
  const [renaming, setRenaming] = useState(false);
  const [notes, setNotes] = useState(detail.notes ?? "");
  const [menu, setMenu] = useState<"export" | "tools" | null>(null);
  const [editors, setEditors] = useState(false);
  const [template, setTemplate] = useState<TemplateDraft | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const [light, setLight] = useState({ format: "webp", quality: 86, maxEdge: 2048 as number | null });
  const [lightBusy, setLightBusy] = useState(false);
  const [eagleBusy, setEagleBusy] = useState(false);
  const titleInput = useRef<HTMLInputElement>(null);

  // Local state starts afresh for another asset, or when its notes or title change underneath.
  useEffect(() => {
    setSection("all");
    setTitle(item.title ?? "");
    setRenaming(false);
    setNotes(detail.notes ?? "");
    setMenu(null);
    setEditors(false);
    setTemplate(null);
    setConfirmDelete(false);
  }, [id, detail.notes, item.title]);
  useEffect(() => setPlaying(false), [id]);

  const lastTrigger = useRef(data.renameTrigger);
  useEffect(() => {
    if (data.renameTrigger === lastTrigger.current) return;
    lastTrigger.current = data.renameTrigger;
    if (data.selectedAssets.length > 1) return;
    setTitle(item.title ?? "");
    setRenaming(true);
  }, [data.renameTrigger, data.selectedAssets.length, item.title]);
  useEffect(() => {
    if (renaming) titleInput.current?.focus();
  }, [renaming]);

  const update = (fields: AssetFields) => void actions.updateOne(id, fields);
  const flash = (key: string, ms = 1500) => {
    setCopied(key);
    setTimeout(() => setCopied((current) => (current === key ? null : current)), ms);
  };
  const saveTitle = () => {
    setRenaming(false);
    const next = title.trim();
    if (next !== (item.title ?? "")) update({ title: next });
  };
  const copyFullText = async (what: string, key: string) => {
    try {
      const content = await actions.textContent(item, detail);
      if (content === "") {
        host.showStatus(tr("当前作品暂无可复制文本内容", "This asset has no text to copy"));
        return;
      }
      if (!(await writeClipboardText(content))) throw new Error(tr("剪贴板不可用", "The clipboard is not available"));
      host.showStatus(tr(`已复制${what}（${content.length} 字符）`, `Copied ${what} (${content.length} characters)`));
      flash(key);
    } catch (failure) {
      host.showStatus(tr(`读取文本内容失败：${describeError(failure)}`, `Reading the text failed: ${describeError(failure)}`));
    }
  };
  const copyWechat = async () => {
    try {
      const content = await actions.textContent(item, detail);
      if (content === "") {
        host.showStatus(tr("当前文档暂无可排版的 Markdown 正文", "This document has no Markdown body to format"));
        return;
      }
      if (!(await copyArticle(content))) throw new Error(tr("剪贴板拒绝写入", "The clipboard refused the copy"));
      host.showStatus(tr("已复制公众号 / 飞书富文本排版，直接 Ctrl+V 粘贴即可", "Copied as rich text for WeChat / Feishu: paste with Ctrl+V"));
      flash("wechat", 1800);
    } catch (failure) {
      host.showStatus(tr(`公众号排版复制失败：${describeError(failure)}`, `Copying the WeChat layout failed: ${describeError(failure)}`));
    }
  };
  const copyImage = () =>
    void actions.smartCopy(item, detail).catch((failure: unknown) => host.showStatus(tr(`复制失败：${describeError(failure)}`, `Copy failed: ${describeError(failure)}`)));
  const viewer = host.onOpenViewer;
  const lineage = detail.lineage_nodes;
  const palette = detail.palette;
  const picture = drawablePicture(item);
  const filePath = detail.file_abs_path;
  const archived = item.is_archived === true;
  const show = (s: Section) => section === "all" || section === s;
  const nodeBefore = () => {
    const index = lineage.findIndex((node) => node.id === id);
    const other = index > 0 ? lineage[index - 1] : lineage.find((node) => node.id !== id);
    return other ? other.id : null;
  };

  const fact = (() => {
    if (item.width && item.height) return t(`尺寸：${item.width} × ${item.height}`, `Size: ${item.width} × ${item.height}`);
    if (item.duration_ms) return t(`时长：${formatDuration(item.duration_ms)}`, `Duration: ${formatDuration(item.duration_ms)}`);
    if (item.page_count) return t(`页数：${item.page_count} 页`, `Pages: ${item.page_count}`);
    if (item.word_count) return t(`字数：${formatCompactCount(item.word_count)}`, `Words: ${formatCompactCount(item.word_count)}`);
    return t(`格式：${detail.mime_type || item.mime_type}`, `Format: ${detail.mime_type || item.mime_type}`);
  })();

  return (
    <aside className="inspector inspector--full" style={{ width: data.width }} aria-label={t("检视器", "Inspector")}>
      <header className="inspector-header" data-drag-region>
        <span className="inspector-kind" style={{ color: kind.color, background: kind.tintBg }}>
          {kind.shortLabel}
        </span>
        <span className="inspector-muted inspector-grow">
          {ORIGIN_LABELS[item.origin_type] ? t(...ORIGIN_LABELS[item.origin_type]!) : item.origin_type}
          {item.provider ? ` · ${item.provider.toUpperCase()}` : ""}
        </span>
        {item.is_cover === true && (
          <span className="inspector-badge">
            <Crown size={11} /> {t("定稿", "Final")}
          </span>
        )}
        {item.has_psd_source === true && <span className="inspector-badge">PSD</span>}
        <button
          type="button"
          className="inspector-icon-button"
          title={t("复制完整 Markdown 提示词档案", "Copy the full Markdown prompt card")}
          aria-label={t("复制完整 Markdown 提示词档案", "Copy the full Markdown prompt card")}
          onClick={() =>
            void writeClipboardText(promptCard(item)).then((ok) => ok && host.showStatus(tr("已复制 Markdown 提示词档案", "Copied the Markdown prompt card")))
          }
        >
          <FileText size={14} />
        </button>
        <button
          type="button"
          className="inspector-icon-button"
          data-on={item.is_favorite === true}
          title={item.is_favorite === true ? t("取消星标 (S)", "Remove Favourite (S)") : t("设为星标 (S)", "Favourite (S)")}
          aria-label={item.is_favorite === true ? t("取消星标 (S)", "Remove Favourite (S)") : t("设为星标 (S)", "Favourite (S)")}
          onClick={() => update({ is_favorite: item.is_favorite !== true })}
        >
          <Star size={14} fill={item.is_favorite === true ? "currentColor" : "none"} />
        </button>
      </header>

      <div className="inspector-segmented" role="tablist" aria-label={t("检视范围", "Inspector sections")}>
        {(
          [
            ["all", t("全部", "All")],
            ["meta", t("属性", "Details")],
            ["prompt", t("提示词", "Prompts")],
          ] as const
        ).map(([value, label]) => (
          <button key={value} type="button" role="tab" aria-selected={section === value} onClick={() => setSection(value)}>
            {label}
          </button>
        ))}
      </div>

      {renaming ? (
        <input
          ref={titleInput}
          className="inspector-input inspector-title-input"
          aria-label={t("作品标题", "Title")}
          value={title}
          placeholder={t("输入简短易认的作品标题（回车保存）…", "A short, recognisable title (Enter saves)…")}
          onChange={(event) => setTitle(event.target.value)}
          onBlur={saveTitle}
          onKeyDown={(event) => {
            if (event.nativeEvent.isComposing) return;
            if (event.key === "Enter") saveTitle();
            if (event.key === "Escape") {
              event.stopPropagation();
              setTitle(item.title ?? "");
              setRenaming(false);
            }
          }}
        />
      ) : (
        <div className="inspector-row">
          <h2
            className="inspector__title inspector-grow"
            title={t("双击或按 F2 重命名作品标题（也用于导出文件名）", "Double-click or press F2 to rename (also used for exported file names)")}
            onDoubleClick={() => {
              setTitle(item.title ?? "");
              setRenaming(true);
            }}
          >
            {item.title || assetDisplayTitle(item)}
          </h2>
          <button
            type="button"
            className="link-button"
            onClick={() => {
              setTitle(item.title ?? "");
              setRenaming(true);
            }}
          >
            {t("重命名作品标题 (F2)", "Rename (F2)")}
          </button>
        </div>
      )}

      <div className="inspector-preview">
        {kind.kind === "video" && playing ? (
          <InlineVideo
            key={id}
            detail={detail}
            item={item}
            onFailed={() => {
              setPlaying(false);
              viewer?.("view");
            }}
          />
        ) : (
          <button
            type="button"
            className="inspector-preview__button"
            aria-label={kind.kind === "video" ? t("播放视频", "Play video") : kind.viewerActionLabel}
            onClick={() => (kind.kind === "video" ? setPlaying(true) : viewer?.("view"))}
          >
            {picture ? (
              <img
                className="inspector-preview__media"
                src={picture}
                alt=""
                style={{ objectFit: kind.isRasterImage || kind.kind === "svg" ? "contain" : "cover" }}
              />
            ) : (
              <span className="inspector__kind" style={{ color: kind.color }}>
                {kind.label}
              </span>
            )}
          </button>
        )}
        <div className="inspector-preview__tools">
          {lineage.length >= 2 && host.onOpenCompare && nodeBefore() && (
            <button type="button" className="inspector-chip" onClick={() => host.onOpenCompare?.(nodeBefore()!, id)}>
              {kind.isRasterImage ? t("卷帘对比", "Swipe Compare") : t("版本对比", "Compare Versions")}
            </button>
          )}
          {kind.canAnnotate && viewer && (
            <button type="button" className="inspector-chip" title={t("框选局部标注并用于 AI 续创 (C)", "Mark a region to guide the next AI pass (C)")} onClick={() => viewer("annotate")}>
              {t("标注", "Annotate")}
            </button>
          )}
          {viewer && (
            <button type="button" className="inspector-chip" onClick={() => viewer("view")}>
              {kind.viewerActionLabel} (Space)
            </button>
          )}
        </div>
      </div>

      {kind.canColorSearch && palette.length > 0 && (
        <div className="inspector-palette">
          <div className="inspector-row">
            {palette.map((hex, index) => {
              return (
                <button
                  key={`${hex}-${index}`}
                  type="button"
                  className="inspector-swatch"
                  style={{ background: hex }}
                  title={t(`左键：搜相近色调 ${hex} · 右键：复制色值`, `Click: find similar colours ${hex} · Right-click: copy the value`)}
                  onClick={() => host.onSearchByColorHex?.(hex)}
                  onContextMenu={(event) => {
                    event.preventDefault();
                    void writeClipboardText(hex).then((ok) => ok && flash(`swatch-${index}`));
                  }}
                >
                  {copied === `swatch-${index}` ? t("已复制", "Copied") : ""}
                </button>
              );
            })}
          </div>
          <p className="inspector-muted">
            {t("点击色块搜相近色调 · 右键复制色值", "Click a swatch to find similar colours · right-click to copy its value")}
          </p>
        </div>
      )}

      <div className="inspector-row inspector-kind-row">
        {kind.kind === "image" && (
          <>
            {item.canonical_url && (
              <button type="button" className="inspector-button" onClick={() => void actions.locateConversation(item)}>
                {t("定位原对话", "Find Conversation")}
              </button>
            )}
            <button type="button" className="inspector-button inspector-grow" onClick={() => host.onAddToRemixTray([item])}>
              {data.inRemixTray ? t("已在续创篮", "In Remix Basket") : item.canonical_url ? t("加入续创篮", "Add to Remix Basket") : t("加入 AI 续创篮", "Add to AI Remix Basket")}
            </button>
          </>
        )}
        {kind.kind === "document" && (
          <>
            <button type="button" className="inspector-button" onClick={() => void copyWechat()}>
              {copied === "wechat" ? t("已复制排版", "Layout Copied") : t("复制公众号排版", "Copy WeChat Layout")}
            </button>
            {viewer && (
              <button type="button" className="inspector-button" onClick={() => viewer("view")}>
                {t("全屏精读", "Read Full Screen")}
              </button>
            )}
          </>
        )}
        {kind.kind === "html" && (
          <>
            {viewer && (
              <button type="button" className="inspector-button" onClick={() => viewer("view")}>
                {t("交互预览", "Live Preview")}
              </button>
            )}
            <button type="button" className="inspector-button" onClick={() => void actions.openExternal(id)}>
              {t("系统打开", "Open with System")}
            </button>
          </>
        )}
        {kind.kind === "svg" && (
          <>
            <button type="button" className="inspector-button" onClick={() => void copyFullText(t("SVG 矢量源码", "SVG source"), "svg")}>
              {copied === "svg" ? t("已复制 SVG", "SVG Copied") : t("复制 SVG", "Copy SVG")}
            </button>
            {viewer && (
              <button type="button" className="inspector-button" onClick={() => viewer("view")}>
                {t("矢量工坊", "Vector Workshop")}
              </button>
            )}
          </>
        )}
        {!["image", "document", "html", "svg"].includes(kind.kind) && (
          <>
            {viewer && (
              <button type="button" className="inspector-button" onClick={() => viewer("view")}>
                {kind.primaryActionLabel}
              </button>
            )}
            {kind.kind === "code" ? (
              <button type="button" className="inspector-button" onClick={() => void copyFullText(t("完整源码", "full source"), "code")}>
                {copied === "code" ? t("已复制", "Copied") : t("复制源码", "Copy Source")}
              </button>
            ) : (
              <button type="button" className="inspector-button" onClick={() => void actions.openExternal(id)}>
                {t("系统打开", "Open with System")}
              </button>
            )}
          </>
        )}
      </div>

      <div className="inspector-row inspector-action-row">
        {kind.isRasterImage ? (
          <button type="button" className="inspector-button" title={t("复制原图到剪贴板 (Ctrl+C)", "Copy the original to the clipboard (Ctrl+C)")} onClick={copyImage}>
            {t("复制原图", "Copy Image")}
          </button>
        ) : kind.canCopyText ? (
          <button type="button" className="inspector-button" title={t("复制完整正文/源码 (Ctrl+C)", "Copy the full text / source (Ctrl+C)")} onClick={() => void copyFullText(t("完整正文/源码", "full text / source"), "smart")}>
            {t("复制全文", "Copy Text")}
          </button>
        ) : item.canonical_url ? (
          <button type="button" className="inspector-button" title={t("定位原对话位置", "Find the original conversation")} onClick={() => void actions.locateConversation(item)}>
            {t("原对话", "Conversation")}
          </button>
        ) : (
          viewer && (
            <button type="button" className="inspector-button" title={kind.viewerActionLabel} onClick={() => viewer("view")}>
              {t("全屏舞台", "Full-Screen Stage")}
            </button>
          )
        )}
        <button
          type="button"
          className="inspector-button"
          aria-expanded={menu === "export"}
          title={kind.canImageCompress ? t("无损另存、商业交付或轻量化压缩导出", "Save losslessly, package for delivery, or export compressed") : t("另存原始文件或商业交付打包", "Save the original or package it for delivery")}
          onClick={() => setMenu(menu === "export" ? null : "export")}
        >
          {t("导出", "Export")}
        </button>
        <button
          type="button"
          className="inspector-button"
          aria-expanded={menu === "tools"}
          title={t("更多专业工具与外部联动", "More tools and outside apps")}
          onClick={() => setMenu(menu === "tools" ? null : "tools")}
        >
          {t("更多工具", "More Tools")}
        </button>
      </div>

      {menu === "export" && (
        // A chosen entry closes the menu; the light-export controls in it are no entries.
        <div
          className="inspector-menu"
          role="menu"
          aria-label={t("导出", "Export")}
          onClick={(event) => {
            if ((event.target as HTMLElement).closest('[role="menuitem"]')) setMenu(null);
          }}
        >
          {host.onOpenBatchExport && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenBatchExport?.([item])}>
              {t("导出到电脑…", "Export to Computer…")} <kbd>Ctrl+E</kbd>
            </button>
          )}
          <button type="button" role="menuitem" className="menu-item" onClick={() => void actions.exportOriginal(detail)}>
            {kind.exportOriginalLabel}{t("（单文件另存为）", " (single file)")} <span className="inspector-muted">{factSize(item.file_size)}</span>
          </button>
          {kind.canCopyText && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => void copyFullText(t("完整正文/源码", "full text / source"), "smart")}>
              {t("复制完整正文 / 源码", "Copy Full Text / Source")}
            </button>
          )}
          {host.onOpenBatchDelivery && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenBatchDelivery?.()}>
              {t("商业交付打包…", "Delivery Package…")} <kbd>Ctrl+Shift+E</kbd>
            </button>
          )}
          <button type="button" role="menuitem" className="menu-item" onClick={() => void actions.shareToAi(id)}>
            {t("打包发给 AI（关键帧 + 摘要剪贴板）", "Send to AI (key frames + summary on the clipboard)")}
          </button>
          {host.onOpenStudioShare && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenStudioShare?.()}>
              {t("提示词分享卡 / 离线提案画廊", "Prompt Card / Offline Pitch Gallery")}
            </button>
          )}
          {kind.canImageCompress && (
            <div className="inspector-light" aria-label={t("轻量化压缩导出", "Compressed export")}>
              <p className="inspector-label">{t("轻量化压缩导出（自动清除内置 Prompt）", "Compressed Export (embedded prompts removed)")}</p>
              <div className="inspector-segmented" role="group" aria-label={t("轻量化格式", "Compressed format")}>
                {["webp", "jpg", "png"].map((f) => (
                  <button key={f} type="button" aria-pressed={light.format === f} onClick={() => setLight((l) => ({ ...l, format: f }))}>
                    {f.toUpperCase()}
                  </button>
                ))}
              </div>
              <div className="inspector-row">
                <span className="inspector-label">{t("最长边限制", "Longest Edge")}</span>
                {([null, 2048, 1600, 1080] as const).map((edge) => (
                  <button
                    key={String(edge)}
                    type="button"
                    className="inspector-chip"
                    aria-pressed={light.maxEdge === edge}
                    onClick={() => setLight((l) => ({ ...l, maxEdge: edge }))}
                  >
                    {edge === null ? t("保持原尺寸", "Original Size") : `${edge} px`}
                  </button>
                ))}
              </div>
              <label className="inspector-field">
                <span className="inspector-label">{t("画质", "Quality")}</span>
                <input
                  type="range"
                  min={55}
                  max={98}
                  aria-label={t("画质", "Quality")}
                  value={light.quality}
                  disabled={light.format === "png"}
                  onChange={(e) => setLight((l) => ({ ...l, quality: Number(e.target.value) }))}
                />
                <span className="tabular-nums">{light.format === "png" ? t("无损", "Lossless") : light.quality}</span>
              </label>
              <button
                type="button"
                className="inspector-button inspector-button--primary"
                disabled={lightBusy}
                onClick={async () => {
                  setLightBusy(true);
                  try {
                    await actions.exportLight(detail, light);
                  } finally {
                    setLightBusy(false);
                    setMenu(null);
                  }
                }}
              >
                {lightBusy ? t("编码导出中…", "Encoding…") : t(`导出为 ${light.format.toUpperCase()}`, `Export as ${light.format.toUpperCase()}`)}
              </button>
            </div>
          )}
        </div>
      )}

      {menu === "tools" && (
        <div className="inspector-menu" role="menu" aria-label={t("更多工具", "More Tools")}>
          {kind.canPixelEdit ? (
            <>
              <button type="button" role="menuitem" className="menu-item" onClick={() => setEditors((open) => !open)}>
                {item.has_psd_source === true ? t("继续 PSD 修图", "Continue in PSD") : t("去修图 (PS / PSD 回库)", "Retouch (PS / PSD back to the library)")}
              </button>
              {editors && (
                <div className="inspector-submenu">
                  <p className="inspector-muted">{t("自动回库监听已开启：保存 PNG 或分层 .psd / .psb 均会自动挂为新子版本。", "Watching for saves: a PNG or layered .psd / .psb you save becomes a new version.")}</p>
                  {data.detectedEditors.map((editor) => (
                    <button
                      key={editor.id}
                      type="button"
                      role="menuitem"
                      className="menu-item"
                      onClick={() => void actions.openInEditor(id, editor.app_path, editor.name)}
                    >
                      {editor.name} <span className="inspector-muted">{editor.kind === "web" ? "Web PS" : t("支持 PSD", "PSD")}</span>
                    </button>
                  ))}
                </div>
              )}
              {viewer && (
                <button type="button" role="menuitem" className="menu-item" onClick={() => viewer("annotate")}>
                  {t("框选局部改图标注", "Mark a Region to Change")} <kbd>C</kbd>
                </button>
              )}
            </>
          ) : (
            item.canonical_url && (
              <button type="button" role="menuitem" className="menu-item" onClick={() => void actions.locateConversation(item)}>
                {t("定位原对话位置", "Find the original conversation")}
              </button>
            )
          )}
          <button type="button" role="menuitem" className="menu-item" onClick={() => host.onAttachEditedFile(id)}>
            {t("挂载本地文件为衍生版", "Attach a Local File as a Derived Version")}
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenQuickCaptureWithParent(item)}>
            {t("粘贴文本 / 网页为衍生版", "Paste Text / Web Page as a Derived Version")}
          </button>
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            onClick={() =>
              setTemplate({
                title: Array.from(assetDisplayTitle(item)).slice(0, 22).join("") || t("提示词模板", "Prompt Template"),
                content: item.user_prompt || (item.revised_prompt ?? ""),
              })
            }
          >
            {t("存为可复用提示词模板", "Save as a Reusable Prompt Template")}
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={() => void actions.shareToAi(id)}>
            {t("打包发给 AI（关键帧 + 摘要剪贴板）", "Send to AI (key frames + summary on the clipboard)")}
          </button>
          {host.onOpenStudioShare && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenStudioShare?.()}>
              {t("生成提示词分享卡 / 离线提案画廊", "Make a Prompt Card / Offline Pitch Gallery")}
            </button>
          )}
          <button type="button" role="menuitem" className="menu-item" onClick={() => void actions.reveal(id)}>
            {kind.finderLabel}
          </button>
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            disabled={eagleBusy}
            onClick={async () => {
              setEagleBusy(true);
              try {
                if (await actions.pushToEagle(id)) setMenu(null);
              } finally {
                setEagleBusy(false);
              }
            }}
          >
            {eagleBusy ? t("正在推送到 Eagle…", "Sending to Eagle…") : t("推送到 Eagle 资源库", "Send to Eagle Library")}
          </button>
        </div>
      )}

      <div className="inspector-scroll">
        {show("meta") && (
          <>
            {kind.isRasterImage && <QuickEditPanel key={`${id}-${item.width ?? 0}x${item.height ?? 0}`} detail={detail} host={host} />}
            <OrganisationPanel
              item={item}
              detail={detail}
              projects={data.projects}
              categories={data.categories}
              tagGroups={data.tagGroups}
              host={host}
              onUpdate={update}
            />
          </>
        )}
        {lineage.length >= 2 && host.onOpenInCreativeTrails && (
          <div className="inspector-row inspector-section">
            <span className="inspector-grow">{t(`所属创作脉络 · 共 ${lineage.length} 个版本`, `Creative trail · ${lineage.length} versions`)}</span>
            <button
              type="button"
              className="link-button"
              onClick={() => host.onOpenInCreativeTrails?.(item.root_asset_id || id, id)}
            >
              {t("展开画布", "Open Canvas")}
            </button>
          </div>
        )}
        {show("prompt") && <PromptPanel key={id} item={item} detail={detail} onTemplate={setTemplate} />}
        {show("meta") && (
          <>
            <PublishPanel key={id} item={item} onUpdate={update} />
            <label className="inspector-field inspector-field--stack">
              <span className="inspector-label">{t("备注", "Notes")}</span>
              <textarea
                className="inspector-input"
                rows={2}
                value={notes}
                placeholder={t("记录用途、修改意见或投放反馈…", "Note the use, change requests or campaign feedback…")}
                onChange={(event) => setNotes(event.target.value)}
                onBlur={() => notes !== detail.notes && update({ notes })}
              />
            </label>
            <ul className="inspector-facts-list">
              <li>{t("形态：", "Kind: ")}{kind.label}</li>
              <li>{t("大小：", "Size: ")}{factSize(item.file_size)}</li>
              <li>{fact}</li>
              <li>{t("模型：", "Model: ")}{item.model || t("默认", "Default")}</li>
              {(detail.file_name || (item.file_name ?? "")) && <li>{t("文件：", "File: ")}{detail.file_name || (item.file_name ?? "")}</li>}
            </ul>
            {filePath && (
              <div className="inspector-path">
                <div className="inspector-row">
                  <span className="inspector-label inspector-grow">{t("源文件磁盘路径", "File Path on Disk")}</span>
                  <button
                    type="button"
                    className="link-button"
                    onClick={() => void writeClipboardText(filePath).then((ok) => ok && host.showStatus(tr("已复制源文件完整路径", "Copied the full file path")))}
                  >
                    {t("复制路径", "Copy Path")}
                  </button>
                  <button type="button" className="link-button" onClick={() => void actions.reveal(id)}>
                    {t("在文件管理器中打开", "Open in File Manager")}
                  </button>
                </div>
                <code>{filePath}</code>
              </div>
            )}
            <div className="inspector-row inspector-danger-row">
              {archived ? (
                <>
                  <button type="button" className="inspector-button" onClick={() => void actions.updateOne(id, { is_archived: false }, tr("已恢复到资产库", "Restored to the library"))}>
                    {t("恢复资产", "Restore")}
                  </button>
                  <button
                    type="button"
                    className="inspector-button inspector-button--danger"
                    onClick={() => (confirmDelete ? void actions.permanentlyDelete([id]) : setConfirmDelete(true))}
                  >
                    {confirmDelete ? t("确认永久删除", "Confirm Permanent Delete") : t("彻底删除文件", "Delete File for Good")}
                  </button>
                </>
              ) : (
                <button
                  type="button"
                  className="inspector-button inspector-button--danger"
                  onClick={() => void actions.updateOne(id, { is_archived: true }, tr("已移入回收站（Ctrl+Z 可撤回）", "Moved to the Trash (Ctrl+Z to undo)"))}
                >
                  {t("移入回收站 (Del)", "Move to Trash (Del)")}
                </button>
              )}
            </div>
          </>
        )}
      </div>

      {template && (
        <TemplateForm
          draft={template}
          onCancel={() => setTemplate(null)}
          onSave={async (draft) => {
            await actions.saveAsTemplate(draft.title, draft.content, id);
            setTemplate(null);
          }}
        />
      )}
      {footer}
    </aside>
  );
}
