import { Crown, FileText, Star } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { AssetDetail, AssetListItem, JsonObject } from "../bridge/records.ts";
import { copyArticle } from "../markdown/render.ts";
import { kindOf, writeClipboardText } from "../actions/index.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetDisplayTitle, drawablePicture } from "../media/assetDisplay.ts";
import { formatCompactCount, formatDuration } from "../media/formats.ts";
import { OrganisationPanel } from "./OrganisationPanel.tsx";
import { PromptPanel, TemplateForm, type TemplateDraft } from "./PromptPanel.tsx";
import { PublishPanel } from "./PublishPanel.tsx";
import { QuickEditPanel } from "./QuickEditPanel.tsx";
import { list, num, text, type InspectorData, type InspectorHost } from "./types.ts";

const ORIGIN_LABELS: Record<string, string> = {
  ai_gen: "AI 初稿",
  ai_iterate: "对话迭代",
  ai_artifact: "AI 产物",
  quick_capture: "快捷新建",
  local_edit: "本地修订",
  web_edit: "在线编辑",
  import: "本地导入",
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
  if (text(item.provider)) lines.push(`- **来源**：${text(item.provider).toUpperCase()} (${text(item.model) || "default"})`);
  if (num(item.width) && num(item.height)) lines.push(`- **尺寸**：${num(item.width)}×${num(item.height)}`);
  if (text(item.canonical_url)) lines.push(`- **原对话**：${text(item.canonical_url)}`);
  if (text(item.user_prompt)) lines.push("", "**用户输入 Prompt：**", `> ${text(item.user_prompt)}`);
  if (text(item.revised_prompt)) lines.push("", "**模型展开 Prompt：**", "```text", text(item.revised_prompt), "```");
  return lines.join("\n");
}

type Section = "all" | "meta" | "prompt";

