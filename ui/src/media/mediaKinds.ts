import { tr } from "../i18n/language.ts";
/** The 13 media kinds, in the order every list of kinds uses. */
export const MEDIA_KINDS = [
  "image",
  "video",
  "presentation",
  "document",
  "spreadsheet",
  "diagram",
  "subtitle",
  "archive",
  "model3d",
  "svg",
  "html",
  "code",
  "audio",
] as const;

export type MediaKind = (typeof MEDIA_KINDS)[number];

export function isMediaKind(value: string): value is MediaKind {
  return (MEDIA_KINDS as readonly string[]).includes(value);
}

export interface MediaKindDescriptor {
  kind: MediaKind;
  label: string;
  shortLabel: string;
  badgeText: string;
  /** Theme variable of the kind's colour, and the same as a CSS value. */
  colorToken: string;
  color: string;
  /** Its soft tint. */
  softBgToken: string;
  tintBg: string;
  isRasterImage: boolean;
  canPixelEdit: boolean;
  canAnnotate: boolean;
  canImageCompress: boolean;
  canColorSearch: boolean;
  canCopyText: boolean;
  canRemix: boolean;
  primaryActionLabel: string;
  viewerActionLabel: string;
  exportOriginalLabel: string;
  finderLabel: string;
}

type KindRow = readonly [
  label: string,
  shortLabel: string,
  badge: string,
  colorVar: string,
  primaryAction: string,
  viewerAction: string,
];

const KIND_ROWS: Record<MediaKind, KindRow> = {
  image: ["视觉图像", "图像", "IMG", "--accent", "加入二创篮", "全屏像素检视"],
  video: ["动态视频", "视频", "VID", "--gold", "播片与裁切", "打开视频剪辑与逐帧舞台"],
  presentation: ["演示文稿", "PPT", "PPT", "--mod-ppt", "预览与改页", "打开演示文稿编辑舞台"],
  document: ["专业文档", "文档", "DOC", "--mod-doc", "精读与排版", "全屏精读与编辑"],
  spreadsheet: ["数据表格", "表格", "SHEET", "--mod-sheet", "表格编审", "打开交互数据表工坊"],
  diagram: ["可视架构图", "图表", "DIAG", "--mod-diagram", "图表工坊", "打开可视架构图工坊"],
  subtitle: ["字幕时间轴", "字幕", "SUB", "--mod-sub", "字幕校轴", "打开字幕时间轴编辑器"],
  archive: ["工程压缩包", "压缩包", "ZIP", "--mod-archive", "浏览解包", "打开工程压缩包检视器"],
  model3d: ["3D 模型", "3D", "3D", "--mod-3d", "3D 检视", "打开 3D 模型检视与截帧台"],
  svg: ["矢量图形", "SVG", "SVG", "--mod-svg", "矢量工坊", "打开矢量调色工坊"],
  html: ["交互网页", "HTML", "HTML", "--mod-html", "交互预览", "打开交互网页沙箱"],
  code: ["源码片段", "代码", "CODE", "--mod-code", "源码/沙箱", "打开源码与交互预览台"],
  audio: ["音频声轨", "音频", "AUD", "--mod-audio", "波形剪辑", "打开声学监视与裁切台"],
};

// The English of each row's words: label, short label, primary action, viewer action.
const KIND_ROWS_EN: Record<MediaKind, readonly [string, string, string, string]> = {
  image: ["Image", "Image", "Add to Remix Basket", "Full-Screen Pixel View"],
  video: ["Video", "Video", "Play & Trim", "Open the Video Editing Stage"],
  presentation: ["Presentation", "Slides", "Preview & Edit Slides", "Open the Presentation Stage"],
  document: ["Document", "Doc", "Read & Format", "Read and Edit Full Screen"],
  spreadsheet: ["Spreadsheet", "Sheet", "Review Sheet", "Open the Spreadsheet Workshop"],
  diagram: ["Diagram", "Diagram", "Diagram Workshop", "Open the Diagram Workshop"],
  subtitle: ["Subtitle Track", "Subtitle", "Time Subtitles", "Open the Subtitle Timeline Editor"],
  archive: ["Project Archive", "Archive", "Browse & Unpack", "Open the Archive Inspector"],
  model3d: ["3D Model", "3D", "3D View", "Open the 3D Model Viewer"],
  svg: ["Vector Graphic", "SVG", "Vector Workshop", "Open the Vector Colour Workshop"],
  html: ["Web Page", "HTML", "Interactive Preview", "Open the Web Page Sandbox"],
  code: ["Code Snippet", "Code", "Source / Sandbox", "Open the Source and Live Preview"],
  audio: ["Audio Track", "Audio", "Waveform Edit", "Open the Audio Monitor and Trimmer"],
};

