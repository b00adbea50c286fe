import { FolderOpen, PackageCheck, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import type { AssetListItem, BatchDeliverReport } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetMediaKind, isMediaKind, MEDIA_KIND_DESCRIPTORS } from "../media/mediaKinds.ts";
import { Check, EdgeSelect, QualitySlider } from "./DeliveryControls.tsx";
import {
  allClean,
  CLIENT_PRESETS,
  deliverOptions,
  effectiveTotal,
  initialScope,
  scopeAssets,
  SOCIAL_PLATFORMS,
  socialPostText,
  type DeliveryFormat,
  type DeliveryMode,
  type DeliveryScope,
  type ImageChoice,
  type ProjectChoice,
  type StudioBranding,
} from "./deliveryPlan.ts";
import { formatBytes } from "./quickExport.ts";
import "./delivery.css";

export interface BatchDeliveryModalProps {
  selected: readonly AssetListItem[];
  visible: readonly AssetListItem[];
  projects: readonly ProjectChoice[];
  defaultProjectId: string | null;
  branding: StudioBranding;
  onOpenBranding(): void;
  onOpenQuickExport(): void;
  onOpenClientReview(): void;
  onClose(): void;
  onDone(report: BatchDeliverReport): void;
}

const FORMATS: Array<[DeliveryFormat, string]> = [
  ["png", "PNG"],
  ["webp", "WebP"],
  ["jpg", "JPG"],
  ["original", "原格式"],
];
const EDGES: Array<[number | null, string]> = [
  [null, "不缩放"],
  [2560, "2560 px"],
  [2048, "2048 px"],
  [1920, "1920 px"],
  [1200, "1200 px"],
];

const kindOf = (item: AssetListItem) => assetMediaKind(item.media_type, item.mime_type, item.file_name ?? null);

