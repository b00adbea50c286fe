import { Copy, Download, Images, Palette, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { saveFileDialog } from "../bridge/dialogs.ts";
import type { AssetDetail, AssetListItem } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetDisplayTitle } from "../media/assetDisplay.ts";
import { uiVersion } from "../version.ts";
import { Check } from "./DeliveryControls.tsx";
import type { ProjectChoice, StudioBranding } from "./deliveryPlan.ts";
import { drawContactSheet, drawRecipeCard, loadPicture, type CardAsset, type Look } from "./studioShareCanvas.ts";
import {
  cardFileName,
  contactSheetItems,
  EMPTY_SCOPE_MESSAGE,
  galleryAssetIds,
  galleryFileName,
  initialGalleryScope,
  initialGalleryTitle,
  initialImageTheme,
  initialOutput,
  initialSheetSource,
  offlineGalleryArgs,
  shareLook,
  sheetFileName,
  type CardAspect,
  type GalleryScope,
  type ImageTheme,
  type ShareOutput,
  type SheetSource,
} from "./studioShareLogic.ts";
import "./delivery.css";

export interface StudioShareModalProps {
  detail: AssetDetail | null;
  selected: readonly AssetListItem[];
  projects: readonly ProjectChoice[];
  canvas: readonly AssetListItem[];
  activeProjectId: string | null;
  branding: StudioBranding;
  theme: string;
  onOpenBranding(): void;
  onOpenClientReview(): void;
  onClose(): void;
  showStatus(message: string): void;
}

function cardAssetOf(detail: AssetDetail): CardAsset {
  const item = detail.item;
  const slides = detail.preview_meta?.slides ?? [];
  const text = detail.extracted_text ?? item.text_excerpt ?? "";
  const bits = [
    item.width && item.height ? `${item.width}×${item.height}` : null,
    item.duration_ms ? `${Math.round(item.duration_ms / 1000)}s` : null,
    item.page_count ? `${item.page_count} PAGES` : null,
  ].filter(Boolean);
  return {
    kind: item.media_type,
    title: assetDisplayTitle(item) || "翠隼多模态作品",
    prompt: item.user_prompt || item.revised_prompt || item.text_excerpt || "",
    provider: item.provider,
    facts: bits.join(" · ") || item.media_type.toUpperCase(),
    versions: Math.max(1, detail.lineage_nodes.length),
    palette: detail.palette,
    picture: item.original_url || null,
    fallbackPicture: item.thumb_url || null,
    slideTitle: slides[0]?.title ?? null,
    lines: slides[0]?.bullets?.length ? slides[0].bullets : text.split(/\n|;|。/).map((s) => s.trim()).filter(Boolean),
    durationLabel: item.duration_ms ? `${Math.floor(item.duration_ms / 60000)}:${String(Math.floor((item.duration_ms % 60000) / 1000)).padStart(2, "0")}` : null,
  };
}

