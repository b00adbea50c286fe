import type { WorkspaceInsightsReport } from "../bridge/records.ts";
import { providerLabel } from "../media/assetDisplay.ts";
import { figures, formatBytes, formatDuration, KIND_TOTAL, kindLabel } from "./insights.ts";

export const RECAP_W = 1080;
export const RECAP_H = 1440;
const MARK = "/brev-mark.png";

function loadMark(): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = MARK;
  });
}

/** Draws the recap image and gives its PNG bytes as base64; null where the page cannot draw. */
export async function drawRecap(report: WorkspaceInsightsReport, hoursPerAsset: number, hourlyRate: number, now = new Date()): Promise<string | null> {
  const canvas = document.createElement("canvas");
  canvas.width = RECAP_W;
  canvas.height = RECAP_H;
  const g = canvas.getContext("2d");
  if (!g) return null;
  const f = figures(report, hoursPerAsset, hourlyRate);
  const font = (size: number, weight = 400) => `${weight} ${size}px "PingFang SC", "Noto Sans CJK SC", sans-serif`;

  g.fillStyle = "#0d1417";
  g.fillRect(0, 0, RECAP_W, RECAP_H);
  g.strokeStyle = "rgba(94, 179, 184, 0.45)";
  g.lineWidth = 2;
  g.strokeRect(32, 32, RECAP_W - 64, RECAP_H - 64);
  g.fillStyle = "#2ea3a8";
  g.fillRect(72, 72, 120, 6);

  const mark = await loadMark();
  if (mark) g.drawImage(mark, 72, 104, 40, 40);
  g.fillStyle = "#e8f1f2";
  g.font = font(26, 700);
  g.fillText("VEX 3.0 · AI ASSET RECAP", mark ? 124 : 72, 134);
  g.font = font(22);
  g.fillStyle = "#8aa3a6";
  g.textAlign = "right";
  g.fillText(now.toLocaleDateString(), RECAP_W - 72, 134);
  g.textAlign = "left";

  g.fillStyle = "#8aa3a6";
  g.font = font(26);
  g.fillText("年度 / 阶段创作者画像", 72, 236);
  g.fillStyle = "#ffffff";
  g.font = font(72, 700);
  g.fillText(f.persona, 72, 326);
  g.fillStyle = "#b7c9cb";
  g.font = font(26);
  g.fillText(`共沉淀 ${f.total} 件跨模态 AI 作品 · 激活 ${f.activeKinds}/${KIND_TOTAL} 类创作形态`, 72, 380);

  const cards: [string, string, string][] = [
    ["全库沉淀作品", `${f.total} 件`, `近 7 日新增 +${report.recent_7d_count}`],
    ["已定稿作品 / 率", `${f.covers} 件`, `定稿率 ${f.finalPercent}%`],
    ["估算节省工时", `${f.hoursSaved} h`, `约折合 ¥${f.value}`],
    ["跨模态资产规模", formatBytes(report.total_bytes), `${report.total_words} 字 · ${formatDuration(report.total_duration_ms)}`],
  ];
  cards.forEach(([title, value, note], i) => {
    const x = 72 + (i % 2) * 476;
    const y = 430 + Math.floor(i / 2) * 200;
    g.fillStyle = "rgba(255, 255, 255, 0.05)";
    g.fillRect(x, y, 460, 180);
    g.fillStyle = "#8aa3a6";
    g.font = font(24);
    g.fillText(title, x + 28, y + 48);
    g.fillStyle = "#ffffff";
    g.font = font(52, 700);
    g.fillText(value, x + 28, y + 114);
    g.fillStyle = "#5eb3b8";
    g.font = font(22);
    g.fillText(note, x + 28, y + 156);
  });

  g.fillStyle = "#e8f1f2";
  g.font = font(30, 700);
  g.fillText("核心主力 AI 创作平台 TOP 3", 72, 880);
  report.by_provider
    .slice(0, 3)
    .forEach((p, i) => {
      const y = 934 + i * 56;
      g.fillStyle = "#dfa944";
      g.font = font(28, 700);
      g.fillText(`0${i + 1}`, 72, y);
      g.fillStyle = "#ffffff";
      g.fillText(providerLabel(p.provider), 132, y);
      g.fillStyle = "#b7c9cb";
      g.font = font(22);
      g.fillText(
        `${p.count} 件 (${Math.round(p.share_ratio * 100)}%)  ·  定稿率 ${Math.round(p.finalization_rate * 100)}%`,
        420,
        y,
      );
    });

  g.fillStyle = "#e8f1f2";
  g.font = font(30, 700);
  g.fillText("全模态资产分布", 72, 1150);
  const kinds = report.by_media_type.filter((k) => k.count > 0).slice(0, 6);
  const largest = Math.max(1, ...kinds.map((k) => k.count));
  kinds.forEach((k, i) => {
    const y = 1184 + i * 30;
    g.fillStyle = "#b7c9cb";
    g.font = font(20);
    g.fillText(kindLabel(k.media_type), 72, y + 16);
    g.fillStyle = "#2ea3a8";
    g.fillRect(220, y + 2, Math.max(24, (k.count / largest) * 640), 16);
    g.fillStyle = "#ffffff";
    g.fillText(`${k.count} 件`, 900, y + 16);
  });

  g.fillStyle = "#6d8588";
  g.font = font(20);
  g.fillText("Archived with 翠隼 · Brevonix", 72, RECAP_H - 64);
  g.textAlign = "right";
  g.fillText("brevonix.app", RECAP_W - 72, RECAP_H - 64);

  const url = canvas.toDataURL("image/png");
  const comma = url.indexOf(",");
  return comma > 0 && url.startsWith("data:image/png") ? url.slice(comma + 1) : null;
}