const COPYABLE_TEXT_KINDS: ReadonlySet<MediaKind> = new Set(["document", "html", "svg", "code", "diagram", "subtitle"]);
const REMIXABLE_KINDS: ReadonlySet<MediaKind> = new Set(["image", "svg", "model3d"]);

function describe(kind: MediaKind): MediaKindDescriptor {
  const [label, shortLabel, badgeText, colorVar, primaryActionLabel, viewerActionLabel] = KIND_ROWS[kind];
  const [enLabel, enShortLabel, enPrimaryAction, enViewerAction] = KIND_ROWS_EN[kind];
  const image = kind === "image";
  // The words are read when drawn, so one table serves both languages.
  return {
    kind,
    get label() {
      return tr(label, enLabel);
    },
    get shortLabel() {
      return tr(shortLabel, enShortLabel);
    },
    badgeText,
    colorToken: colorVar,
    color: `var(${colorVar})`,
    softBgToken: `${colorVar}-soft`,
    tintBg: `var(${colorVar}-soft)`,
    isRasterImage: image,
    canPixelEdit: image,
    canAnnotate: image,
    canImageCompress: image,
    canColorSearch: image || kind === "svg",
    canCopyText: COPYABLE_TEXT_KINDS.has(kind),
    canRemix: REMIXABLE_KINDS.has(kind),
    get primaryActionLabel() {
      return tr(primaryActionLabel, enPrimaryAction);
    },
    get viewerActionLabel() {
      return tr(viewerActionLabel, enViewerAction);
    },
    get exportOriginalLabel() {
      return image ? tr("另存无损原图", "Save Lossless Original As…") : tr("另存原始文件", "Save Original File As…");
    },
    get finderLabel() {
      return tr("在文件管理器中显示", "Show in File Manager");
    },
  };
}

export const MEDIA_KIND_DESCRIPTORS: Readonly<Record<MediaKind, MediaKindDescriptor>> = Object.fromEntries(
  MEDIA_KINDS.map((kind) => [kind, describe(kind)]),
) as Record<MediaKind, MediaKindDescriptor>;

const EXTENSIONS_BY_KIND: Record<MediaKind, string> = {
  image: "png jpg jpeg webp gif avif bmp tiff tif heic psd ico icns eps",
  svg: "svg",
  html: "html htm",
  video: "mp4 webm mov m4v mkv ogv",
  presentation: "pptx ppt key odp",
  document: "pdf md markdown mdx docx doc txt rtf tex latex rst vcf epub ics",
  spreadsheet: "xlsx xls csv tsv ods",
  diagram: "mmd mermaid excalidraw drawio puml plantuml dot gv mm opml",
  subtitle: "srt vtt ass ssa lrc",
  archive: "zip tar gz tgz xmind sqlite db",
  model3d: "glb gltf obj stl ply usdz dxf",
  audio: "mp3 wav m4a ogg flac aac opus",
  code:
    "ts tsx js jsx mjs cjs py rs go java kt swift c h cpp cc hpp cs rb php css scss sass less vue svelte " +
    "json jsonl yaml yml toml ini env cfg conf log regex ipynb sql sh bash zsh bat cmd ps1 xml",
};

/** Lower-case file extension → media kind. */
export const EXTENSION_KINDS: ReadonlyMap<string, MediaKind> = new Map(
  MEDIA_KINDS.flatMap((kind) => EXTENSIONS_BY_KIND[kind].split(" ").map((ext) => [ext, kind] as const)),
);