function InlineVideo({ detail, item, onFailed }: { detail: AssetDetail; item: AssetListItem; onFailed(): void }) {
  const original = text(item.original_url);
  const [src, setSrc] = useState(original);
  const [retried, setRetried] = useState(false);
  const thumb = text(item.thumb_url);
  return (
    <video
      className="inspector-preview__media"
      src={src}
      poster={thumb && thumb !== original ? thumb : undefined}
      controls
      autoPlay
      playsInline
      data-asset={text(detail.file_name)}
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
  const item = detail.item;
  const id = String(item.id ?? "");
  const kind = kindOf(item, detail);
  const { actions } = host;
  const [section, setSection] = useState<Section>("all");
  const [title, setTitle] = useState(text(item.title));
  const [renaming, setRenaming] = useState(false);
  const [notes, setNotes] = useState(text(detail.notes));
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
    setTitle(text(item.title));
    setRenaming(false);
    setNotes(text(detail.notes));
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
    setTitle(text(item.title));
    setRenaming(true);
  }, [data.renameTrigger, data.selectedAssets.length, item.title]);
  useEffect(() => {
    if (renaming) titleInput.current?.focus();
  }, [renaming]);

  const update = (fields: JsonObject) => void actions.updateOne(id, fields);
  const flash = (key: string, ms = 1500) => {
    setCopied(key);
    setTimeout(() => setCopied((current) => (current === key ? null : current)), ms);
  };
  const saveTitle = () => {
    setRenaming(false);
    const next = title.trim();
    if (next !== text(item.title)) update({ title: next });
  };
  const copyFullText = async (what: string, key: string) => {
    try {
      const content = await actions.textContent(item, detail);
      if (content === "") {
        host.showStatus("当前作品暂无可复制文本内容");
        return;
      }
      if (!(await writeClipboardText(content))) throw new Error("剪贴板不可用");
      host.showStatus(`已复制${what}（${content.length} 字符）`);
      flash(key);
    } catch (failure) {
      host.showStatus(`读取文本内容失败：${describeError(failure)}`);
    }
  };
  const copyWechat = async () => {
    try {
      const content = await actions.textContent(item, detail);
      if (content === "") {
        host.showStatus("当前文档暂无可排版的 Markdown 正文");
        return;
      }
      if (!(await copyArticle(content))) throw new Error("剪贴板拒绝写入");
      host.showStatus("已复制公众号 / 飞书富文本排版，直接 Ctrl+V 粘贴即可");
      flash("wechat", 1800);
    } catch (failure) {
      host.showStatus(`公众号排版复制失败：${describeError(failure)}`);
    }
  };
  const copyImage = () =>
    void actions.smartCopy(item, detail).catch((failure: unknown) => host.showStatus(`复制失败：${describeError(failure)}`));
  const viewer = host.onOpenViewer;
  const lineage = list(detail.lineage_nodes);
  const palette: unknown[] = Array.isArray(detail.palette) ? detail.palette : [];
  const picture = drawablePicture(item);
  const filePath = text(detail.file_abs_path);
  const archived = item.is_archived === true;
  const show = (s: Section) => section === "all" || section === s;
  const nodeBefore = () => {
    const index = lineage.findIndex((node) => String(node.id ?? node.asset_id) === id);
    const other = index > 0 ? lineage[index - 1] : lineage.find((node) => String(node.id ?? node.asset_id) !== id);
    return other ? String(other.id ?? other.asset_id) : null;
  };

  const fact = (() => {
    if (num(item.width) && num(item.height)) return `尺寸：${num(item.width)} × ${num(item.height)}`;
    if (num(item.duration_ms)) return `时长：${formatDuration(num(item.duration_ms))}`;
    if (num(item.page_count)) return `页数：${num(item.page_count)} 页`;
    if (num(item.word_count)) return `字数：${formatCompactCount(num(item.word_count))}`;
    return `格式：${text(detail.mime_type) || text(item.mime_type)}`;
  })();

  return (
    <aside className="inspector inspector--full" style={{ width: data.width }} aria-label="检视器">
      <header className="inspector-header" data-drag-region>
        <span className="inspector-kind" style={{ color: kind.color, background: kind.tintBg }}>
          {kind.shortLabel}
        </span>
        <span className="inspector-muted inspector-grow">
          {ORIGIN_LABELS[text(item.origin_type)] ?? text(item.origin_type)}
          {text(item.provider) ? ` · ${text(item.provider).toUpperCase()}` : ""}
        </span>
        {item.is_cover === true && (
          <span className="inspector-badge">
            <Crown size={11} /> 定稿
          </span>
        )}
        {item.has_psd_source === true && <span className="inspector-badge">PSD</span>}
        <button
          type="button"
          className="inspector-icon-button"
          title="复制完整 Markdown 提示词档案"
          aria-label="复制完整 Markdown 提示词档案"
          onClick={() =>
            void writeClipboardText(promptCard(item)).then((ok) => ok && host.showStatus("已复制 Markdown 提示词档案"))
          }
        >
          <FileText size={14} />
        </button>
        <button
          type="button"
          className="inspector-icon-button"
          data-on={item.is_favorite === true}
          title={item.is_favorite === true ? "取消星标 (S)" : "设为星标 (S)"}
          aria-label={item.is_favorite === true ? "取消星标 (S)" : "设为星标 (S)"}
          onClick={() => update({ is_favorite: item.is_favorite !== true })}
        >
          <Star size={14} fill={item.is_favorite === true ? "currentColor" : "none"} />
        </button>
      </header>

      <div className="inspector-segmented" role="tablist" aria-label="检视范围">
        {(
          [
            ["all", "全部"],
            ["meta", "属性"],
            ["prompt", "提示词"],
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
          aria-label="作品标题"
          value={title}
          placeholder="输入简短易认的作品标题（回车保存）…"
          onChange={(event) => setTitle(event.target.value)}
          onBlur={saveTitle}
          onKeyDown={(event) => {
            if (event.nativeEvent.isComposing) return;
            if (event.key === "Enter") saveTitle();
            if (event.key === "Escape") {
              event.stopPropagation();
              setTitle(text(item.title));
              setRenaming(false);
            }
          }}
        />
      ) : (
        <div className="inspector-row">
          <h2
            className="inspector__title inspector-grow"
            title="双击或按 F2 重命名作品标题（也用于导出文件名）"
            onDoubleClick={() => {
              setTitle(text(item.title));
              setRenaming(true);
            }}
          >
            {text(item.title) || assetDisplayTitle(item)}
          </h2>
          <button
            type="button"
            className="link-button"
            onClick={() => {
              setTitle(text(item.title));
              setRenaming(true);
            }}
          >
            重命名作品标题 (F2)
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
            aria-label={kind.kind === "video" ? "播放视频" : kind.viewerActionLabel}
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
              {kind.isRasterImage ? "卷帘对比" : "版本对比"}
            </button>
          )}
          {kind.canAnnotate && viewer && (
            <button type="button" className="inspector-chip" title="框选局部标注并用于 AI 续创 (C)" onClick={() => viewer("annotate")}>
              标注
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
            {palette.map((entry, index) => {
              const hex = typeof entry === "string" ? entry : text((entry as JsonObject)?.hex);
              return (
                <button
                  key={`${hex}-${index}`}
                  type="button"
                  className="inspector-swatch"
                  style={{ background: hex }}
                  title={`左键：搜相近色调 ${hex} · 右键：复制色值`}
                  onClick={() => host.onSearchByColorHex?.(hex)}
                  onContextMenu={(event) => {
                    event.preventDefault();
                    void writeClipboardText(hex).then((ok) => ok && flash(`swatch-${index}`));
                  }}
                >
                  {copied === `swatch-${index}` ? "已复制" : ""}
                </button>
              );
            })}
          </div>
          <p className="inspector-muted">
            点击色块搜相近色调 · 右键复制色值
          </p>
        </div>
      )}

      <div className="inspector-row inspector-kind-row">
        {kind.kind === "image" && (
          <>
            {text(item.canonical_url) && (
              <button type="button" className="inspector-button" onClick={() => void actions.locateConversation(item)}>
                定位原对话
              </button>
            )}
            <button type="button" className="inspector-button inspector-grow" onClick={() => host.onAddToRemixTray([item])}>
              {data.inRemixTray ? "已在续创篮" : text(item.canonical_url) ? "加入续创篮" : "加入 AI 续创篮"}
            </button>
          </>
        )}
        {kind.kind === "document" && (
          <>
            <button type="button" className="inspector-button" onClick={() => void copyWechat()}>
              {copied === "wechat" ? "已复制排版" : "复制公众号排版"}
            </button>
            {viewer && (
              <button type="button" className="inspector-button" onClick={() => viewer("view")}>
                全屏精读
              </button>
            )}
          </>
        )}
        {kind.kind === "html" && (
          <>
            {viewer && (
              <button type="button" className="inspector-button" onClick={() => viewer("view")}>
                交互预览
              </button>
            )}
            <button type="button" className="inspector-button" onClick={() => void actions.openExternal(id)}>
              系统打开
            </button>
          </>
        )}
        {kind.kind === "svg" && (
          <>
            <button type="button" className="inspector-button" onClick={() => void copyFullText("SVG 矢量源码", "svg")}>
              {copied === "svg" ? "已复制 SVG" : "复制 SVG"}
            </button>
            {viewer && (
              <button type="button" className="inspector-button" onClick={() => viewer("view")}>
                矢量工坊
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
              <button type="button" className="inspector-button" onClick={() => void copyFullText("完整源码", "code")}>
                {copied === "code" ? "已复制" : "复制源码"}
              </button>
            ) : (
              <button type="button" className="inspector-button" onClick={() => void actions.openExternal(id)}>
                系统打开
              </button>
            )}
          </>
        )}
      </div>

      <div className="inspector-row inspector-action-row">
        {kind.isRasterImage ? (
          <button type="button" className="inspector-button" title="复制原图到剪贴板 (Ctrl+C)" onClick={copyImage}>
            复制原图
          </button>
        ) : kind.canCopyText ? (
          <button type="button" className="inspector-button" title="复制完整正文/源码 (Ctrl+C)" onClick={() => void copyFullText("完整正文/源码", "smart")}>
            复制全文
          </button>
        ) : text(item.canonical_url) ? (
          <button type="button" className="inspector-button" title="定位原对话位置" onClick={() => void actions.locateConversation(item)}>
            原对话
          </button>
        ) : (
          viewer && (
            <button type="button" className="inspector-button" title={kind.viewerActionLabel} onClick={() => viewer("view")}>
              全屏舞台
            </button>
          )
        )}
        <button
          type="button"
          className="inspector-button"
          aria-expanded={menu === "export"}
          title={kind.canImageCompress ? "无损另存、商业交付或轻量化压缩导出" : "另存原始文件或商业交付打包"}
          onClick={() => setMenu(menu === "export" ? null : "export")}
        >
          导出
        </button>
        <button
          type="button"
          className="inspector-button"
          aria-expanded={menu === "tools"}
          title="更多专业工具与外部联动"
          onClick={() => setMenu(menu === "tools" ? null : "tools")}
        >
          更多工具
        </button>
      </div>

      {menu === "export" && (
        <div className="inspector-menu" role="menu" aria-label="导出">
          {host.onOpenBatchExport && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenBatchExport?.([item])}>
              导出到电脑… <kbd>Ctrl+E</kbd>
            </button>
          )}
          <button type="button" role="menuitem" className="menu-item" onClick={() => void actions.exportOriginal(detail)}>
            {kind.exportOriginalLabel}（单文件另存为） <span className="inspector-muted">{factSize(num(item.file_size))}</span>
          </button>
          {kind.canCopyText && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => void copyFullText("完整正文/源码", "smart")}>
              复制完整正文 / 源码
            </button>
          )}
          {host.onOpenBatchDelivery && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenBatchDelivery?.()}>
              商业交付打包… <kbd>Ctrl+Shift+E</kbd>
            </button>
          )}
          <button type="button" role="menuitem" className="menu-item" onClick={() => void actions.shareToAi(id)}>
            打包发给 AI（关键帧 + 摘要剪贴板）
          </button>
          {host.onOpenStudioShare && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenStudioShare?.()}>
              提示词分享卡 / 离线提案画廊
            </button>
          )}
          {kind.canImageCompress && (
            <div className="inspector-light" aria-label="轻量化压缩导出">
              <p className="inspector-label">轻量化压缩导出（自动清除内置 Prompt）</p>
              <div className="inspector-segmented" role="group" aria-label="轻量化格式">
                {["webp", "jpg", "png"].map((f) => (
                  <button key={f} type="button" aria-pressed={light.format === f} onClick={() => setLight((l) => ({ ...l, format: f }))}>
                    {f.toUpperCase()}
                  </button>
                ))}
              </div>
              <div className="inspector-row">
                <span className="inspector-label">最长边限制</span>
                {([null, 2048, 1600, 1080] as const).map((edge) => (
                  <button
                    key={String(edge)}
                    type="button"
                    className="inspector-chip"
                    aria-pressed={light.maxEdge === edge}
                    onClick={() => setLight((l) => ({ ...l, maxEdge: edge }))}
                  >
                    {edge === null ? "保持原尺寸" : `${edge} px`}
                  </button>
                ))}
              </div>
              <label className="inspector-field">
                <span className="inspector-label">画质</span>
                <input
                  type="range"
                  min={55}
                  max={98}
                  aria-label="画质"
                  value={light.quality}
                  disabled={light.format === "png"}
                  onChange={(e) => setLight((l) => ({ ...l, quality: Number(e.target.value) }))}
                />
                <span className="tabular-nums">{light.format === "png" ? "无损" : light.quality}</span>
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
                {lightBusy ? "编码导出中…" : `导出为 ${light.format.toUpperCase()}`}
              </button>
            </div>
          )}
        </div>
      )}

      {menu === "tools" && (
        <div className="inspector-menu" role="menu" aria-label="更多工具">
          {kind.canPixelEdit ? (
            <>
              <button type="button" role="menuitem" className="menu-item" onClick={() => setEditors((open) => !open)}>
                {item.has_psd_source === true ? "继续 PSD 修图" : "去修图 (PS / PSD 回库)"}
              </button>
              {editors && (
                <div className="inspector-submenu">
                  <p className="inspector-muted">自动回库监听已开启：保存 PNG 或分层 .psd / .psb 均会自动挂为新子版本。</p>
                  {data.detectedEditors.map((editor) => (
                    <button
                      key={text(editor.id)}
                      type="button"
                      role="menuitem"
                      className="menu-item"
                      onClick={() => void actions.openInEditor(id, text(editor.app_path), text(editor.name))}
                    >
                      {text(editor.name)} <span className="inspector-muted">{editor.kind === "web" ? "Web PS" : "支持 PSD"}</span>
                    </button>
                  ))}
                </div>
              )}
              {viewer && (
                <button type="button" role="menuitem" className="menu-item" onClick={() => viewer("annotate")}>
                  框选局部改图标注 <kbd>C</kbd>
                </button>
              )}
            </>
          ) : (
            text(item.canonical_url) && (
              <button type="button" role="menuitem" className="menu-item" onClick={() => void actions.locateConversation(item)}>
                定位原对话位置
              </button>
            )
          )}
          <button type="button" role="menuitem" className="menu-item" onClick={() => host.onAttachEditedFile(id)}>
            挂载本地文件为衍生版
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenQuickCaptureWithParent(item)}>
            粘贴文本 / 网页为衍生版
          </button>
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            onClick={() =>
              setTemplate({
                title: Array.from(assetDisplayTitle(item)).slice(0, 22).join("") || "提示词模板",
                content: text(item.user_prompt) || text(item.revised_prompt),
              })
            }
          >
            存为可复用提示词模板
          </button>
          <button type="button" role="menuitem" className="menu-item" onClick={() => void actions.shareToAi(id)}>
            打包发给 AI（关键帧 + 摘要剪贴板）
          </button>
          {host.onOpenStudioShare && (
            <button type="button" role="menuitem" className="menu-item" onClick={() => host.onOpenStudioShare?.()}>
              生成提示词分享卡 / 离线提案画廊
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
            {eagleBusy ? "正在推送到 Eagle…" : "推送到 Eagle 资源库"}
          </button>
        </div>
      )}

      <div className="inspector-scroll">
        {show("meta") && (
          <>
            {kind.isRasterImage && <QuickEditPanel key={`${id}-${num(item.width)}x${num(item.height)}`} detail={detail} host={host} />}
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
            <span className="inspector-grow">所属创作脉络 · 共 {lineage.length} 个版本</span>
            <button
              type="button"
              className="link-button"
              onClick={() => host.onOpenInCreativeTrails?.(text(item.root_asset_id) || id, id)}
            >
              展开画布
            </button>
          </div>
        )}
        {show("prompt") && <PromptPanel key={id} item={item} detail={detail} onTemplate={setTemplate} />}
        {show("meta") && (
          <>
            <PublishPanel key={id} item={item} onUpdate={update} />
            <label className="inspector-field inspector-field--stack">
              <span className="inspector-label">备注</span>
              <textarea
                className="inspector-input"
                rows={2}
                value={notes}
                placeholder="记录用途、修改意见或投放反馈…"
                onChange={(event) => setNotes(event.target.value)}
                onBlur={() => notes !== text(detail.notes) && update({ notes })}
              />
            </label>
            <ul className="inspector-facts-list">
              <li>形态：{kind.label}</li>
              <li>大小：{factSize(num(item.file_size))}</li>
              <li>{fact}</li>
              <li>模型：{text(item.model) || "默认"}</li>
              {(text(detail.file_name) || text(item.file_name)) && <li>文件：{text(detail.file_name) || text(item.file_name)}</li>}
            </ul>
            {filePath && (
              <div className="inspector-path">
                <div className="inspector-row">
                  <span className="inspector-label inspector-grow">源文件磁盘路径</span>
                  <button
                    type="button"
                    className="link-button"
                    onClick={() => void writeClipboardText(filePath).then((ok) => ok && host.showStatus("已复制源文件完整路径"))}
                  >
                    复制路径
                  </button>
                  <button type="button" className="link-button" onClick={() => void actions.reveal(id)}>
                    在文件管理器中打开
                  </button>
                </div>
                <code>{filePath}</code>
              </div>
            )}
            <div className="inspector-row inspector-danger-row">
              {archived ? (
                <>
                  <button type="button" className="inspector-button" onClick={() => void actions.updateOne(id, { is_archived: false }, "已恢复到资产库")}>
                    恢复资产
                  </button>
                  <button
                    type="button"
                    className="inspector-button inspector-button--danger"
                    onClick={() => (confirmDelete ? void actions.permanentlyDelete([id]) : setConfirmDelete(true))}
                  >
                    {confirmDelete ? "确认永久删除" : "彻底删除文件"}
                  </button>
                </>
              ) : (
                <button
                  type="button"
                  className="inspector-button inspector-button--danger"
                  onClick={() => void actions.updateOne(id, { is_archived: true }, "已移入回收站（Ctrl+Z 可撤回）")}
                >
                  移入回收站 (Del)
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
