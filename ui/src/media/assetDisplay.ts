import { fileExtension, MEDIA_KIND_DESCRIPTORS, type MediaKind } from "./mediaKinds.ts";

const PRO_SOURCE_EXTENSIONS: ReadonlySet<string> = new Set(
  "psd psb ai eps indd tiff tif icns heic heif bmp ico tga dng cr2 nef arw raf orf sketch afdesign afphoto".split(" "),
);
const PRO_SOURCE_MIMES: ReadonlySet<string> = new Set([
  "image/vnd.adobe.photoshop",
  "application/illustrator",
  "application/postscript",
  "application/x-indesign",
  "application/vnd.sketch",
  "application/vnd.affinity.designer",
  "application/vnd.affinity.photo",
  "image/tiff",
  "image/icns",
  "image/heic",
  "image/heif",
  "image/x-tga",
]);
const PRO_SOURCE_MIME_PREFIXES = ["image/x-adobe-", "image/x-canon-", "image/x-nikon-", "image/x-sony-"];

/** Formats the web view cannot draw itself; they are shown through a rendered preview. */
export function isProSourceFormat(fileName: string | null | undefined, mimeType: string | null | undefined): boolean {
  if (PRO_SOURCE_EXTENSIONS.has(fileExtension(fileName))) return true;
  const mime = (mimeType ?? "").toLowerCase();
  return PRO_SOURCE_MIMES.has(mime) || PRO_SOURCE_MIME_PREFIXES.some((prefix) => mime.startsWith(prefix));
}

const ORIGINAL_ROUTE = "/v1/media/original/";
const PREVIEW_ROUTE = "/v1/media/preview/";

/**
 * The picture an asset's card or preview may draw, or "" for kinds without a drawable
 * thumbnail (they show a text face instead).
 */
export function drawablePicture(item: { thumb_url?: unknown; media_type?: unknown }): string {
  const thumb = typeof item.thumb_url === "string" ? item.thumb_url : "";
  if (thumb === "") return "";
  // An original audio or video file is not a picture; only a real thumbnail is drawn.
  if (/\.(webm|mp4|mov|ogg|mp3|wav|m4a)(\?|$)/i.test(thumb)) return "";
  // Without a thumbnail the address is the original file, and only a picture can be drawn
  // from that: a text, an archive, a book or a database is not loaded into an image.
  const kind = typeof item.media_type === "string" ? item.media_type : "";
  if (thumb.includes(ORIGINAL_ROUTE) && kind !== "image" && kind !== "svg") return "";
  return thumb;
}

/** The address to draw an asset from. */
export function displayAddress(
  originalUrl: string | null | undefined,
  thumbUrl: string | null | undefined,
  fileName: string | null | undefined,
  mimeType: string | null | undefined,
): string {
  if (isProSourceFormat(fileName, mimeType)) {
    if (originalUrl && originalUrl.includes(ORIGINAL_ROUTE)) return originalUrl.replace(ORIGINAL_ROUTE, PREVIEW_ROUTE);
    return thumbUrl || originalUrl || "";
  }
  return originalUrl || thumbUrl || "";
}

const MIME_BADGES: ReadonlyMap<string, string> = new Map([
  ["application/pdf", "PDF"],
  ["text/markdown", "MD"],
  ["text/plain", "TXT"],
  ["image/svg+xml", "SVG"],
  ["text/html", "HTML"],
  ["application/json", "JSON"],
  ["audio/mpeg", "MP3"],
]);

function subtypeBadge(mime: string): string {
  return mime.slice(mime.indexOf("/") + 1).toUpperCase().slice(0, 4);
}

/** The short format tag on a card: extension, code language, MIME type or kind. */
export function fileBadge(
  fileName: string | null | undefined,
  mimeType: string | null | undefined,
  kind: MediaKind | null | undefined,
  codeLanguage?: string | null,
): string {
  const ext = fileExtension(fileName);
  if (ext !== "") return ext.toUpperCase();
  const language = (codeLanguage ?? "").trim();
  if (kind === "code" && language !== "") return language.toUpperCase().slice(0, 6);
  const mime = (mimeType ?? "").toLowerCase();
  const fixed = MIME_BADGES.get(mime);
  if (fixed !== undefined) return fixed;
  if (mime.includes("wordprocessingml")) return "DOCX";
  if (mime.includes("presentation")) return "PPTX";
  if (mime.startsWith("video/") || mime.startsWith("audio/")) return subtypeBadge(mime);
  if (kind) return MEDIA_KIND_DESCRIPTORS[kind].badgeText;
  return "FILE";
}

