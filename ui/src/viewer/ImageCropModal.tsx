import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { AssetDetail, AssetListItem } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { displayAddress, isProSourceFormat } from "../media/assetDisplay.ts";
import {
  canOverwrite,
  changed,
  dragRect,
  effectiveFormat,
  outputSize,
  overwriteTooltip,
  presetRatio,
  PRESETS,
  quickEditRequest,
  ratioRect,
  rotatedSize,
  WHOLE,
  type CropState,
  type Handle,
  type OutputFormat,
  type Rect,
} from "./cropMath.ts";
import { useLocalise } from "../i18n/language.ts";

const HANDLES: Handle[] = ["n", "s", "w", "e", "nw", "ne", "sw", "se"];

/** The crop, rotate and format dialog in front of the native image quick edit. */
export function ImageCropModal({
  item,
  title,
  onClose,
  onApply,
}: {
  item: AssetListItem;
  title: string;
  onClose(): void;
  /** Sends the request; resolves with the returned asset. */
  onApply(request: ReturnType<typeof quickEditRequest>): Promise<AssetDetail>;
}) {
  const t = useLocalise();
  const fileName = item.file_name ?? "";
  const pro = isProSourceFormat(fileName, item.mime_type);
  const [natural, setNatural] = useState<{ w: number; h: number } | null>(null);
  const [failed, setFailed] = useState(false);
  const [preset, setPreset] = useState("free");
  const [s, setS] = useState<CropState>({ rect: WHOLE, rotate: 0, flipH: false, flipV: false, format: "original", quality: 90, strip: false });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const img = useRef<HTMLImageElement | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const drag = useRef<{ handle: Handle; x: number; y: number; start: Rect; box: DOMRect } | null>(null);

  const src = pro ? displayAddress(item.original_url, item.thumb_url, fileName, item.mime_type) : item.original_url;
  const width = item.width && item.width > 0 ? item.width : (natural?.w ?? 1024);
  const height = item.height && item.height > 0 ? item.height : (natural?.h ?? 1024);
  const size = rotatedSize(width, height, s.rotate);

  useEffect(() => {
    const image = new Image();
    image.onload = () => {
      img.current = image;
      setNatural({ w: image.naturalWidth, h: image.naturalHeight });
    };
    image.onerror = () => setFailed(true);
    image.src = src;
  }, [src]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy) {
        event.stopPropagation();
        onClose();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [busy, onClose]);

  // Draws the image rotated and mirrored, fitted into the free area.
  useEffect(() => {
    const c = canvas.current;
    const image = img.current;
    if (!c || !image || !natural) return;
    const area = c.closest(".crop-stage") ?? c.parentElement;
    const areaW = Math.max(180, (area?.clientWidth ?? 900) - 48);
    const areaH = Math.max(160, (area?.clientHeight ?? 600) - 44);
    const scale = Math.min(areaW / size.w, areaH / size.h);
    const dpr = Math.min(2, window.devicePixelRatio || 1);
    const cssW = Math.round(size.w * scale);
    const cssH = Math.round(size.h * scale);
    c.style.width = `${cssW}px`;
    c.style.height = `${cssH}px`;
    c.width = cssW * dpr;
    c.height = cssH * dpr;
    const ctx = c.getContext("2d");
    if (!ctx) return;
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.translate(cssW / 2, cssH / 2);
    ctx.scale(s.flipH ? -1 : 1, s.flipV ? -1 : 1);
    ctx.rotate((s.rotate * Math.PI) / 180);
    const [dw, dh] = [width * scale, height * scale];
    ctx.drawImage(image, -dw / 2, -dh / 2, dw, dh);
  }, [natural, s.rotate, s.flipH, s.flipV, size.w, size.h, width, height]);

  const choosePreset = (id: string) => {
    setPreset(id);
    const r = presetRatio(id, size);
    if (r !== null) setS({ ...s, rect: ratioRect(r, size) });
  };
  const rotate = (delta: number) => {
    const next = (s.rotate + delta) % 360;
    const nextSize = rotatedSize(width, height, next);
    const r = presetRatio(preset, nextSize);
    setS({ ...s, rotate: next, rect: r === null ? WHOLE : ratioRect(r, nextSize) });
  };
  const onPointerDown = (handle: Handle) => (event: ReactPointerEvent) => {
    event.stopPropagation();
    const box = (event.currentTarget.closest(".crop-stage__frame") as HTMLElement).getBoundingClientRect();
    drag.current = { handle, x: event.clientX, y: event.clientY, start: s.rect, box };
    (event.target as Element).setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent) => {
    const d = drag.current;
    if (!d || d.box.width === 0) return;
    const rect = dragRect(d.start, d.handle, (event.clientX - d.x) / d.box.width, (event.clientY - d.y) / d.box.height, size, presetRatio(preset, size));
    setS((prev) => ({ ...prev, rect }));
  };

  const out = outputSize(s.rect, size);
  const eff = effectiveFormat(s.format, pro, fileName);
  const apply = async (mode: "overwrite" | "new_version") => {
    setBusy(true);
    setError(null);
    try {
      await onApply(quickEditRequest(item.id, mode, s));
      onClose();
    } catch (failure) {
      setError(t(`图像处理失败：${describeError(failure)}`, `Image processing failed: ${describeError(failure)}`));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="crop-modal" role="dialog" aria-label={t("可视化裁剪工坊", "Crop Workshop")} onContextMenu={(e) => e.preventDefault()}>
      <header className="stage-header">
        <strong>{t("可视化裁剪工坊", "Crop Workshop")} · {title}</strong>
        <span className="stage-hint" data-testid="crop-summary">
          原图 {size.w}×{size.h} px → 输出 {out.w}×{out.h} px{s.rotate ? t(` · 旋转 ${s.rotate}°`, ` · rotated ${s.rotate}°`) : ""}
          {s.flipH ? t(" · 水平镜像", " · mirrored") : ""}
          {s.flipV ? t(" · 垂直翻转", " · flipped") : ""}
        </span>
        <span className="stage-spacer" />
        <button type="button" disabled={busy} onClick={onClose}>{t("关闭", "Close")}</button>
      </header>
      <div className="crop-body">
        <div className="crop-stage" onPointerMove={onPointerMove} onPointerUp={() => (drag.current = null)}>
          {failed ? (
            <div className="stage-error">{t("无法加载图像预览，请确认文件完整或稍后重试", "The preview cannot be loaded: check the file, or try again later")}</div>
          ) : !natural ? (
            <div className="stage-loading">{t("正在载入原图画布…", "Loading the original…")}</div>
          ) : (
            <div className="crop-stage__frame">
              <canvas ref={canvas} />
              <div
                className="crop-rect"
                data-testid="crop-rect"
                style={{ left: `${s.rect.x * 100}%`, top: `${s.rect.y * 100}%`, width: `${s.rect.w * 100}%`, height: `${s.rect.h * 100}%` }}
                onPointerDown={onPointerDown("move")}
              >
                {HANDLES.map((h) => (
                  <span key={h} className={`crop-handle crop-handle--${h}`} onPointerDown={onPointerDown(h)} />
                ))}
              </div>
            </div>
          )}
        </div>
        <aside className="crop-side">
          <div className="crop-presets" role="group" aria-label={t("比例", "Ratio")}>
            {PRESETS.map((p) => (
              <button key={p.id} type="button" aria-pressed={preset === p.id} onClick={() => choosePreset(p.id)}>{p.label}</button>
            ))}
          </div>
          <div className="stage-menu__row">
            <button type="button" onClick={() => rotate(270)}>↺ -90°</button>
            <button type="button" onClick={() => rotate(90)}>↻ +90°</button>
            <button type="button" aria-pressed={s.flipH} onClick={() => setS({ ...s, flipH: !s.flipH })}>{t("水平镜像", "Mirror")}</button>
            <button type="button" aria-pressed={s.flipV} onClick={() => setS({ ...s, flipV: !s.flipV })}>{t("垂直翻转", "Flip Vertical")}</button>
          </div>
          <div className="crop-formats" role="group" aria-label={t("输出格式", "Output format")}>
            {(["original", "png", "webp", "jpg"] as OutputFormat[]).map((f) => (
              <button key={f} type="button" aria-pressed={s.format === f} onClick={() => setS({ ...s, format: f })}>
                {f === "original" ? (pro ? t("自动 PNG", "Auto PNG") : t("原格式", "Original")) : f.toUpperCase()}
              </button>
            ))}
          </div>
          {eff !== "png" && (
            <label>
              {t("质量", "Quality")} {s.quality}
              <input type="range" min={50} max={98} value={s.quality} onChange={(e) => setS({ ...s, quality: Number(e.target.value) })} />
            </label>
          )}
          <label>
            <input type="checkbox" checked={s.strip} onChange={(e) => setS({ ...s, strip: e.target.checked })} /> {t("清理隐私元数据", "Remove private metadata")}
          </label>
          <button
            type="button"
            onClick={() => {
              setPreset("free");
              setS({ ...s, rect: WHOLE, rotate: 0, flipH: false, flipV: false });
            }}
          >
            {t("重置选区", "Reset Selection")}
          </button>
          {error && <div className="stage-error" role="alert">{error}</div>}
          <button type="button" disabled={busy || !canOverwrite(s, pro, fileName)} title={overwriteTooltip(s, pro, fileName)} onClick={() => void apply("overwrite")}>
            {t("覆写原图 (可 Ctrl+Z)", "Overwrite (Ctrl+Z undoes)")}
          </button>
          <button type="button" className="primary" disabled={busy || !changed(s, pro, fileName)} onClick={() => void apply("new_version")}>
            {t("存为新版本 V+1", "Save as New Version V+1")}
          </button>
        </aside>
      </div>
    </div>
  );
}
