import { renderMarkdownArticle } from "../markdown/render.ts";
import { articleTheme } from "../markdown/themes.ts";
import { HIFI_FOOTER, HIFI_WIDTH, hifiPageHeight } from "./longImage.ts";

export interface TypesetPicture {
  blob: Blob;
  /** The picture's size in pixels (twice the page's). */
  width: number;
  height: number;
  /** Whether the text ran past the height limit and was cut. */
  cut: boolean;
}

/**
 * The typeset Markdown page as a 2× PNG: 1200 page pixels wide, as tall as the text up to the
 * limit, with a footer line. The page is the self-contained article (inline styles only), laid
 * out off screen to measure it and drawn through an SVG picture.
 */
export async function typesetPicture(markdown: string, options: { accent: string | null; footerLeft: string; theme?: string | null }): Promise<TypesetPicture> {
  const theme = articleTheme(options.theme);
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;left:-100000px;top:0;pointer-events:none";
  const page = document.createElement("div");
  page.setAttribute("style", `width:${HIFI_WIDTH}px;box-sizing:border-box;padding:56px 72px;background:${theme.canvas}`);
  // The renderer escapes every text and drops unsafe links, so its output is safe to insert.
  page.innerHTML = renderMarkdownArticle(markdown, { customAccentHex: options.accent, theme: options.theme ?? null });
  host.appendChild(page);
  document.body.appendChild(host);
  const contentHeight = page.scrollHeight;
  const xhtml = new XMLSerializer().serializeToString(page);
  host.remove();

  const { height, cut } = hifiPageHeight(contentHeight);
  const body = height - HIFI_FOOTER;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${HIFI_WIDTH}" height="${body}">` +
    `<foreignObject x="0" y="0" width="${HIFI_WIDTH}" height="${body}">${xhtml}</foreignObject></svg>`;
  const picture = new Image();
  picture.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  await picture.decode();

  const canvas = document.createElement("canvas");
  canvas.width = HIFI_WIDTH * 2;
  canvas.height = height * 2;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("无法创建画布");
  ctx.scale(2, 2);
  ctx.fillStyle = theme.canvas;
  ctx.fillRect(0, 0, HIFI_WIDTH, height);
  ctx.drawImage(picture, 0, 0);
  ctx.fillStyle = theme.border;
  ctx.fillRect(72, body, HIFI_WIDTH - 144, 1);
  ctx.fillStyle = theme.muted;
  ctx.font = "14px sans-serif";
  ctx.textBaseline = "middle";
  ctx.fillText(options.footerLeft, 72, body + HIFI_FOOTER / 2);
  const right = `${theme.label} · 2× Retina`;
  ctx.fillText(right, HIFI_WIDTH - 72 - ctx.measureText(right).width, body + HIFI_FOOTER / 2);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("画布未能编码为 PNG");
  return { blob, width: canvas.width, height: canvas.height, cut };
}