/** Prompt cards, contact sheets and the offline proposal gallery. */
export default function StudioShareModal(props: StudioShareModalProps) {
  const { detail, selected, projects, branding, onClose, showStatus } = props;
  const inputs = {
    hasDetail: detail !== null,
    selectedCount: selected.length,
    activeProjectId: props.activeProjectId,
    projectCount: projects.length,
    canvasCount: props.canvas.length,
    theme: props.theme,
  };
  const [output, setOutput] = useState<ShareOutput>(() => initialOutput(inputs));
  const [aspect, setAspect] = useState<CardAspect>("3:4");
  const [imageTheme, setImageTheme] = useState<ImageTheme>(() => initialImageTheme(props.theme));
  const [printPrompt, setPrintPrompt] = useState(true);
  const [sheetSource, setSheetSource] = useState<SheetSource>(() => initialSheetSource(selected.length));
  const [scope, setScope] = useState<GalleryScope>(() => initialGalleryScope(inputs));
  const [projectId, setProjectId] = useState(props.activeProjectId ?? projects[0]?.id ?? "");
  const [coversOnly, setCoversOnly] = useState(true);
  const [galleryTheme, setGalleryTheme] = useState<"paper" | "dark">("paper");
  const [galleryLang, setGalleryLang] = useState<"zh" | "en">("zh");
  const [hideAiProvider, setHideAiProvider] = useState(true);
  const [watermark, setWatermark] = useState(false);
  const [clientName, setClientName] = useState("");
  const [version, setVersion] = useState("V1.0 初稿");
  const [title, setTitle] = useState(() => initialGalleryTitle(branding));
  const [showPrompts, setShowPrompts] = useState(false);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const [estimate, setEstimate] = useState(0);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const look: Look = { theme: imageTheme, ...shareLook(branding, imageTheme) };
  const lineage = detail?.lineage_nodes ?? [];
  const sheet = useMemo(() => contactSheetItems(sheetSource, selected, lineage), [sheetSource, selected, lineage]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const idsFor = (s: GalleryScope) =>
    galleryAssetIds(s, {
      selectedIds: selected.map((item) => item.id),
      lineageIds: lineage.map((node) => node.id),
      canvas: props.canvas,
      projectId,
      coversOnly,
      listProject: (id) => bridgeApi.listAssets({ project_id: id, limit: 500 }),
    });
  useEffect(() => {
    let live = true;
    void idsFor(scope).then((ids) => live && setEstimate(ids.length));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scope, projectId, coversOnly, selected, props.canvas, lineage]);

  // A redraw begun for an older state is dropped when the state changes.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || output === "offline_html") return;
    let live = true;
    void (async () => {
      const logo = await loadPicture(look.logo, null);
      if (output === "recipe_card") {
        if (!detail) return;
        const card = cardAssetOf(detail);
        const picture = await loadPicture(card.picture, card.fallbackPicture);
        if (live) drawRecipeCard(canvas, card, picture, aspect, look, printPrompt, logo);
      } else {
        if (sheet.length === 0) return;
        const pictures = await Promise.all(sheet.map((item) => loadPicture(item.picture, null)));
        if (live) drawContactSheet(canvas, sheet, pictures, sheetSource === "lineage" || selected.length < 2, look, logo);
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [output, aspect, imageTheme, printPrompt, detail, sheet, branding]);

  const canvasPng = () => canvasRef.current?.toDataURL("image/png") ?? "";
  const copyImage = async () => {
    try {
      const canvas = canvasRef.current;
      if (!canvas) throw new Error("no canvas");
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
      if (!blob || typeof ClipboardItem === "undefined" || !navigator.clipboard?.write) throw new Error("clipboard");
      await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
      setCopied(true);
      setTimeout(() => setCopied(false), 1800);
      showStatus("已复制高清提示词卡到剪贴板，可直接 ⌘V 粘贴发布");
    } catch {
      showStatus("复制剪贴板失败，请点右侧按钮直接保存 PNG 文件");
    }
  };
  const savePng = async () => {
    const name = output === "recipe_card" ? cardFileName(aspect) : sheetFileName(sheetSource === "lineage" || selected.length < 2 ? "lineage" : "selected");
    try {
      const dest = await saveFileDialog({ defaultPath: name, filters: [{ name: "PNG Image", extensions: ["png"] }] });
      if (!dest) return;
      await bridgeApi.writeBase64File(dest, canvasPng());
      showStatus(`已保存高清样张：${name}`);
    } catch (failure) {
      showStatus(`保存样张失败：${describeError(failure)}`);
    }
  };
  const exportGallery = async () => {
    if (busy) return;
    const ids = await idsFor(scope);
    if (ids.length === 0) {
      showStatus(EMPTY_SCOPE_MESSAGE);
      return;
    }
    try {
      const dest = await saveFileDialog({ defaultPath: galleryFileName(clientName, title), filters: [{ name: "HTML Gallery", extensions: ["html"] }] });
      if (!dest) return;
      setBusy(true);
      const count = await bridgeApi.exportOfflineGalleryHtml(
        offlineGalleryArgs(ids, dest, { title, includePrompts: showPrompts, theme: galleryTheme, hideAiProvider, reviewWatermark: watermark, clientName, proposalVersion: version, galleryLang }, branding, uiVersion),
      );
      showStatus(`已生成单文件离线客户提案画廊（含 ${count} 项全模态作品 · ${galleryTheme === "paper" ? "宣纸浅色" : "暗房深色"}）`);
      void bridgeApi.revealInFinder(dest).catch(() => {});
    } catch (failure) {
      showStatus(`导出离线提案画廊失败：${describeError(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const seg = <T extends string>(label: string, value: T, set: (v: T) => void, options: Array<[T, string, boolean?]>) => (
    <div className="dlv-segment" role="group" aria-label={label}>
      {options.map(([v, text, disabled]) => (
        <button key={v} type="button" aria-pressed={value === v} disabled={disabled === true} onClick={() => set(v)}>
          {text}
        </button>
      ))}
    </div>
  );
  const themeSwitch = seg("图像主题", imageTheme, setImageTheme, [
    ["darkroom", "暗房黑曜"],
    ["paper", "宣纸暖白"],
  ]);

  return (
    <div className="dlv-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="dlv-dialog" role="dialog" aria-modal="true" aria-label="提案呈现与客户审阅套件">
        <header className="dlv-head">
          <Images size={18} />
          <h2>提案呈现与客户审阅套件</h2>
          <span className="dlv-spacer" />
          <button type="button" className="dlv-icon" aria-label="关闭" onClick={onClose}>
            <X size={15} />
          </button>
        </header>
        <section className="dlv-body">
          {seg("输出类型", output, setOutput, [
            ["recipe_card", "全模态提示词卡", detail === null],
            ["contact_sheet", "进化长图 / 印相样张"],
            ["offline_html", "客户离线提案画廊"],
          ])}
          {output === "recipe_card" && (
            <>
              {seg("卡片比例", aspect, setAspect, [
                ["3:4", "3:4 小红书/竖屏"],
                ["16:9", "16:9 X/YouTube/汇报"],
                ["1:1", "1:1 朋友圈/Ins"],
              ])}
              <div className="dlv-row">
                <Check label="印出提示词" checked={printPrompt} onChange={setPrintPrompt} />
                {themeSwitch}
              </div>
            </>
          )}
          {output === "contact_sheet" && (
            <div className="dlv-row">
              {seg("样张来源", sheetSource, setSheetSource, [
                ["lineage", `当前版本演化链 (${lineage.length})`, detail === null],
                ["selected", `多选印相样张 (${selected.length})`, selected.length < 2],
              ])}
              {themeSwitch}
            </div>
          )}
          {output !== "offline_html" && (
            <>
              <canvas ref={canvasRef} className="share-canvas" aria-label="样张预览" />
              <div className="dlv-actions">
                <button type="button" className="dlv-button" onClick={() => void copyImage()}>
                  <Copy size={13} /> {copied ? "已复制" : "复制图片"}
                </button>
                <button type="button" className="dlv-button dlv-button--primary" onClick={() => void savePng()}>
                  <Download size={13} /> 保存高清 PNG
                </button>
              </div>
            </>
          )}
          {output === "offline_html" && (
            <>
              {seg("打包范围", scope, setScope, [
                ["selected", `已选作品 (${selected.length > 0 ? selected.length : lineage.length})`],
                ["canvas", "当前画布"],
                ["project", "指定项目", projects.length === 0],
              ])}
              {scope === "project" && (
                <div className="dlv-row">
                  <select aria-label="项目" value={projectId} onChange={(event) => setProjectId(event.target.value)}>
                    {projects.map((p) => (
                      <option key={p.id} value={p.id}>
                        {p.name}
                      </option>
                    ))}
                  </select>
                  <Check label="仅定稿版本" checked={coversOnly} onChange={setCoversOnly} />
                </div>
              )}
              <p>{`预计打包 ${estimate} 项全模态作品`}</p>
              <label className="dlv-check">
                <span>提案画廊标题</span>
                <input aria-label="提案画廊标题" value={title} onChange={(event) => setTitle(event.target.value)} />
              </label>
              <label className="dlv-check">
                <span>客户 / 项目名（选填）</span>
                <input aria-label="客户 / 项目名（选填）" value={clientName} onChange={(event) => setClientName(event.target.value)} />
              </label>
              <label className="dlv-check">
                <span>提案版本号</span>
                <input aria-label="提案版本号" value={version} onChange={(event) => setVersion(event.target.value)} />
              </label>
              <div className="dlv-row">
                {seg("画廊主题", galleryTheme, setGalleryTheme, [
                  ["paper", "宣纸商务浅色"],
                  ["dark", "暗房展示深色"],
                ])}
                {seg("画廊语言", galleryLang, setGalleryLang, [
                  ["zh", "中文"],
                  ["en", "English"],
                ])}
              </div>
              <Check label="隐藏 AI 工具来源（默认开启，对外展示更专业）" checked={hideAiProvider} onChange={setHideAiProvider} />
              <Check label="初稿审稿斜纹水印（防止未结款方案被直接截屏商用）" checked={watermark} onChange={setWatermark} />
              <Check label="在离线画廊中展示提示词（默认关闭，保护商业提示词机密）" checked={showPrompts} onChange={setShowPrompts} />
              <div className="dlv-actions">
                <button
                  type="button"
                  className="dlv-button"
                  onClick={() => {
                    onClose();
                    props.onOpenClientReview();
                  }}
                >
                  导入甲方审批回执…
                </button>
                <button type="button" className="dlv-button dlv-button--primary" disabled={busy} onClick={() => void exportGallery()}>
                  {busy ? "正在打包离线提案…" : "导出单文件离线提案画廊"}
                </button>
              </div>
            </>
          )}
        </section>
        <footer className="dlv-foot">
          <button
            type="button"
            className="dlv-link"
            onClick={() => {
              onClose();
              props.onOpenBranding();
            }}
          >
            <Palette size={13} /> 定制工作室品牌抬头
          </button>
        </footer>
      </div>
    </div>
  );
}