/** Lower-case text after the last dot of a file name, or "" without one. */
export function fileExtension(fileName: string | null | undefined): string {
  const name = fileName ?? "";
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

function normalizeMime(mimeType: string | null | undefined): string {
  return (mimeType ?? "").toLowerCase().split(";")[0]!.trim();
}

// Word lists are split once: the gallery asks for the kind of every listed asset.
const splitLists = new Map<string, ReadonlySet<string>>();
const has = (list: string, value: string) => {
  if (value === "") return false;
  let words = splitLists.get(list);
  if (!words) {
    words = new Set(list.split(" "));
    splitLists.set(list, words);
  }
  return words.has(value);
};
const containsAny = (text: string, parts: readonly string[]) => parts.some((part) => text.includes(part));

const ARCHIVE_MIMES =
  "application/zip application/x-zip-compressed application/x-tar application/gzip application/vnd.sqlite3 application/x-sqlite3";
const DOCUMENT_MIMES =
  "application/pdf application/epub+zip application/rtf text/rtf text/calendar text/vcard text/x-tex text/markdown text/plain";
const CODE_MIMES =
  "application/json application/x-ipynb+json application/javascript text/javascript text/typescript text/css " +
  "text/x-python application/xml text/xml application/x-yaml application/toml application/sql";
const KINDS_BEATING_DOCUMENT: ReadonlySet<MediaKind> = new Set(["code", "diagram", "subtitle", "spreadsheet", "model3d"]);

/** The kind of a file from its MIME type and name, for files without a stored media type. */
export function kindFromMimeAndName(mimeType: string | null | undefined, fileName: string | null | undefined): MediaKind {
  const mime = normalizeMime(mimeType);
  const ext = fileExtension(fileName);
  const mapped = EXTENSION_KINDS.get(ext);

  if (mime === "image/svg+xml" || ext === "svg") return "svg";
  if (mime === "text/html" || mime === "application/xhtml+xml" || has("html htm", ext)) return "html";
  if (mime.startsWith("video/")) return "video";
  if (mime.startsWith("audio/")) return "audio";
  if (containsAny(mime, ["presentation", "powerpoint", "keynote"]) || has("pptx ppt key odp", ext)) {
    return "presentation";
  }
  if (
    has("text/csv text/tab-separated-values", mime) ||
    containsAny(mime, ["spreadsheetml", "ms-excel", "opendocument.spreadsheet"]) ||
    has("xlsx xls csv tsv ods", ext)
  ) {
    return "spreadsheet";
  }
  if (has("text/vtt application/x-subrip", mime) || has("srt vtt ass ssa lrc", ext)) return "subtitle";
  if (
    has("text/mermaid application/vnd.ant.mermaid", mime) ||
    has("mmd mermaid excalidraw drawio puml plantuml dot gv mm opml", ext)
  ) {
    return "diagram";
  }
  if (mime.startsWith("model/") || mime.startsWith("image/vnd.dxf") || has("glb gltf obj stl ply usdz dxf", ext)) {
    return "model3d";
  }
  if (has(ARCHIVE_MIMES, mime) || has("zip tar gz tgz xmind sqlite db", ext)) return "archive";
  if (
    has(DOCUMENT_MIMES, mime) ||
    containsAny(mime, ["wordprocessingml", "msword"]) ||
    has("epub ics vcf rst tex latex", ext)
  ) {
    return mapped !== undefined && KINDS_BEATING_DOCUMENT.has(mapped) ? mapped : "document";
  }
  if (has(CODE_MIMES, mime)) {
    if (has("excalidraw drawio mm opml", ext)) return "diagram";
    return ext === "gltf" ? "model3d" : "code";
  }
  return mapped ?? "image";
}

const KIND_ALIASES: ReadonlyMap<string, MediaKind> = new Map([
  ...["ppt", "pptx", "slides", "deck"].map((a) => [a, "presentation"] as const),
  ...["doc", "pdf", "markdown", "md"].map((a) => [a, "document"] as const),
  ...["sheet", "excel", "xlsx", "csv", "tsv"].map((a) => [a, "spreadsheet"] as const),
  ...["mermaid", "mmd", "flowchart", "excalidraw"].map((a) => [a, "diagram"] as const),
  ...["sub", "srt", "vtt", "lrc"].map((a) => [a, "subtitle"] as const),
  ...["zip", "bundle"].map((a) => [a, "archive"] as const),
  ...["3d", "mesh", "glb", "gltf", "obj", "stl"].map((a) => [a, "model3d"] as const),
]);

const FILE_DECIDED_KINDS: ReadonlySet<MediaKind> = new Set(["spreadsheet", "diagram", "subtitle", "archive", "model3d"]);
const LOOSE_STORED_TYPES: ReadonlySet<string> = new Set(["", "document", "code", "image"]);

/**
 * The kind of an asset. A file that is plainly a table, diagram, subtitle,
 * archive or model beats a loose stored type (document, code, image or none).
 */
export function assetMediaKind(
  storedMediaType: string | null | undefined,
  mimeType: string | null | undefined,
  fileName: string | null | undefined,
): MediaKind {
  const fromFile = kindFromMimeAndName(mimeType, fileName);
  const stored = (storedMediaType ?? "").trim().toLowerCase();
  if (FILE_DECIDED_KINDS.has(fromFile) && LOOSE_STORED_TYPES.has(stored)) return fromFile;
  if (isMediaKind(stored)) return stored;
  return KIND_ALIASES.get(stored) ?? fromFile;
}
