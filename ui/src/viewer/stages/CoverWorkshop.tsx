import { useEffect, useRef, useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import { describeError } from "../../errors/structuredError.ts";
import { coverSource, isDarkFrame } from "../mediaLogic.ts";
import { downloadBlob, timeLabel, type StageAsset } from "../stageModel.ts";
import type { StageHandlers } from "../stageTypes.ts";
import { useLocalise } from "../../i18n/language.ts";

type Aspect = "16:9" | "3:4" | "9:16";
type Style = "editorial" | "viral" | "porcelain";
const SIZES: Record<Aspect, [number, number, string, string]> = {
  "16:9": [1920, 1080, "B站 / YouTube 16:9", "Bilibili / YouTube 16:9"],
  "3:4": [1200, 1600, "小红书 3:4", "Rednote 3:4"],
  "9:16": [1080, 1920, "抖音 / 视频号 9:16", "Douyin / Channels 9:16"],
};
const STYLES: Array<[Style, string, string]> = [
  ["editorial", "杂志衬线", "Editorial Serif"],
  ["viral", "高对比爆款", "High Contrast"],
  ["porcelain", "极简留白框", "Minimal Frame"],
];

function lines(ctx: CanvasRenderingContext2D, text: string, width: number, max: number): string[] {
  const out: string[] = [];
  let line = "";
  for (const ch of text) {
    if (ctx.measureText(line + ch).width > width && line) {
      out.push(line);
      line = ch;
      if (out.length === max) return out;
    } else line += ch;
  }
  if (line && out.length < max) out.push(line);
  return out;
}

interface Recipe {
  aspect: Aspect;
  style: Style;
  headline: string;
  subtitle: string;
  accent: string;
  safeZone: boolean;
}

/** Draws one cover; the safe-zone marks appear only in the preview. */
export function drawCover(canvas: HTMLCanvasElement, picture: CanvasImageSource | null, r: Recipe, scale: number, preview: boolean): void {
  const [w0, h0] = SIZES[r.aspect];
  const w = Math.round(w0 * scale);
  const h = Math.round(h0 * scale);
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const pw = picture ? ((picture as HTMLVideoElement).videoWidth || (picture as HTMLImageElement).naturalWidth || w) : w;
  const ph = picture ? ((picture as HTMLVideoElement).videoHeight || (picture as HTMLImageElement).naturalHeight || h) : h;
  const fs = (n: number) => Math.round(n * scale);
  if (r.style === "porcelain") {
    ctx.fillStyle = "#f6f3ee";
    ctx.fillRect(0, 0, w, h);
    const m = w * 0.055;
    const boxW = w - 2 * m;
    const boxH = h * 0.72 - m;
    ctx.save();
    ctx.beginPath();
    ctx.roundRect(m, m, boxW, boxH, fs(24));
    ctx.clip();
    if (picture) {
      const s = Math.max(boxW / pw, boxH / ph);
      ctx.drawImage(picture, m + (boxW - pw * s) / 2, m + (boxH - ph * s) / 2, pw * s, ph * s);
    }
    ctx.restore();
    ctx.fillStyle = "#1f2329";
    ctx.font = `600 ${fs(72)}px serif`;
    lines(ctx, r.headline, boxW, 2).forEach((line, i) => ctx.fillText(line, m, h * 0.72 + fs(90) + i * fs(86)));
    ctx.fillStyle = r.accent;
    ctx.fillRect(m, h - fs(120), fs(80), fs(8));
    ctx.fillStyle = "#64748b";
    ctx.font = `${fs(34)}px sans-serif`;
    ctx.fillText(r.subtitle.slice(0, 48), m, h - fs(70));
  } else {
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, w, h);
    if (picture) {
      const s = Math.max(w / pw, h / ph);
      ctx.drawImage(picture, (w - pw * s) / 2, (h - ph * s) / 2, pw * s, ph * s);
    }
    if (r.style === "editorial") {
      const g = ctx.createLinearGradient(0, h * 0.4, 0, h);
      g.addColorStop(0, "rgba(0,0,0,0)");
      g.addColorStop(1, "rgba(0,0,0,0.85)");
      ctx.fillStyle = g;
      ctx.fillRect(0, h * 0.4, w, h * 0.6);
      ctx.fillStyle = "#fff";
      ctx.font = `700 ${fs(96)}px serif`;
      const ls = lines(ctx, r.headline, w - fs(160), 3);
      ls.forEach((line, i) => ctx.fillText(line, fs(80), h - fs(220) - (ls.length - 1 - i) * fs(110)));
      ctx.fillStyle = r.accent;
      ctx.fillRect(fs(80), h - fs(170), fs(120), fs(10));
      ctx.fillStyle = "#e5e7eb";
      ctx.font = `${fs(40)}px sans-serif`;
      ctx.fillText(r.subtitle.slice(0, 42), fs(80), h - fs(100));
    } else {
      const g = ctx.createLinearGradient(0, 0, 0, h / 2);
      g.addColorStop(0, "rgba(0,0,0,0.8)");
      g.addColorStop(1, "rgba(0,0,0,0)");
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, w, h / 2);
      ctx.font = `700 ${fs(40)}px sans-serif`;
      const sub = r.subtitle.slice(0, 26);
      ctx.fillStyle = r.accent;
      ctx.beginPath();
      ctx.roundRect(fs(70), fs(80), ctx.measureText(sub).width + fs(48), fs(64), fs(32));
      ctx.fill();
      ctx.fillStyle = "#fff";
      ctx.fillText(sub, fs(94), fs(126));
      ctx.font = `900 ${fs(104)}px sans-serif`;
      lines(ctx, r.headline, w - fs(180), 3).forEach((line, i) => {
        const y = fs(200) + i * fs(140);
        ctx.fillStyle = "rgba(0,0,0,0.78)";
        ctx.fillRect(fs(60), y, ctx.measureText(line).width + fs(40), fs(124));
        ctx.fillStyle = "#fff";
        ctx.fillText(line, fs(80), y + fs(100));
      });
    }
  }
  if (preview && r.safeZone) {
    ctx.fillStyle = "rgba(255,80,80,0.25)";
    if (r.aspect === "9:16") {
      ctx.fillRect(w * 0.83, h * 0.36, w * 0.17, h * 0.42);
      ctx.fillRect(0, h * 0.82, w, h * 0.18);
    } else if (r.aspect === "3:4") ctx.fillRect(0, h * 0.87, w, h * 0.13);
    else ctx.fillRect(w * 0.76, h * 0.88, w * 0.24, h * 0.12);
  }
}

