import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { blankAssetRow } from "../bridge/blankRecords.ts";
import type { AssetAnnotation, AssetDetail, AssetListItem } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { displayAddress, drawablePicture, isProSourceFormat } from "../media/assetDisplay.ts";
import { fileExtension } from "../media/mediaKinds.ts";
import { agentReviewSender } from "./agentReview.ts";
import { AnnotationPanel } from "./AnnotationPanel.tsx";
import { CompareGrid } from "./CompareGrid.tsx";
import { ImageCropModal } from "./ImageCropModal.tsx";
import { PluginPreviewSlot } from "./PluginPreviewSlot.tsx";
import { MediaStage } from "./MediaStage.tsx";
import { normaliseAsset } from "./stageModel.ts";
import type { StageHandlers } from "./stageTypes.ts";
import type { ViewerActions, ViewerMode } from "./viewerTypes.ts";
import "./viewer.css";
import { annotationId, compareCounterpart, fitZoom, keepsRegion, neighbours, nextRating, previewUnder, round4, viewerKey, zoomAbout } from "./viewerLogic.ts";
import { tr, useLocalise } from "../i18n/language.ts";

// Until the asset is listed or read, the viewer stands on a blank row.
const unreadAssetRow = blankAssetRow("");
const typing = (t: EventTarget | null) => t instanceof HTMLElement && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName));
const TEXT_KINDS = new Set(["svg", "html", "code", "diagram", "subtitle"]);
const WHEEL_KEY = "ft_viewer_wheel_mode";
const BACKDROP_KEY = "ft_viewer_backdrop";
const BACKDROPS = ["glass", "black", "fullscreen-black"] as const;
type Backdrop = (typeof BACKDROPS)[number];
const BACKDROP_LABEL: Record<Backdrop, readonly [string, string]> = {
  glass: ["背景：光学毛玻璃", "Backdrop: Frosted Glass"],
  black: ["背景：纯黑暗室", "Backdrop: Darkroom Black"],
  "fullscreen-black": ["背景：全屏自动纯黑", "Backdrop: Black in Full Screen"],
};

function stored<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  try {
    const v = localStorage.getItem(key);
    return v && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
  } catch {
    return fallback;
  }
}

export interface AssetViewerProps {
  initialMode: ViewerMode;
  startId: string;
  compareIds: string[];
  items: readonly AssetListItem[];
  actions: ViewerActions;
  onCurrent(id: string): void;
  onClose(): void;
  /** The long jobs running now (their progress and cancel), drawn over the viewer: it covers the window's notices. */
  jobs?: ReactNode;
}

const JobSlot = ({ jobs }: { jobs: ReactNode }) => (jobs ? <div className="viewer-jobs" data-testid="viewer-jobs">{jobs}</div> : null);

export default function AssetViewer(props: AssetViewerProps) {
  const { actions, items, onClose } = props;
  const [compare, setCompare] = useState<AssetListItem[] | null>(() => {
    if (props.compareIds.length < 2) return null;
    const rows = props.compareIds.map((id) => items.find((r) => r.id === id)).filter((r): r is AssetListItem => !!r);
    return rows.length >= 2 ? rows : null;
  });
  if (compare) return <div className="asset-viewer" data-testid="asset-viewer"><CompareGrid rows={compare} actions={actions} onClose={() => { setCompare(null); onClose(); }} /><JobSlot jobs={props.jobs} /></div>;
  return <SingleViewer {...props} />;
}

