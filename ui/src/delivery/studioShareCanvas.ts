import { contactSheetLayout, type CardAspect, type ImageTheme, type SheetItem } from "./studioShareLogic.ts";

/** What a card or tile shows of one asset. */
export interface CardAsset {
  kind: string;
  title: string;
  prompt: string;
  provider: string;
  facts: string;
  versions: number;
  palette: string[];
  picture: string | null;
  fallbackPicture: string | null;
  slideTitle: string | null;
  lines: string[];
  durationLabel: string | null;
}

export interface Look {
  theme: ImageTheme;
  accent: string;
  signature: string;
  badgeHidden: boolean;
  logo: string;
}

const COLOURS = {
  darkroom: { bg: "#111317", frame: "#2a2e36", text: "#f1efe9", muted: "#9aa0a8", plate: "#1c1f25" },
  paper: { bg: "#f6f1e7", frame: "#d9cfbd", text: "#1f1d1a", muted: "#6f6a61", plate: "#ebe3d4" },
} as const;
const FONT = '"Noto Sans CJK SC", "Noto Sans", sans-serif';
const PRODUCT_ADDRESS = "brevonix.app";

/** Loads a picture for the canvas: the address, else the fallback, else nothing. */
export async function loadPicture(src: string | null, fallback: string | null): Promise<HTMLImageElement | null> {
  for (const address of [src, fallback]) {
    if (!address) continue;
    const image = await new Promise<HTMLImageElement | null>((resolve) => {
      const img = new Image();
      img.crossOrigin = "anonymous";
      img.onload = () => resolve(img);
      img.onerror = () => resolve(null);
      img.src = address;
    });
    if (image) return image;
  }
  return null;
}

function wrap(ctx: CanvasRenderingContext2D, text: string, maxWidth: number, maxLines: number): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split(/\n/)) {
    let line = "";
    for (const ch of [...paragraph]) {
      if (ctx.measureText(line + ch).width > maxWidth && line !== "") {
        lines.push(line);
        line = ch;
        if (lines.length === maxLines) return lines;
      } else {
        line += ch;
      }
    }
    lines.push(line);
    if (lines.length === maxLines) return lines;
  }
  return lines;
}

function fitted(ctx: CanvasRenderingContext2D, img: HTMLImageElement, x: number, y: number, w: number, h: number) {
  const scale = Math.min(w / img.naturalWidth, h / img.naturalHeight);
  const dw = img.naturalWidth * scale;
  const dh = img.naturalHeight * scale;
  ctx.drawImage(img, x + (w - dw) / 2, y + (h - dh) / 2, dw, dh);
}