/** Packs assets for a client or a social platform as cleaned, verified copies. */
export default function BatchDeliveryModal(props: BatchDeliveryModalProps) {
  const { onClose, projects } = props;
  const [mode, setMode] = useState<DeliveryMode>("client");
  const [scope, setScope] = useState<DeliveryScope>(() => initialScope(props.defaultProjectId, props.selected.length));
  const [projectId, setProjectId] = useState(props.defaultProjectId ?? projects[0]?.id ?? "");
  const [coversOnly, setCoversOnly] = useState(true);
  const [preset, setPreset] = useState("clean_png");
  const [platform, setPlatform] = useState("xhs");
  const [image, setImage] = useState<ImageChoice>({ format: "png", quality: 100, maxEdge: null });
  const [tuning, setTuning] = useState(false);
  const [anonymousNaming, setAnonymousNaming] = useState(true);
  const [gallery, setGallery] = useState(true);
  const [galleryTheme, setGalleryTheme] = useState<"paper" | "dark">("paper");
  const [hideAiProvider, setHideAiProvider] = useState(true);
  const [reviewWatermark, setReviewWatermark] = useState(false);
  const [byMediaType, setByMediaType] = useState(false);
  const [promptsFile, setPromptsFile] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<BatchDeliverReport | null>(null);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const busy = useRef(false);
  const taskId = useRef<string | null>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    };
  }, [onClose]);

  const list = useMemo(() => scopeAssets(scope, props.selected, props.visible, projectId), [scope, props.selected, props.visible, projectId]);
  const project = projects.find((p) => p.id === projectId);
  const total = effectiveTotal(scope, list, project);
  const chips = useMemo(() => {
    const counts = new Map<string, number>();
    for (const item of list) counts.set(kindOf(item), (counts.get(kindOf(item)) ?? 0) + 1);
    return [...counts.entries()];
  }, [list]);
  const traced = list.filter((item) => item.user_prompt || item.revised_prompt || item.canonical_url).length;
  const hasImages = list.some((item) => kindOf(item) === "image");
  const post = useMemo(
    () => (mode === "social" ? socialPostText(list, platform, scope === "project" ? (project?.name ?? null) : null) : ""),
    [mode, list, platform, scope, project?.name],
  );

  const chooseMode = (next: DeliveryMode) => {
    setMode(next);
    if (next === "client") {
      setPreset("clean_png");
      setImage({ format: "png", quality: 100, maxEdge: null });
    } else {
      setPlatform("xhs");
      setImage({ format: "jpg", quality: 90, maxEdge: 2048 });
    }
  };
  const choosePreset = (id: string) => {
    const p = CLIENT_PRESETS.find((entry) => entry.id === id);
    if (!p) return;
    setPreset(id);
    setImage({ format: p.format, quality: p.quality, maxEdge: p.maxEdge });
  };
  const choosePlatform = (id: string) => {
    const p = SOCIAL_PLATFORMS.find((entry) => entry.id === id);
    if (!p) return;
    setPlatform(id);
    setImage({ format: p.format, quality: p.quality, maxEdge: p.maxEdge });
  };
  const tune = (patch: Partial<ImageChoice>) => {
    setImage((current) => ({ ...current, ...patch }));
    setPreset("custom");
  };

  const start = async () => {
    if (busy.current || total === 0) return;
    setError(null);
    const dest = await openFileDialog({
      directory: true,
      title: mode === "social" ? "选择社媒发稿包输出文件夹" : "选择甲方商业交稿包输出文件夹",
    });
    if (typeof dest !== "string" || dest === "") return;
    busy.current = true;
    setRunning(true);
    try {
      const options = deliverOptions(
        { mode, scope, projectId, coversOnly, platform, image, anonymousNaming, gallery, galleryTheme, hideAiProvider, reviewWatermark, byMediaType, promptsFile },
        list.map((item) => String(item.id)),
        dest,
        props.branding,
      );
      taskId.current = `tsk_delivery_${Date.now().toString(36)}`;
      const report = await bridgeApi.batchDeliverAssets(options, taskId.current);
      setResult(report);
      props.onDone(report);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      busy.current = false;
      taskId.current = null;
      setRunning(false);
    }
  };
  const cancelRun = () => {
    if (taskId.current) void bridgeApi.cancelMediaTask(taskId.current).catch((failure: unknown) => setError(describeError(failure)));
  };

  const copyPost = async () => {
    try {
      await navigator.clipboard.writeText(post);
      setCopied(true);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), 1800);
    } catch (failure) {
      setError(describeError(failure));
    }
  };


  const uncleanCount = result
    ? result.sanitization_items.filter((item) => item.status === "unverified" || item.status === "passthrough_non_raster").length
    : 0;

  return (
    <div className="dlv-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="dlv-dialog" role="dialog" aria-modal="true" aria-label="商业交付打包">
        <header className="dlv-head">
          <PackageCheck size={18} />
          <h2>商业安全交付打包</h2>
          <span className="dlv-spacer" />
          {!result && (
            <button type="button" className="dlv-link" onClick={props.onOpenQuickExport}>
              普通另存：导出到电脑 (⌘E)
            </button>
          )}
          <button type="button" className="dlv-icon" aria-label="关闭" onClick={onClose}>
            <X size={15} />
          </button>
        </header>

        {result ? (
          <section className="dlv-body dlv-result" aria-label="交付结果">
            <h3>{mode === "social" ? `社媒发稿包已生成 · 共 ${result.exported_count} 项` : `甲方商业交稿包已生成 · 共 ${result.exported_count} 项`}</h3>
            <p>{`总大小 ${formatBytes(result.total_bytes)} · 已完成字节级隐私复验`}</p>
            {allClean(result) ? (
              <p className="dlv-ok">0 敏感 Prompt 残留</p>
            ) : (
              <p className="dlv-warn">{`${uncleanCount} 个文件原样直出或未能复验，请查看审计报告`}</p>
            )}
            <p>
              输出目录：<code>{result.dest_dir}</code>
            </p>
            {result.proposal_gallery_path && (
              <p>
                甲方审片网页：<code>{result.proposal_gallery_path}</code>
              </p>
            )}
            {result.social_copy_path && (
              <p>
                发布文案文件：<code>{result.social_copy_path}</code>
              </p>
            )}
            <div className="dlv-actions">
              <button type="button" className="dlv-button" onClick={() => void bridgeApi.revealInFinder(result.dest_dir).catch((f: unknown) => setError(describeError(f)))}>
                <FolderOpen size={13} /> 在访达中打开交付包
              </button>
              <button type="button" className="dlv-button dlv-button--primary" onClick={onClose}>
                完成
              </button>
            </div>
          </section>
        ) : (
          <section className="dlv-body">
            <div className="dlv-segment" role="group" aria-label="交付模式">
              <button type="button" aria-pressed={mode === "client"} onClick={() => chooseMode("client")}>
                甲方商业脱敏交稿包
              </button>
              <button type="button" aria-pressed={mode === "social"} onClick={() => chooseMode("social")}>
                社媒矩阵发稿包
              </button>
            </div>

            <h4>1. 交付范围</h4>
            <div className="dlv-segment" role="group" aria-label="交付范围">
              <button type="button" aria-pressed={scope === "selected"} disabled={props.selected.length === 0} onClick={() => setScope("selected")}>
                当前已选
              </button>
              <button type="button" aria-pressed={scope === "visible"} onClick={() => setScope("visible")}>
                当前画廊列表
              </button>
              <button type="button" aria-pressed={scope === "project"} disabled={projects.length === 0} onClick={() => setScope("project")}>
                指定项目空间
              </button>
            </div>
            {scope === "project" && (
              <div className="dlv-row">
                <select aria-label="项目" value={projectId} onChange={(event) => setProjectId(event.target.value)}>
                  {projects.map((p) => (
                    <option key={p.id} value={p.id}>{`${p.name} (${p.asset_count})`}</option>
                  ))}
                </select>
                <Check label="仅导出每族定稿版" checked={coversOnly} onChange={setCoversOnly} />
              </div>
            )}
            <div className="dlv-chips" aria-label="交付概览">
              <span className="dlv-chip">{`共 ${total} 项`}</span>
              {chips.map(([kind, count]) => (
                <span key={kind} className="dlv-chip">{`${isMediaKind(kind) ? MEDIA_KIND_DESCRIPTORS[kind].label : kind} ${count}`}</span>
              ))}
              {traced > 0 && <span className="dlv-chip dlv-chip--accent">{`将净化 ${traced} 项隐藏溯源指纹`}</span>}
            </div>

            <h4>{mode === "client" ? "2. 交稿规格" : "2. 发布平台"}</h4>
            {mode === "client" ? (
              <div className="dlv-segment" role="group" aria-label="交稿规格">
                {CLIENT_PRESETS.map((p) => (
                  <button key={p.id} type="button" aria-pressed={preset === p.id} onClick={() => choosePreset(p.id)}>
                    {p.label}
                  </button>
                ))}
              </div>
            ) : (
              <div className="dlv-segment" role="group" aria-label="发布平台">
                {SOCIAL_PLATFORMS.map((p) => (
                  <button key={p.id} type="button" aria-pressed={platform === p.id} onClick={() => choosePlatform(p.id)}>
                    {p.label}
                  </button>
                ))}
              </div>
            )}
            {hasImages && (
              <div className="dlv-tuning">
                <button type="button" className="dlv-link" aria-expanded={tuning} onClick={() => setTuning((open) => !open)}>
                  微调图像压缩格式 / 尺寸 / 画质
                </button>
                {tuning && (
                  <div className="dlv-row">
                    <div className="dlv-segment" role="group" aria-label="格式">
                      {FORMATS.map(([value, label]) => (
                        <button key={value} type="button" aria-pressed={image.format === value} onClick={() => tune({ format: value })}>
                          {label}
                        </button>
                      ))}
                    </div>
                    <EdgeSelect label="最大边长" edges={EDGES} value={image.maxEdge} onChange={(maxEdge) => tune({ maxEdge })} />
                    <QualitySlider
                      min={55}
                      quality={image.quality}
                      lossless={image.format === "png" || image.format === "original"}
                      onChange={(quality) => tune({ quality })}
                    />
                  </div>
                )}
              </div>
            )}

            {mode === "client" ? (
              <>
                <h4>3. 甲方审片画廊与品牌白标</h4>
                <Check label="随包生成「00_客户提案审片画廊.html」（甲方双击网页免装软件看片打分）" checked={gallery} onChange={setGallery} />
                {gallery && (
                  <div className="dlv-row dlv-indent">
                    <div className="dlv-segment" role="group" aria-label="画廊主题">
                      <button type="button" aria-pressed={galleryTheme === "paper"} onClick={() => setGalleryTheme("paper")}>
                        宣纸浅色
                      </button>
                      <button type="button" aria-pressed={galleryTheme === "dark"} onClick={() => setGalleryTheme("dark")}>
                        暗房深色
                      </button>
                    </div>
                    <Check label="隐藏 AI 工具名称" checked={hideAiProvider} onChange={setHideAiProvider} />
                    <Check label="叠加初稿审阅水印" checked={reviewWatermark} onChange={setReviewWatermark} />
                  </div>
                )}
                <Check label="安全序号匿名命名" checked={anonymousNaming} onChange={setAnonymousNaming} />
                <Check label="按类型分文件夹" checked={byMediaType} onChange={setByMediaType} />
                <Check label="隔离留档内部提示词" checked={promptsFile} onChange={setPromptsFile} />
                <div className="dlv-row dlv-brand">
                  <span>{props.branding.enabled ? `品牌白标：${props.branding.studio_name}` : "品牌白标：未启用"}</span>
                  <button type="button" className="dlv-link" onClick={props.onOpenBranding}>
                    设置品牌白标…
                  </button>
                </div>
              </>
            ) : (
              <>
                <h4>3. 发布文案预览</h4>
                <textarea className="dlv-post" readOnly value={post} aria-label="发布文案预览" />
                <button type="button" className="dlv-button" onClick={() => void copyPost()}>
                  {copied ? "已复制" : "复制文案"}
                </button>
              </>
            )}
            {error && (
              <p className="dlv-error" role="alert">
                {error}
              </p>
            )}
          </section>
        )}

        {!result && (
          <footer className="dlv-foot">
            {mode === "client" && (
              <button type="button" className="dlv-link" onClick={props.onOpenClientReview}>
                导入甲方选片回执 (.json)…
              </button>
            )}
            <span className="dlv-spacer" />
            <button type="button" className="dlv-button" onClick={running ? cancelRun : onClose}>
              {running ? "停止打包" : "取消"}
            </button>
            <button type="button" className="dlv-button dlv-button--primary" disabled={running || total === 0} onClick={() => void start()}>
              {running ? "正在安全打包…" : mode === "social" ? "选择目录生成发稿包" : "选择目录生成交稿包"}
            </button>
          </footer>
        )}
      </div>
    </div>
  );
}
