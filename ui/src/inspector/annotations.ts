import type { AssetAnnotation } from "../bridge/records.ts";

/** A box drawn on an image, in fractions of its size, with what should change there. */
export interface AnnotationBox {
  x: number;
  y: number;
  w: number;
  h: number;
  text?: string | null;
}

export function annotationsOf(annotations: readonly AssetAnnotation[]): AnnotationBox[] {
  return annotations.map((entry) => ({ x: entry.x, y: entry.y, w: entry.w, h: entry.h, text: entry.text }));
}

/** Where in the picture a box lies, named from its centre. */
export function regionName(box: AnnotationBox): string {
  const cx = box.x + box.w / 2;
  const cy = box.y + box.h / 2;
  const horizontal = cx < 0.34 ? "左侧" : cx > 0.66 ? "右侧" : "中部";
  const vertical = cy < 0.34 ? "上方" : cy > 0.66 ? "下方" : "中段";
  const midH = horizontal === "中部";
  const midV = vertical === "中段";
  if (midH && midV) return "画面正中央";
  if (midH) return `画面${vertical}`;
  if (midV) return `画面${horizontal}`;
  return `画面${horizontal.replace("侧", "")}${vertical.replace("方", "")}角`;
}

const LEAD_WITH_REFERENCE =
  "请基于第一张原图进行局部精修，参考第二张带红色编号框的标注图，严格保持未标注区域构图、人物主体与光影风格一致，仅按以下编号区域修改：";
const LEAD_WITHOUT_REFERENCE =
  "请基于这张原图进行局部精修，严格保持其余未提及区域的构图、主体与光影风格一致，仅按以下区域要求修改：";

/** The edit instruction for a set of boxes. */
export function annotationPrompt(boxes: readonly AnnotationBox[], withReference: boolean): string {
  const lines = boxes.map((box, index) => `${index + 1}. 【${regionName(box)}】${(box.text ?? "").trim() || "优化细节并消除瑕疵"}`);
  return [withReference ? LEAD_WITH_REFERENCE : LEAD_WITHOUT_REFERENCE, ...lines].join("\n");
}

export interface MarkGeometry {
  /** Red outline width; the dark outline under it is 3 px wider. */
  stroke: number;
  discRadius: number;
  ringWidth: number;
  fontPx: number;
}

/** Stroke and number-disc sizes for a picture, from its shorter side. */
export function markGeometry(width: number, height: number): MarkGeometry {
  const short = Math.min(width, height);
  // Integer arithmetic: 0.0045 × 3000 in floating point is 13.4999…, which would round down.
  const stroke = Math.max(3, Math.round((45 * short) / 10_000));
  const discRadius = Math.max(15, Math.round((22 * short) / 1000));
  return { stroke, discRadius, ringWidth: Math.max(2, Math.round(0.6 * stroke)), fontPx: Math.round(1.15 * discRadius) };
}

const REFERENCE_EDGE = 2048;

function withCorsParam(address: string): string {
  return `${address}${address.includes("?") ? "&" : "?"}cors=1`;
}

function loadImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("无法加载原图以绘制标注参考图"));
    image.src = withCorsParam(address);
  });
}

/** Draws the numbered boxes on the image and answers the PNG as a data URL. */
export async function drawAnnotationReference(address: string, boxes: readonly AnnotationBox[]): Promise<string> {
  const image = await loadImage(address);
  const scale = Math.min(1, REFERENCE_EDGE / Math.max(image.naturalWidth, image.naturalHeight, 1));
  const width = Math.max(1, Math.round(image.naturalWidth * scale));
  const height = Math.max(1, Math.round(image.naturalHeight * scale));
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("无法初始化 Canvas 上下文");
  ctx.drawImage(image, 0, 0, width, height);
  const g = markGeometry(width, height);
  boxes.forEach((box, index) => {
    const x = box.x * width;
    const y = box.y * height;
    const w = box.w * width;
    const h = box.h * height;
    ctx.strokeStyle = "rgba(0,0,0,0.65)";
    ctx.lineWidth = g.stroke + 3;
    ctx.strokeRect(x, y, w, h);
    ctx.fillStyle = "rgba(239,68,68,0.1)";
    ctx.fillRect(x, y, w, h);
    ctx.strokeStyle = "#ef4444";
    ctx.lineWidth = g.stroke;
    ctx.strokeRect(x, y, w, h);
    const r = g.discRadius;
    const cx = Math.min(Math.max(x + 0.6 * r, r + 4), width - r - 4);
    const cy = Math.min(Math.max(y + 0.6 * r, r + 4), height - r - 4);
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, Math.PI * 2);
    ctx.fillStyle = "#ef4444";
    ctx.fill();
    ctx.lineWidth = g.ringWidth;
    ctx.strokeStyle = "#ffffff";
    ctx.stroke();
    ctx.fillStyle = "#ffffff";
    ctx.font = `bold ${g.fontPx}px sans-serif`;
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(String(index + 1), cx, cy);
  });
  return canvas.toDataURL("image/png");
}