export function CoverWorkshop({
  asset,
  handlers,
  video,
  poster,
  time,
  onClose,
}: {
  asset: StageAsset;
  handlers: StageHandlers;
  video: HTMLVideoElement | null;
  poster: string | null;
  time: number;
  onClose(): void;
}) {
  const t = useLocalise();
  const tags = Array.isArray(asset.item.tags) ? (asset.item.tags as string[]) : [];
  const [aspect, setAspect] = useState<Aspect>("3:4");
  const [style, setStyle] = useState<Style>("editorial");
  const [headline, setHeadline] = useState(asset.title);
  const [subtitle, setSubtitle] = useState(tags.length ? tags.slice(0, 2).join(" · ") : String(asset.item.provider ?? ""));
  const [safeZone, setSafeZone] = useState(true);
  const [locked, setLocked] = useState(false);
  const [picture, setPicture] = useState<CanvasImageSource | null | undefined>(undefined);
  const canvas = useRef<HTMLCanvasElement>(null);
  const notify = (message: string) => handlers.notify?.(message);
  const accent = "#5ac8cc";

  useEffect(() => {
    let dark = true;
    const hasFrame = video !== null && video.readyState >= 2;
    if (hasFrame) {
      try {
        const probe = document.createElement("canvas");
        probe.width = 64;
        probe.height = 36;
        const ctx = probe.getContext("2d");
        ctx?.drawImage(video, 0, 0, 64, 36);
        const data = ctx?.getImageData(0, 0, 64, 36).data;
        dark = data ? isDarkFrame(data, 64, 36) : true;
      } catch {
        dark = true;
      }
    }
    const choice = coverSource(time, dark, poster !== null, hasFrame);
    if (choice === "frame") setPicture(video);
    else if (choice === "poster" && poster) {
      const img = new Image();
      img.crossOrigin = "anonymous";
      img.onload = () => setPicture(img);
      img.onerror = () => setPicture(null);
      img.src = poster;
    } else setPicture(null);
  }, [video, poster, time]);

  const recipe: Recipe = { aspect, style, headline, subtitle, accent, safeZone };
  useEffect(() => {
    if (canvas.current && picture !== undefined) drawCover(canvas.current, picture, recipe, 0.5, true);
  });

  const render = () => {
    const out = document.createElement("canvas");
    drawCover(out, picture ?? null, recipe, 1, false);
    return out;
  };
  const saveAsCover = async () => {
    const out = render();
    if (handlers.extractVideoFrame) {
      try {
        await handlers.extractVideoFrame(out.toDataURL("image/png"), Math.round(time * 100) / 100, true);
        notify(t(`已生成 ${aspect} 爆款封面并设为定稿封面`, `Made a ${aspect} cover and set it as the final cover`));
      } catch (failure) {
        notify(describeError(failure));
      }
    } else {
      out.toBlob((blob) => blob && downloadBlob(blob, `${asset.title}-cover-${aspect.replace(":", "x")}.png`));
      notify(t("已下载高清爆款封面 PNG", "Downloaded the cover PNG"));
    }
  };
  const toggleLock = async () => {
    const next = !locked;
    try {
      await bridgeApi.updateStageOverlay({
        assetId: asset.id,
        overlay: {
          locked_by_user: next,
          updated_at: Date.now(),
          summary: t(`视频封面版式锁定 (${aspect} · ${style})：主标题「${headline}」`, `Cover layout locked (${aspect} · ${style}): headline “${headline}”`),
          cover_recipe: { aspect, style, headline, subtitle, frameTime: time },
        },
      });
      setLocked(next);
      notify(next ? t("已锁定人工封面版式（AI 返工时只读不覆写）", "Cover layout locked (AI rework reads it, never overwrites it)") : t("已解除封面版式锁定", "Cover layout unlocked"));
    } catch (failure) {
      notify(t(`保存封面版式锁失败：${describeError(failure)}`, `Saving the cover lock failed: ${describeError(failure)}`));
    }
  };

  return (
    <div className="cover-workshop" role="dialog" aria-label={t("视频静帧 · 爆款社媒封面工坊", "Video Still · Social Cover Workshop")}>
      <header className="stage-header">
        <strong>{t("视频静帧 · 爆款社媒封面工坊", "Video Still · Social Cover Workshop")}</strong>
        <span className="stage-hint">{t("帧位", "Frame at")} {timeLabel(time)}</span>
        <span className="stage-spacer" />
        <button type="button" onClick={onClose}>{t("关闭", "Close")}</button>
      </header>
      {picture === null && <div className="stage-loading">{t("请先播放至目标帧后再制作封面", "Play to the frame you want before making the cover")}</div>}
      <div className="cover-workshop__body">
        <canvas ref={canvas} className="cover-workshop__canvas" />
        <div className="cover-workshop__form">
          <div className="stage-menu__row">
            {(Object.keys(SIZES) as Aspect[]).map((key) => (
              <button key={key} type="button" aria-pressed={aspect === key} onClick={() => setAspect(key)}>
                {t(SIZES[key][2], SIZES[key][3])}
              </button>
            ))}
          </div>
          <div className="stage-menu__row">
            {STYLES.map(([key, label, english]) => (
              <button key={key} type="button" aria-pressed={style === key} onClick={() => setStyle(key)}>
                {t(label, english)}
              </button>
            ))}
          </div>
          <label>{t("主标题", "Headline")}<input value={headline} onChange={(e) => setHeadline(e.target.value)} /></label>
          <label>{t("副标题", "Subtitle")}<input value={subtitle} onChange={(e) => setSubtitle(e.target.value)} /></label>
          <label title={t("仅预览避让图标与标题栏，导出自动隐藏", "Safe-area guides show in the preview only and are left out of the export")}>
            <input type="checkbox" checked={safeZone} onChange={(e) => setSafeZone(e.target.checked)} /> {t("平台 UI 安全区参考线", "Platform UI safe-area guides")}
          </label>
          <button type="button" className="primary" onClick={() => void saveAsCover()}>{t("存为定稿封面", "Save as Final Cover")}</button>
          <button
            type="button"
            onClick={() => {
              render().toBlob((blob) => blob && downloadBlob(blob, `${asset.title}-cover-${aspect.replace(":", "x")}.png`));
              notify(t(`已下载 ${aspect} 封面 PNG`, `Downloaded the ${aspect} cover PNG`));
            }}
          >
            {t("下载高清 PNG", "Download PNG")}
          </button>
          <button type="button" onClick={() => void toggleLock()}>
            {locked ? t("已锁定人工封面版式（AI 免覆写）", "Cover Layout Locked (AI keeps it)") : t("锁定人工封面版式（AI 返工免覆写）", "Lock the Cover Layout (AI rework keeps it)")}
          </button>
        </div>
      </div>
    </div>
  );
}