/** The kind's own drawing where there is no picture to show. */
function drawKindPreview(ctx: CanvasRenderingContext2D, a: CardAsset, x: number, y: number, w: number, h: number, look: Look, img: HTMLImageElement | null) {
  const c = COLOURS[look.theme];
  ctx.fillStyle = c.plate;
  ctx.fillRect(x, y, w, h);
  if (img && (a.kind === "image" || a.kind === "video" || a.kind === "svg")) {
    if (a.kind === "svg") {
      ctx.fillStyle = "#f7f7f5";
      ctx.fillRect(x, y, w, h);
    }
    fitted(ctx, img, x, y, w, h);
  }
  ctx.fillStyle = c.muted;
  ctx.font = `600 ${Math.max(14, Math.round(h / 18))}px ${FONT}`;
  const pad = Math.round(w / 16);
  if (a.kind === "video") {
    ctx.fillStyle = "rgba(0,0,0,0.55)";
    ctx.fillRect(x, y, w, h / 12);
    ctx.fillRect(x, y + h - h / 12, w, h / 12);
    ctx.beginPath();
    ctx.arc(x + w / 2, y + h / 2, Math.min(w, h) / 9, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = "#fff";
    ctx.beginPath();
    const r = Math.min(w, h) / 18;
    ctx.moveTo(x + w / 2 - r / 2, y + h / 2 - r);
    ctx.lineTo(x + w / 2 + r, y + h / 2);
    ctx.lineTo(x + w / 2 - r / 2, y + h / 2 + r);
    ctx.fill();
    if (a.durationLabel) ctx.fillText(a.durationLabel, x + w - pad - ctx.measureText(a.durationLabel).width, y + h - h / 40);
  } else if (a.kind === "presentation") {
    ctx.fillText(`SLIDE 01 / ${String(Math.max(1, a.versions)).padStart(2, "0")}  ·  PRESENTATION`, x + pad, y + pad + 10);
    ctx.fillStyle = c.text;
    ctx.fillText(a.slideTitle ?? a.title, x + pad, y + h / 3);
    ctx.fillStyle = c.muted;
    a.lines.slice(0, 3).forEach((line, i) => ctx.fillText(`• ${line}`, x + pad, y + h / 3 + (i + 1) * h / 9));
  } else if (a.kind === "document" || a.kind === "code" || a.kind === "html" || (a.kind === "svg" && !img)) {
    const head = a.kind === "html" ? "INTERACTIVE HTML" : a.kind === "svg" ? "SVG VECTOR SPECIMEN" : a.kind === "code" ? "CODE" : "FOLIO";
    ctx.fillText(head, x + pad, y + pad + 10);
    ctx.fillStyle = c.text;
    ctx.fillText(a.title.slice(0, 28), x + pad, y + pad + h / 7);
    ctx.fillStyle = c.muted;
    ctx.font = `${Math.max(12, Math.round(h / 24))}px ${FONT}`;
    a.lines.slice(0, 6).forEach((line, i) =>
      ctx.fillText(a.kind === "code" ? `${i + 1}  ${line.slice(0, 60)}` : line.slice(0, 60), x + pad, y + pad + h / 7 + (i + 1) * h / 12),
    );
  } else if (!img) {
    ctx.fillText(a.kind.toUpperCase(), x + pad, y + h / 2);
  }
}

/** The prompt card of one asset. */
export function drawRecipeCard(canvas: HTMLCanvasElement, a: CardAsset, img: HTMLImageElement | null, aspect: CardAspect, look: Look, printPrompt: boolean, logo: HTMLImageElement | null) {
  const [width, height] = aspect === "3:4" ? [1200, 1600] : aspect === "16:9" ? [1600, 900] : [1200, 1200];
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const c = COLOURS[look.theme];
  ctx.fillStyle = c.bg;
  ctx.fillRect(0, 0, width, height);
  ctx.strokeStyle = c.frame;
  ctx.lineWidth = 2;
  ctx.strokeRect(36, 36, width - 72, height - 72);
  const m = 76;
  const prompt = a.prompt || "无提示词记录";
  const swatches = (x: number, y: number) =>
    a.palette.slice(0, 5).forEach((hex, i) => {
      ctx.fillStyle = hex;
      ctx.fillRect(x + i * 58, y, 46, 46);
    });
  if (aspect === "16:9") {
    const previewW = Math.round(width * 0.56);
    drawKindPreview(ctx, a, m, m, previewW - m, height - 2 * m, look, img);
    const x = previewW + 40;
    const w = width - x - m;
    let y = m;
    if (logo) ctx.drawImage(logo, x, y, 40, 40);
    ctx.fillStyle = look.accent;
    ctx.font = `600 26px ${FONT}`;
    ctx.fillText(`${look.signature} · RECIPE`, x + (logo ? 52 : 0), y + 30);
    y += 90;
    ctx.fillStyle = c.text;
    ctx.font = `700 40px ${FONT}`;
    for (const line of wrap(ctx, a.title, w, 2)) {
      ctx.fillText(line, x, y);
      y += 52;
    }
    if (a.palette.length > 0) swatches(x, y);
    else {
      ctx.fillStyle = c.muted;
      ctx.font = `600 24px ${FONT}`;
      ctx.fillText(`${a.kind.toUpperCase()} SPECIMEN`, x, y + 30);
    }
    y += 90;
    if (printPrompt) {
      ctx.fillStyle = c.muted;
      ctx.font = `26px ${FONT}`;
      for (const line of wrap(ctx, prompt, w, 11)) {
        ctx.fillText(line, x, y);
        y += 38;
      }
    }
    ctx.font = `22px ${FONT}`;
    ctx.fillStyle = c.muted;
    ctx.fillText(`${a.provider}  ·  ${a.facts}  ·  ${a.versions} VER${look.badgeHidden ? "" : `  ·  ${PRODUCT_ADDRESS}`}`, x, height - m);
    return;
  }
  const previewH = Math.round(height * (printPrompt ? 0.62 : 0.78));
  drawKindPreview(ctx, a, m, m, width - 2 * m, previewH - m, look, img);
  let y = previewH + 60;
  ctx.fillStyle = c.text;
  ctx.font = `700 44px ${FONT}`;
  ctx.fillText(wrap(ctx, a.title || "翠隼多模态作品", width - 2 * m, 1)[0] ?? "", m, y);
  y += 40;
  swatches(m, y);
  y += a.palette.length > 0 ? 90 : 30;
  if (printPrompt) {
    ctx.fillStyle = c.muted;
    ctx.font = `28px ${FONT}`;
    const room = Math.max(1, Math.floor((height - m - 90 - y) / 40));
    for (const line of wrap(ctx, prompt, width - 2 * m, room)) {
      ctx.fillText(line, m, y);
      y += 40;
    }
  }
  const footY = height - m;
  if (logo) ctx.drawImage(logo, m, footY - 34, 40, 40);
  ctx.fillStyle = look.accent;
  ctx.font = `600 24px ${FONT}`;
  ctx.fillText(`${look.signature}${look.badgeHidden ? "" : `  ·  ${PRODUCT_ADDRESS}`}`, m + (logo ? 52 : 0), footY);
  ctx.fillStyle = c.muted;
  const right = `${a.provider} · ${a.facts}`;
  ctx.fillText(right, width - m - ctx.measureText(right).width, footY);
}

/** The numbered contact sheet of several assets or of a version chain. */
export function drawContactSheet(canvas: HTMLCanvasElement, items: SheetItem[], pictures: (HTMLImageElement | null)[], lineage: boolean, look: Look, logo: HTMLImageElement | null) {
  const L = contactSheetLayout(items.length);
  canvas.width = L.width;
  canvas.height = L.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const c = COLOURS[look.theme];
  ctx.fillStyle = c.bg;
  ctx.fillRect(0, 0, L.width, L.height);
  if (logo) ctx.drawImage(logo, L.margin, L.margin, 44, 44);
  ctx.fillStyle = look.accent;
  ctx.font = `600 24px ${FONT}`;
  ctx.fillText(`${look.signature} · ${lineage ? "VERSION EVOLUTION SHEET" : "MULTIMODAL CONTACT SHEET"}`, L.margin + (logo ? 58 : 0), L.margin + 20);
  ctx.fillStyle = c.text;
  ctx.font = `700 30px ${FONT}`;
  ctx.fillText(lineage ? `版本演化对比长图（共 ${items.length} 项）` : `全模态编号印相样张（共 ${items.length} 项）`, L.margin + (logo ? 58 : 0), L.margin + 60);
  items.forEach((item, i) => {
    const col = i % L.columns;
    const row = Math.floor(i / L.columns);
    const x = L.margin + col * (L.tileW + L.gap);
    const y = L.margin + L.header + row * (L.tileH + L.gap);
    const a: CardAsset = {
      kind: item.kind,
      title: item.title,
      prompt: "",
      provider: "",
      facts: "",
      versions: 1,
      palette: [],
      picture: item.picture,
      fallbackPicture: null,
      slideTitle: null,
      lines: [],
      durationLabel: null,
    };
    drawKindPreview(ctx, a, x, y, L.tileW, 294, look, pictures[i] ?? null);
    ctx.fillStyle = look.accent;
    ctx.font = `700 20px ${FONT}`;
    ctx.fillText(item.label, x + 10, y + 26);
    ctx.fillStyle = c.text;
    ctx.font = `600 18px ${FONT}`;
    ctx.fillText(wrap(ctx, item.title, L.tileW - 10, 1)[0] ?? "", x, y + 326);
    ctx.fillStyle = c.muted;
    ctx.font = `15px ${FONT}`;
    ctx.fillText(`${item.kind.toUpperCase()}${item.rating > 0 ? ` · ${"★".repeat(item.rating)}` : ""}${item.cover ? " · 定稿" : ""}`, x, y + 356);
  });
  if (!look.badgeHidden) {
    ctx.fillStyle = c.muted;
    ctx.font = `15px ${FONT}`;
    const mark = "Archived with 翠隼 · Brevonix";
    ctx.fillText(mark, L.width - L.margin - ctx.measureText(mark).width, L.height - L.margin / 2);
  }
}