function SingleViewer({ initialMode, startId, items, actions, onCurrent, onClose, jobs }: AssetViewerProps) {
  const t = useLocalise();
  const [currentId, setCurrentId] = useState(startId);
  const [detail, setDetail] = useState<AssetDetail | null>(null);
  const [text, setText] = useState<string | null>(null);
  const [mode, setMode] = useState<"view" | "eyedropper" | "annotate">(initialMode);
  const [fit, setFit] = useState(true);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [rotation, setRotation] = useState(0);
  const [mirror, setMirror] = useState(false);
  const [immersive, setImmersive] = useState(false);
  const [locked, setLocked] = useState(false);
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(null);
  // The address whose full picture has been decoded; until then its thumbnail stands in.
  const [decoded, setDecoded] = useState<string | null>(null);
  const [box, setBox] = useState({ width: window.innerWidth, height: window.innerHeight });
  const [notice, setNotice] = useState<string | null>(null);
  const [wheelMode, setWheelMode] = useState<"zoom" | "flip">(() => stored(WHEEL_KEY, ["zoom", "flip"], "zoom"));
  const [backdrop, setBackdrop] = useState<Backdrop>(() => stored(BACKDROP_KEY, BACKDROPS, "glass"));
  const [qr, setQr] = useState<string | null>(null);
  const [crop, setCrop] = useState(false);
  const [draft, setDraft] = useState<{ x: number; y: number; w: number; h: number; text: string; open: boolean } | null>(null);
  const [pick, setPick] = useState<{ hex: string; x: number; y: number; fixed: boolean } | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const img = useRef<HTMLImageElement>(null);
  const pixels = useRef<CanvasRenderingContext2D | null>(null);
  const press = useRef<{ x: number; y: number; panX: number; panY: number; moved: boolean; timer: ReturnType<typeof setTimeout> | null; button: number; long: boolean } | null>(null);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const row = items.find((r) => r.id === currentId) ?? null;
  const currentDetail = detail && detail.item.id === currentId ? detail : null;
  const item = currentDetail?.item ?? row ?? detail?.item ?? unreadAssetRow;
  const asset = useMemo(() => normaliseAsset(currentDetail ?? item, text), [currentDetail, item, text]);
  const kind = asset.kind;
  const isImage = kind === "image";
  const annotations = detail?.annotations ?? [];
  const lineage = detail?.lineage_nodes ?? [];
  const mediaType = asset.item.media_type || "image";
  const plugin = useMemo(
    () =>
      actions.viewerPlugin?.({ assetId: currentId, fileName: asset.fileName, mimeType: asset.mimeType, mediaType, kind, detail: currentDetail }) ??
      null,
    [actions.viewerPlugin, currentId, asset.fileName, asset.mimeType, mediaType, kind, currentDetail],
  );
  const compareWith = compareCounterpart(lineage.map((n) => n.id), currentId);
  const pro = isProSourceFormat(asset.fileName, asset.mimeType);

  const flash = useCallback((message: string) => {
    setNotice(message);
    if (noticeTimer.current) clearTimeout(noticeTimer.current);
    noticeTimer.current = setTimeout(() => setNotice(null), 1400);
  }, []);
  // Says "copied" only once the clipboard took the text.
  const copyText = (value: string, copied: string) => {
    const unavailable = () => flash(t("复制失败：剪贴板不可用", "Copying failed: the clipboard is not available"));
    const write = navigator.clipboard?.writeText(value);
    if (write) write.then(() => flash(copied), unavailable);
    else unavailable();
  };

  useEffect(() => {
    onCurrent(currentId);
  }, [currentId, onCurrent]);

  const reload = useCallback(async () => {
    const next = await actions.api.getAssetDetail(currentId);
    setDetail(next);
    return next;
  }, [actions.api, currentId]);

  useEffect(() => {
    let live = true;
    setText(null);
    if (!locked) {
      setFit(true);
      setPan({ x: 0, y: 0 });
    }
    setNatural(null);
    setDraft(null);
    setPick(null);
    actions.api.getAssetDetail(currentId).then(
      (d) => {
        if (!live) return;
        setDetail(d);
        const a = normaliseAsset(d);
        const needsText = TEXT_KINDS.has(a.kind) || (a.kind === "document" && !/\.(pdf|epub)$/i.test(a.fileName) && !/pdf|epub/.test(a.mimeType));
        if (needsText) {
          actions.api.getAssetTextContent(currentId).then(
            (t) => live && setText(typeof t === "string" && t !== "" ? t : a.extractedText),
            () => live && setText(a.extractedText),
          );
        } else setText(a.extractedText);
      },
      (failure: unknown) => live && actions.notify(describeError(failure)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [currentId]);

  useEffect(() => {
    const measure = () => {
      const r = root.current?.getBoundingClientRect();
      setBox({ width: r?.width || window.innerWidth, height: r?.height || window.innerHeight });
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);

  // Neighbouring images are fetched ahead so moving through the gallery is instant.
  useEffect(() => {
    const at = items.findIndex((r) => r.id === currentId);
    for (const i of neighbours(at, items.length)) {
      const n = items[i]!;
      if (n.media_type !== "image") continue;
      const pre = new Image();
      pre.src = displayAddress(n.original_url, n.thumb_url, n.file_name, n.mime_type);
    }
  }, [currentId, items]);

  const width = item.width || natural?.w || 0;
  const height = item.height || natural?.h || 0;
  const fitted = fitZoom(box, { width, height }, { annotate: mode === "annotate", immersive, lineage: lineage.length > 1 });
  const scale = fit ? fitted : zoom;

  const move = (delta: number) => {
    const at = items.findIndex((r) => r.id === currentId);
    const next = items[(at < 0 ? 0 : at + delta + items.length) % Math.max(1, items.length)];
    if (next && next.id !== currentId) {
      setCurrentId(next.id);
      actions.select(next.id);
    }
  };
  const stepVersion = (delta: number) => {
    if (lineage.length < 2) return;
    const at = lineage.findIndex((n) => n.id === currentId);
    const next = lineage[((at < 0 ? 0 : at) + delta + lineage.length) % lineage.length]!;
    setCurrentId(next.id);
  };
  const zoomTo = (next: number, at: { x: number; y: number } | null = null) => {
    const r = zoomAbout(scale, pan, next, at && { x: at.x - box.width / 2, y: at.y - box.height / 2 });
    setFit(false);
    setZoom(r.zoom);
    setPan(r.pan);
  };
  const rate = (value: number) => {
    const rating = nextRating(item.rating, value);
    setDetail((d) => (d ? { ...d, item: { ...d.item, rating } } : d));
    actions.setRating(currentId, rating).catch((f: unknown) => actions.notify(describeError(f)));
  };
  const toggleFavorite = () => {
    const favorite = !item.is_favorite;
    setDetail((d) => (d ? { ...d, item: { ...d.item, is_favorite: favorite } } : d));
    actions.setFavorite(currentId, favorite).catch((f: unknown) => actions.notify(describeError(f)));
  };
  const saveAnnotations = (next: AssetAnnotation[]) => {
    setDetail((d) => (d ? { ...d, annotations: next } : d));
    actions.saveAnnotations(currentId, next).catch((f: unknown) => actions.notify(describeError(f)));
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (crop || typing(event.target) || event.isComposing) return;
      if ((event.metaKey || event.ctrlKey) && !event.altKey && event.key.toLowerCase() === "z") {
        const step = event.shiftKey ? actions.redo : actions.undo;
        if (!step) return;
        event.preventDefault();
        // The step may have changed this asset (its rating, its file): the viewer shows it afresh.
        void step().then(() => reload().catch(() => {}));
        return;
      }
      if (event.metaKey || event.ctrlKey || event.altKey) return;
      if (event.key === "Escape") {
        if (draft?.open) setDraft(null);
        else if (qr !== null) setQr(null);
        else if (mode !== "view") setMode("view");
        else onClose();
        event.preventDefault();
        return;
      }
      const action = viewerKey(event.key, event.shiftKey, kind);
      if (!action) return;
      event.preventDefault();
      switch (action.type) {
        case "close": return onClose();
        case "move": return move(action.delta);
        case "version": return stepVersion(action.delta);
        case "zoom": return zoomTo(scale * action.factor);
        case "toggleFit": return fit ? zoomTo(1) : setFit(true);
        case "fit": setFit(true); setPan({ x: 0, y: 0 }); return flash(t("适应窗口", "Fit to Window"));
        case "lock": setLocked(!locked); return flash(locked ? t("已解除缩放锁定", "Zoom lock released") : t("已锁定跨图缩放与位置", "Zoom and position locked across pictures"));
        case "rotate": return setRotation((r) => (r + action.delta) % 360);
        case "immersive": return setImmersive(!immersive);
        case "eyedropper": return setMode(mode === "eyedropper" ? "view" : "eyedropper");
        case "annotate": return setMode(mode === "annotate" ? "view" : "annotate");
        case "favorite": return toggleFavorite();
        case "rate": return rate(action.value);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  // ---- Image pointer handling -------------------------------------------------
  const imageFraction = (clientX: number, clientY: number) => {
    const r = img.current?.getBoundingClientRect();
    if (!r || r.width === 0) return null;
    return { x: (clientX - r.left) / r.width, y: (clientY - r.top) / r.height };
  };
  const sample = (clientX: number, clientY: number, fixed: boolean) => {
    const f = imageFraction(clientX, clientY);
    const image = img.current;
    if (!f || !image || f.x < 0 || f.y < 0 || f.x > 1 || f.y > 1) return;
    if (!pixels.current) {
      const c = document.createElement("canvas");
      c.width = image.naturalWidth;
      c.height = image.naturalHeight;
      const ctx = c.getContext("2d", { willReadFrequently: true });
      try {
        ctx?.drawImage(image, 0, 0);
        pixels.current = ctx;
      } catch {
        return;
      }
    }
    const x = Math.floor(f.x * image.naturalWidth);
    const y = Math.floor(f.y * image.naturalHeight);
    try {
      const d = pixels.current!.getImageData(x, y, 1, 1).data;
      const hex = `#${[d[0], d[1], d[2]].map((v) => (v ?? 0).toString(16).padStart(2, "0")).join("")}`.toUpperCase();
      setPick({ hex, x, y, fixed });
      if (fixed) navigator.clipboard?.writeText(hex).catch(() => {});
    } catch {
      // A cross-origin picture cannot be read.
    }
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!isImage || (event.target as HTMLElement).closest("button, input, .annotation-form")) return;
    if (mode === "annotate" && event.button === 0) {
      const f = imageFraction(event.clientX, event.clientY);
      if (f) setDraft({ x: f.x, y: f.y, w: 0, h: 0, text: "", open: false });
      return;
    }
    const p = { x: event.clientX, y: event.clientY, panX: pan.x, panY: pan.y, moved: false, timer: null as ReturnType<typeof setTimeout> | null, button: event.button, long: false };
    p.timer = setTimeout(() => {
      if (p.moved) return;
      p.long = true;
      if (p.button === 0) {
        zoomTo(1, { x: p.x - (root.current?.getBoundingClientRect().left ?? 0), y: p.y - (root.current?.getBoundingClientRect().top ?? 0) });
        flash(t("100% 像素检视 (长按左键)", "100% pixels (hold the left button)"));
      } else if (p.button === 2) {
        setFit(true);
        setPan({ x: 0, y: 0 });
        flash(t("适应窗口 (长按右键)", "Fit to window (hold the right button)"));
      }
    }, event.button === 2 ? 300 : 240);
    press.current = p;
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (mode === "eyedropper" && !pick?.fixed) sample(event.clientX, event.clientY, false);
    if (draft && !draft.open && mode === "annotate") {
      const f = imageFraction(event.clientX, event.clientY);
      if (f) setDraft({ ...draft, w: f.x - draft.x, h: f.y - draft.y });
      return;
    }
    const p = press.current;
    if (!p) return;
    if (Math.hypot(event.clientX - p.x, event.clientY - p.y) >= 6) p.moved = true;
    if (p.moved && p.button === 0) {
      setFit(false);
      if (fit) setZoom(scale);
      setPan({ x: p.panX + event.clientX - p.x, y: p.panY + event.clientY - p.y });
    }
  };
  const onPointerUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (draft && !draft.open && mode === "annotate") {
      const r = { x: Math.min(draft.x, draft.x + draft.w), y: Math.min(draft.y, draft.y + draft.h), w: Math.abs(draft.w), h: Math.abs(draft.h) };
      setDraft(keepsRegion(r.w, r.h) ? { ...r, text: "", open: true } : null);
      return;
    }
    const p = press.current;
    press.current = null;
    if (!p) return;
    if (p.timer) clearTimeout(p.timer);
    if (p.moved || p.long || p.button !== 0) return;
    if (mode === "eyedropper") return sample(event.clientX, event.clientY, true);
    const rect = root.current?.getBoundingClientRect();
    if (fit && rect && rect.width > 240) {
      const x = (event.clientX - rect.left) / rect.width;
      if (x < 0.11) move(-1);
      else if (x > 0.89) move(1);
    }
  };
  const onContextMenu = (event: ReactMouseEvent) => {
    if (isImage) event.preventDefault();
  };
  const onWheel = (event: React.WheelEvent) => {
    if (!isImage) return;
    if (event.buttons !== 0 || wheelMode === "zoom" || event.metaKey || event.ctrlKey) {
      const rect = root.current!.getBoundingClientRect();
      zoomTo(event.deltaY < 0 ? scale * 1.16 : scale / 1.16, { x: event.clientX - rect.left, y: event.clientY - rect.top });
    } else move(event.deltaY > 0 ? 1 : -1);
  };

  // ---- Tools ------------------------------------------------------------------
  const detectQr = async () => {
    const image = img.current;
    if (!image || !image.complete || image.naturalWidth === 0) return flash(t("请等待图片加载完成", "Wait for the picture to load"));
    const Detector = (window as unknown as { BarcodeDetector?: new (o: unknown) => { detect(s: unknown): Promise<Array<{ rawValue: string }>> } }).BarcodeDetector;
    if (!Detector) return flash(t("当前内核不支持原生 QR 检测", "This browser engine has no QR detection"));
    try {
      const found = await new Detector({ formats: ["qr_code"] }).detect(image);
      if (found[0]) {
        setQr(found[0].rawValue);
        flash(t("已识别二维码内容", "QR code read"));
      } else flash(t("未在当前画面中检测到二维码", "No QR code found in this picture"));
    } catch {
      flash(t("当前图片受跨域或格式限制，无法识别二维码", "This picture's origin or format keeps the QR code from being read"));
    }
  };
  const cutout = async () => {
    try {
      const result = await actions.api.workbenchCutoutSubject({ asset_id: currentId, mode: "new_version", bg_hex: null });
      const derived = result.derived_asset;
      if (derived) {
        actions.assetMutated(derived, t("✓ Apple Vision 零积分抠图完成，已派生透明 PNG 新版本 V+1", "✓ Subject cut out: saved as transparent PNG version V+1"));
        flash(t("已抠透明底并存为 V+1", "Cut out to transparent and saved as V+1"));
      } else flash(t("Vision 抠图未生成结果", "The cut-out gave no result"));
    } catch (failure) {
      flash(t(`Vision 抠图失败：${describeError(failure).slice(0, 40)}`, `Cut-out failed: ${describeError(failure).slice(0, 40)}`));
    }
  };
  const derivePng = async () => {
    const ext = fileExtension(asset.fileName).toUpperCase();
    try {
      const d = await actions.api.deriveProImagePng(currentId);
      actions.assetMutated(d, t(`已从 ${ext} 派生高清 PNG 入库`, `Saved a high-resolution PNG made from the ${ext}`));
      flash(t(`已从 ${ext} 派生高清 PNG`, `Made a high-resolution PNG from the ${ext}`));
    } catch (failure) {
      flash(t(`派生 PNG 失败：${describeError(failure).slice(0, 40)}`, `Making the PNG failed: ${describeError(failure).slice(0, 40)}`));
    }
  };
  // One sender per viewer, so that its in-flight guard outlives renders; it reads the latest
  // actions, reload and language when it runs.
  const reviewLatest = useRef({ actions, reload, t });
  reviewLatest.current = { actions, reload, t };
  const sendToAgent = useMemo(
    () =>
      agentReviewSender(
        {
          enqueue: (input) => reviewLatest.current.actions.api.enqueueAgentReview(input),
          copy: (text) => navigator.clipboard?.writeText(text) ?? Promise.resolve(),
          notify: (message) => reviewLatest.current.actions.notify(message),
          refresh: () => void reviewLatest.current.reload(),
        },
        (zh, en) => reviewLatest.current.t(zh, en),
      ),
    [],
  );

  const handlers: StageHandlers = {
    saveTextVersion: actions.saveTextVersion,
    saveAssetEdit: async (edit) => {
      const d = await actions.saveAssetEdit(edit);
      if (edit.mode === "overwrite" && typeof edit.textContent === "string") setText(edit.textContent);
      else if (d && (!edit.mediaType || edit.mode === "overwrite")) setCurrentId(d.item.id || currentId);
      return d;
    },
    assetMutated: (d, message) => {
      actions.assetMutated(d, message);
      const id = d?.item.id ?? "";
      if (id && id !== currentId) setCurrentId(id);
      else void reload();
    },
    extractVideoFrame: (dataUrl, seconds, setAsCover) => actions.extractVideoFrame(currentId, dataUrl, seconds, setAsCover).then(() => void reload()),
    extractSlideImages: () => actions.extractSlideImages().then(() => void reload()),
    extractDocumentImages: () => actions.extractDocumentImages().then(() => void reload()),
    notify: actions.notify,
    copyText: actions.copyText,
    openExternally: () => void actions.openExternally(item),
    exportOriginal: () => void actions.exportOriginal(currentId),
  };

  const dark = backdrop === "black" || (backdrop === "fullscreen-black" && (immersive || !!document.fullscreenElement));
  const src = displayAddress(item.original_url, item.thumb_url, asset.fileName, asset.mimeType);
  const preview = isImage && !plugin ? previewUnder(src, drawablePicture(item), decoded) : null;

  // A large original takes a while to arrive and decode: the gallery's thumbnail, already in the
  // page, is drawn beneath it at once, and leaves two frames after the original has arrived. The
  // original is decoded with the frame that first draws it (at the size it is drawn: a JPEG of
  // 24 megapixels is decoded at a quarter of its size for a window, where `decode()` would decode
  // it whole first), so the frame that drops the thumbnail cannot come before it.
  useEffect(() => {
    const image = img.current;
    if (!image || !src || !isImage) return;
    let live = true;
    let frame = 0;
    const done = () => live && setDecoded(src);
    const settle = () => {
      frame = requestAnimationFrame(() => (frame = requestAnimationFrame(done)));
    };
    // A picture that cannot be decoded shows as it is, without a thumbnail pretending otherwise.
    if (image.complete) settle();
    else {
      image.addEventListener("load", settle, { once: true });
      image.addEventListener("error", done, { once: true });
    }
    return () => {
      live = false;
      cancelAnimationFrame(frame);
      image.removeEventListener("load", settle);
      image.removeEventListener("error", done);
    };
  }, [src, isImage, plugin]);
  const percent = Math.round(scale * 100);
  const rating = item.rating;

  return (
    <div className={`asset-viewer${dark ? " asset-viewer--dark" : ""}${immersive ? " asset-viewer--immersive" : ""}`} data-testid="asset-viewer" data-kind={kind} role="dialog" aria-label={asset.title}>
      {!immersive && (
        <header className="viewer-bar">
          <strong className="viewer-title">{asset.title}</strong>
          <span className="viewer-stars" aria-label={t(`评分 ${rating}`, `Rating ${rating}`)}>
            {[1, 2, 3, 4, 5].map((n) => (
              <button key={n} type="button" aria-label={t(`${n} 星`, `${n} stars`)} onClick={() => rate(n)}>{n <= rating ? "★" : "☆"}</button>
            ))}
          </span>
          <button type="button" aria-pressed={item.is_favorite} onClick={toggleFavorite}>{item.is_favorite ? t("已星标", "Favourite") : t("星标", "Favourite")}</button>
          <span className="stage-spacer" />
          {/* A viewer plug-in's page replaces the picture, and with it the picture's own tools. */}
          {isImage && !plugin && (
            <>
              <button type="button" onClick={() => zoomTo(scale / 1.25)}>-</button>
              <button type="button" data-testid="zoom-label" onClick={() => (fit ? zoomTo(1) : setFit(true))}>{fit ? "Fit" : `${percent}%`}</button>
              <button type="button" onClick={() => zoomTo(scale * 1.25)}>+</button>
              <button type="button" onClick={() => { setFit(true); setPan({ x: 0, y: 0 }); }}>{t("适应窗口", "Fit to Window")}</button>
              <button type="button" onClick={() => setRotation((r) => (r + 90) % 360)}>{t("旋转", "Rotate")}</button>
              <button type="button" aria-pressed={mirror} onClick={() => setMirror(!mirror)}>{t("镜像", "Mirror")}</button>
              <button type="button" aria-pressed={mode === "eyedropper"} onClick={() => setMode(mode === "eyedropper" ? "view" : "eyedropper")}>{t("取色", "Pick Colour")}</button>
              <button type="button" aria-pressed={mode === "annotate"} onClick={() => setMode(mode === "annotate" ? "view" : "annotate")}>{t("框选标注", "Annotate")}</button>
              <button type="button" onClick={() => void detectQr()}>{t("识别二维码", "Read QR Code")}</button>
              <button type="button" onClick={() => setCrop(true)}>{t("裁剪", "Crop")}</button>
              <button type="button" onClick={() => void cutout()}>{t("Vision 抠图", "Cut Out")}</button>
              {pro && <button type="button" onClick={() => void derivePng()}>{t(`${fileExtension(asset.fileName).toUpperCase()} 转存高清 PNG`, `Save the ${fileExtension(asset.fileName).toUpperCase()} as a High-Res PNG`)}</button>}
              <button
                type="button"
                onClick={() => {
                  const next = wheelMode === "zoom" ? "flip" : "zoom";
                  setWheelMode(next);
                  localStorage.setItem(WHEEL_KEY, next);
                  flash(next === "zoom" ? t("滚轮：缩放画面", "Wheel: Zoom") : t("滚轮：切换上下图", "Wheel: Previous / Next"));
                }}
              >
                {wheelMode === "zoom" ? t("滚轮：缩放画面", "Wheel: Zoom") : t("滚轮：切换上下图", "Wheel: Previous / Next")}
              </button>
            </>
          )}
          <button
            type="button"
            onClick={() => {
              const next = BACKDROPS[(BACKDROPS.indexOf(backdrop) + 1) % BACKDROPS.length]!;
              setBackdrop(next);
              localStorage.setItem(BACKDROP_KEY, next);
              flash(tr(...BACKDROP_LABEL[next]));
            }}
          >
            {t(...BACKDROP_LABEL[backdrop])}
          </button>
          {isImage && (
            <>
              <button type="button" onClick={() => void actions.exportOriginal(currentId)}>{t("导出原图", "Export Original")}</button>
              <button type="button" onClick={() => void actions.openExternally(item)}>{t("系统打开", "Open with System")}</button>
            </>
          )}
          <button type="button" aria-label={t("关闭", "Close")} onClick={onClose}>×</button>
        </header>
      )}
      <div className="viewer-body">
        {plugin ? (
          <PluginPreviewSlot match={plugin} />
        ) : isImage ? (
          <div
            ref={root}
            className={`viewer-picture viewer-picture--${mode}`}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onContextMenu={onContextMenu}
            onWheel={onWheel}
            onDoubleClick={() => (fit ? zoomTo(1) : setFit(true))}
          >
            <div className="viewer-image-frame" style={{ transform: `translate(${pan.x}px, ${pan.y}px)` }}>
              <div className="viewer-image-box" style={{ width: width * scale || undefined, height: height * scale || undefined, transform: `rotate(${rotation}deg) scaleX(${mirror ? -1 : 1})` }}>
                {preview && <img className="viewer-preview" src={preview} alt="" aria-hidden="true" draggable={false} decoding="sync" data-testid="viewer-preview" />}
                {/* A new element for each address: an image given another address keeps drawing the
                    old picture until the new one is in, which would hide the thumbnail under it. */}
                <img
                  key={src}
                  ref={img}
                  src={src}
                  alt={asset.title}
                  draggable={false}
                  crossOrigin="anonymous"
                  decoding="sync"
                  data-testid="viewer-image"
                  className={scale >= 2.5 ? "pixelated" : ""}
                  onLoad={(e) => {
                    pixels.current = null;
                    setNatural({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight });
                  }}
                />
                {annotations.map((a, i) => (
                  <div key={a.id} className="annotation-box" style={{ left: `${a.x * 100}%`, top: `${a.y * 100}%`, width: `${a.w * 100}%`, height: `${a.h * 100}%` }}>
                    <span>{i + 1}</span>
                  </div>
                ))}
                {draft && (
                  <div
                    className="annotation-box annotation-box--draft"
                    style={{ left: `${Math.min(draft.x, draft.x + draft.w) * 100}%`, top: `${Math.min(draft.y, draft.y + draft.h) * 100}%`, width: `${Math.abs(draft.w) * 100}%`, height: `${Math.abs(draft.h) * 100}%` }}
                  />
                )}
              </div>
            </div>
            {scale >= 2.5 && <div className="viewer-pixel-label">{t("像素级检视", "Pixel View")} · {percent}% (Pixelated)</div>}
            {draft?.open && (
              <form
                className="annotation-form"
                onSubmit={(e) => {
                  e.preventDefault();
                  const now = Date.now();
                  saveAnnotations([...annotations, { id: annotationId(now), x: round4(draft.x), y: round4(draft.y), w: round4(draft.w), h: round4(draft.h), text: draft.text.trim(), created_at: now, status: "open" }]);
                  setDraft(null);
                }}
              >
                <strong>{t("区域", "Region")} #{annotations.length + 1} · {Math.round(draft.w * 100)}%×{Math.round(draft.h * 100)}%</strong>
                <input autoFocus placeholder={t("输入修改要求（如：去掉背景杂物）…", "Describe the change (e.g. remove the clutter behind)…")} value={draft.text} onChange={(e) => setDraft({ ...draft, text: e.target.value })} />
                <button type="button" onClick={() => setDraft(null)}>{t("取消", "Cancel")}</button>
                <button type="submit" className="primary">{t("保存标注", "Save Annotations")}</button>
              </form>
            )}
            {pick && mode === "eyedropper" && (
              <div className="viewer-chip" data-testid="eyedropper-chip">
                <span className="swatch" style={{ background: pick.hex }} /> {pick.hex} · ({pick.x}, {pick.y})
                {pick.fixed && (
                  <>
                    <button type="button" onClick={() => copyText(pick.hex, t("已复制", "Copied"))}>{t("复制", "Copy")}</button>
                    {actions.searchColour && <button type="button" onClick={() => { actions.searchColour!(pick.hex); onClose(); }}>{t("搜相近色调", "Find Similar Colours")}</button>}
                  </>
                )}
              </div>
            )}
            {qr !== null && (
              <div className="viewer-chip">
                {qr}
                <button type="button" onClick={() => copyText(qr, t("已复制二维码内容", "Copied the QR code's content"))}>{t("复制", "Copy")}</button>
              </div>
            )}
            {notice && <div className="viewer-notice" role="status">{notice}</div>}
          </div>
        ) : (
          <MediaStage asset={asset} text={text} handlers={handlers} branding={actions.branding ?? null} />
        )}
        {isImage && mode === "annotate" && (
          <AnnotationPanel
            annotations={annotations}
            onChange={saveAnnotations}
            onSendToAgent={() => void sendToAgent(currentId, annotations)}
            onRemix={actions.sendAnnotationsToRemix && detail ? () => { actions.sendAnnotationsToRemix!(detail); onClose(); } : undefined}
            onOpenAsset={setCurrentId}
          />
        )}
      </div>
      {lineage.length > 1 && !immersive && (
        <footer className="version-strip" data-testid="version-strip">
          <span>{t("版本切换 (V):", "Versions (V):")}</span>
          {lineage.map((n, i) => (
            <button key={n.id} type="button" aria-current={n.id === currentId} onClick={() => setCurrentId(n.id)}>
              {drawablePicture(n) ? <img alt="" src={drawablePicture(n)} /> : <span className="version-strip__face" aria-hidden="true" />}
              V{i + 1}
              {n.is_cover === true && " ★"}
            </button>
          ))}
          {lineage.find((n) => n.id === currentId)?.is_cover !== true && (
            <button
              type="button"
              onClick={() =>
                actions.api.setLineageCover(currentId).then(
                  () => { actions.notify(t("已设为定稿版本", "Final Version")); void reload(); },
                  (f: unknown) => actions.notify(describeError(f)),
                )
              }
            >
              {t("设为定稿版本", "Set as Final Version")}
            </button>
          )}
          {actions.openLineageCompare && compareWith && (
            <button
              type="button"
              onClick={() => {
                actions.openLineageCompare!(lineage, compareWith, currentId);
                onClose();
              }}
            >
              {isImage ? t("卷帘对比", "Swipe Compare") : t("版本对比", "Compare Versions")}
            </button>
          )}
        </footer>
      )}
      {crop && (
        <ImageCropModal
          item={item}
          title={asset.title}
          onClose={() => setCrop(false)}
          onApply={async (request) => {
            const d = await actions.api.quickEditImage(request);
            const out = d.item;
            const what = request.crop_x !== null ? t("裁剪与修图", "Crop and retouch") : t("快捷修图", "Quick retouch");
            const size = `${out.width || "?"}×${out.height || "?"}`;
            const same = out.id === currentId;
            actions.assetMutated(
              d,
              request.mode === "overwrite" && same ? t(`已完成${what}并覆写原图（${size}，Ctrl+Z 可撤回）`, `${what} done, original overwritten (${size}, Ctrl+Z to undo)`) : t(`已生成${what}新版本 V+1（${size}）`, `${what} saved as new version V+1 (${size})`),
            );
            if (out.id) setCurrentId(out.id);
            if (same) void reload();
            return d;
          }}
        />
      )}
      <JobSlot jobs={jobs} />
    </div>
  );
}