export interface TitledAsset {
  title?: string | null;
  user_prompt?: string | null;
  revised_prompt?: string | null;
  conversation_title?: string | null;
}

const TITLE_LIMIT = 48;
const INSTRUCTION_PREFIXES = [
  "generate a single ",
  "generate an image ",
  "create a single ",
  "please generate ",
  "render a single ",
  "output requirements:",
  "strictly follow ",
  "do not include ",
];
const SPEC_LINE_PREFIXES = ["画面比例", "分辨率", "尺寸"];

function clip(text: string, limit: number): string {
  const chars = Array.from(text);
  return chars.length > limit ? `${chars.slice(0, limit).join("")}…` : text;
}

/** The first line of a prompt that reads like a subject rather than an instruction. */
function titleFromPrompt(prompt: string): string | null {
  for (const rawLine of prompt.split(/\r?\n/)) {
    const line = rawLine.trim();
    if (line === "") continue;
    const lower = line.toLowerCase();
    if (INSTRUCTION_PREFIXES.some((prefix) => lower.startsWith(prefix))) continue;
    const cleaned = line
      .replace(/^#+\s*/, "")
      .replace(/^[-*•>]\s*/, "")
      .replace(/\*\*|__|`/g, "")
      .trim();
    if (cleaned === "") continue;
    if (SPEC_LINE_PREFIXES.some((prefix) => cleaned.startsWith(prefix))) continue;
    if (cleaned.toLowerCase().startsWith("aspect ratio")) continue;
    if (Array.from(cleaned).length < 2) continue;
    return clip(cleaned, TITLE_LIMIT);
  }
  return null;
}

/** The name an asset row is shown under. */
export function assetDisplayTitle(asset: TitledAsset): string {
  const title = (asset.title ?? "").trim();
  if (title !== "") return title;
  const prompt = (asset.user_prompt ?? "").trim() || (asset.revised_prompt ?? "").trim();
  const fromPrompt = prompt === "" ? null : titleFromPrompt(prompt);
  if (fromPrompt !== null) return fromPrompt;
  const conversation = (asset.conversation_title ?? "").trim();
  return conversation !== "" ? conversation : "未命名视觉资产";
}

const PROVIDERS: ReadonlyMap<string, { label: string; category: string }> = new Map(
  (
    [
      ["chatgpt", "ChatGPT", "多模态综合"],
      ["claude", "Claude", "文档与代码 Artifacts"],
      ["gemini", "Gemini", "多模态综合"],
      ["grok", "Grok", "图像与对话"],
      ["sora", "Sora", "AI 视频生成"],
      ["runway", "Runway", "AI 视频剪辑"],
      ["kling", "可灵 Kling", "AI 视频生成"],
      ["gamma", "Gamma", "AI 演示文稿"],
      ["doubao", "豆包", "国内综合平台"],
      ["jimeng", "即梦 AI", "视觉与视频"],
      ["qwen", "通义千问", "国内综合平台"],
      ["yuanbao", "腾讯元宝", "国内综合平台"],
      ["kimi", "Kimi", "长文档与 PPT"],
      ["deepseek", "DeepSeek", "推理与代码"],
      ["lovart", "Lovart", "AI 设计画布"],
      ["midjourney", "Midjourney", "艺术图像"],
      ["photoshop", "Photoshop", "本地精修"],
      ["pixelwharf", "PixelWharf", "本地精修"],
      ["web_editor", "Web 工坊", "在线编辑"],
      ["manual", "本地新建", "手动入库"],
    ] as const
  ).map(([id, label, category]) => [id, { label, category }]),
);

/** The label and category of a known provider id (compared in lower case). */
export function providerInfo(provider: string | null | undefined): { label: string; category: string } | undefined {
  return PROVIDERS.get((provider ?? "").trim().toLowerCase());
}

/** How a provider is named on screen. */
export function providerLabel(provider: string | null | undefined): string {
  const id = (provider ?? "").trim();
  if (id === "") return "本地新建";
  return providerInfo(id)?.label ?? id.toUpperCase();
}
