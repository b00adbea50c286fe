import type { MediaKind } from "./mediaKinds.ts";

export type ClassificationConfidence = "low" | "medium" | "high";

/** What a pasted or dropped text is, and how to store it. */
export interface TextArtifactClassification {
  mediaType: MediaKind;
  extension: string;
  mimeType: string;
  codeLanguage?: string;
  suggestedTitle: string;
  formatLabel: string;
  confidence: ClassificationConfidence;
}

const SUGGESTED_TITLE_LIMIT = 42;

/** Turns a candidate (markup, Markdown) into a short plain title. */
function suggestTitle(candidate: string | null | undefined, fallback: string): string {
  const text = (candidate ?? "")
    .replace(/<[^>]*>/g, " ")
    .replace(/^\s*#{1,6}\s*/, "")
    .replace(/^\s*[-*+•>]\s+/, "")
    .replace(/[`*_~]/g, "")
    .replace(/\s+/g, " ")
    .trim();
  if (text === "") return fallback;
  const chars = Array.from(text);
  return chars.length > SUGGESTED_TITLE_LIMIT ? `${chars.slice(0, SUGGESTED_TITLE_LIMIT).join("")}…` : text;
}

function firstMeaningfulLine(text: string): string {
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "" || line.startsWith("```") || line === "---" || line === "***") continue;
    return line;
  }
  return "";
}

function firstMatch(text: string, pattern: RegExp): string | undefined {
  return pattern.exec(text)?.[1];
}

function result(
  mediaType: MediaKind,
  extension: string,
  mimeType: string,
  suggestedTitle: string,
  formatLabel: string,
  confidence: ClassificationConfidence,
  codeLanguage?: string,
): TextArtifactClassification {
  const classification: TextArtifactClassification = {
    mediaType,
    extension,
    mimeType,
    suggestedTitle,
    formatLabel,
    confidence,
  };
  if (codeLanguage !== undefined) classification.codeLanguage = codeLanguage;
  return classification;
}

// --- SVG and HTML -----------------------------------------------------------

const HTML_TAG = /<html[\s>]/i;
const HTML_DOCTYPE = /<!doctype\s+html/i;

function isSvg(text: string): boolean {
  if (/^<\?xml[\s\S]{0,200}<svg[\s>]/i.test(text)) return true;
  if (/^<svg[\s>]/i.test(text) && /<\/svg>\s*$/i.test(text)) return true;
  return /<svg\b[^>]*\b(xmlns|viewBox)=/i.test(text) && !HTML_TAG.test(text) && !HTML_DOCTYPE.test(text);
}

function svgTitle(text: string): string | undefined {
  const title = firstMatch(text, /<title[^>]*>([\s\S]*?)<\/title>/i)?.trim();
  if (title) return title;
  const ariaLabel = firstMatch(text, /aria-label\s*=\s*"([^"]*)"/i) ?? firstMatch(text, /aria-label\s*=\s*'([^']*)'/i);
  if (ariaLabel?.trim()) return ariaLabel;
  for (const match of text.matchAll(/<text\b[^>]*>([\s\S]*?)<\/text>/gi)) {
    const inner = (match[1] ?? "").replace(/<[^>]*>/g, "").trim();
    const length = Array.from(inner).length;
    if (length >= 2 && length <= 40) return inner;
  }
  return undefined;
}

function isHtml(text: string): boolean {
  if (/^<!doctype\s+html/i.test(text) || HTML_TAG.test(text)) return true;
  return (
    /<(head|body|style|script|section|main|header|div|canvas)[\s>]/i.test(text) &&
    /<\/(html|body|div|section|main|style|script)>/i.test(text)
  );
}

function htmlTitle(text: string): string | undefined {
  for (const tag of ["title", "h1", "h2"]) {
    const inner = firstMatch(text, new RegExp(`<${tag}[^>]*>([\\s\\S]*?)</${tag}>`, "i"));
    if (inner !== undefined && inner.replace(/<[^>]*>/g, "").trim() !== "") return inner;
  }
  return undefined;
}

// --- Diagrams and subtitles -------------------------------------------------

const MERMAID_START =
  /^\s*(?:(?:flowchart|graph)\s+(?:TD|TB|BT|RL|LR)\b|(?:sequenceDiagram|classDiagram|stateDiagram-v2|stateDiagram|erDiagram|gantt|pie|mindmap|journey)(?:\s|$))/m;

function mermaidTitle(text: string): string | undefined {
  return firstMatch(text, /^\s*title\s*:?\s+(.+)$/m) ?? firstMatch(text, /^\s*%%\s*(.+)$/m);
}

const SRT_TIME_RANGE = /\d{2}:\d{2}:\d{2}[.,]\d{3}\s*-->\s*\d{2}:\d{2}:\d{2}[.,]\d{3}/;

// --- JSON -------------------------------------------------------------------

function classifyJson(text: string): TextArtifactClassification | null {
  const braces = text.startsWith("{") && text.endsWith("}");
  const brackets = text.startsWith("[") && text.endsWith("]");
  if (!braces && !brackets) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const record =
    typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  if (record && record.type === "excalidraw" && Array.isArray(record.elements)) {
    return result(
      "diagram",
      "excalidraw",
      "application/vnd.excalidraw+json",
      "Excalidraw 白板架构图",
      "Excalidraw 图表",
      "high",
      "excalidraw",
    );
  }
  if (record && typeof record.v === "string" && typeof record.fr === "number" && Array.isArray(record.layers)) {
    const name = typeof record.nm === "string" ? record.nm : undefined;
    return result(
      "code",
      "json",
      "application/json",
      suggestTitle(name, "Lottie 矢量动效"),
      "Lottie 动效 JSON",
      "high",
      "lottie",
    );
  }
  const named = record
    ? ["name", "title", "id", "project"].map((key) => record[key]).find((v) => typeof v === "string" && v.trim() !== "")
    : undefined;
  return result(
    "code",
    "json",
    "application/json",
    suggestTitle(named as string | undefined, "JSON 结构化数据"),
    "JSON 数据",
    "high",
    "json",
  );
}

// --- Tables -----------------------------------------------------------------

function countOf(line: string, separator: string): number {
  return line.split(separator).length - 1;
}

function classifyTable(text: string): TextArtifactClassification | null {
  const lines = text.split(/\r?\n/).filter((line) => line.trim() !== "");
  if (lines.length < 2) return null;
  if (/^#{1,6}\s/.test(text) || text.startsWith("```") || text.startsWith("<") || /[{}]/.test(text)) return null;
  const [first, ...rest] = lines as [string, ...string[]];
  const following = rest.slice(0, 4);
  const consistent = (separator: string) => {
    const count = countOf(first, separator);
    return count >= 2 && following.every((line) => countOf(line, separator) === count);
  };
  if (consistent(",")) {
    return result("spreadsheet", "csv", "text/csv", suggestTitle(first.split(",")[0], "CSV 数据表"), "CSV 数据表", "medium");
  }
  if (consistent("\t")) {
    return result(
      "spreadsheet",
      "tsv",
      "text/tab-separated-values",
      suggestTitle(first.split("\t")[0], "TSV 数据表"),
      "TSV 数据表",
      "medium",
    );
  }
  return null;
}

// --- Source code ------------------------------------------------------------

const CSS_START = /^\s*(?::root|@import|@media|@keyframes|@layer|[.#][A-Za-z_-][\w-]*\s*[{,])/m;
const CSS_DECLARATION = /[A-Za-z-]+\s*:\s*[^;{}\n]+;/;
const SCRIPT_WORDS = /\bfunction\b|\bconst\b|\blet\b|\bimport\s*\{|\bdef /;

function cssTitle(text: string): string | undefined {
  for (const match of text.matchAll(/\/\*([\s\S]*?)\*\//g)) {
    const comment = (match[1] ?? "").trim();
    const length = Array.from(comment).length;
    if (length >= 2 && length <= 48) return comment;
  }
  return undefined;
}

const TS_SIGNS = [
  /\bexport\s+(?:default\s+)?(?:interface|type|const|function|class|async)\b/,
  /^\s*import\s[^;\n]*?\bfrom\s+['"][^'"\n]+['"]/m,
  /\binterface\s+[A-Z]\w*\s*\{/,
  /\btype\s+[A-Z]\w*\s*(?:<[^>\n]*>)?\s*=/,
  /\bconst\s+[A-Za-z_$][\w$]*\s*(?::[^=\n]+)?=\s*(?:async\s*)?\(/,
];
const TS_ANNOTATION = /:\s*(?:string|number|boolean|React\.FC|Promise<)/;
const TSX_MARKUP = /<[A-Z][\w.]*[\s/>]|className=/;

function tsTitle(text: string): string | undefined {
  return (
    firstMatch(text, /\bexport\s+(?:default\s+)?(?:async\s+)?(?:function|const|class|interface)\s+([A-Za-z_$][\w$]*)/) ??
    firstMatch(text, /\b(?:function|const|class|interface)\s+([A-Za-z_$][\w$]*)/)
  );
}

const PYTHON_SIGNS = [
  /^\s*def\s+\w+\s*\(/m,
  /^\s*class\s+\w+\s*(?:\([^)\n]*\))?\s*:/m,
  /^\s*(?:from\s+[\w.]+\s+import\s|import\s+\w)/m,
  /__name__\s*==\s*['"]__main__['"]/,
  /^\s*@(?:dataclass|staticmethod|classmethod|property)\b/m,
];

function pythonTitle(text: string): string | undefined {
  return firstMatch(text, /^\s*(?:class|def)\s+(\w+)/m) ?? firstMatch(text, /^\s*#\s*(.+)$/m);
}

const MARKDOWN_SIGNS = [
  /^#{1,6}\s+\S/m,
  /^```[\w+-]*\s*$/m,
  /^\s*[-*+]\s+\[[ xX]\]\s/m,
  /^.*\|.*\r?\n\s*\|?\s*:?-{3,}:?\s*(?:\|\s*:?-{3,}:?\s*)*\|?\s*$/m,
  /^>\s?/m,
  /\*\*[^*\n]{2,}\*\*/,
  /\[[^\]\n]+\]\(https?:\/\/[^)\s]+\)/,
];

const countSigns = (text: string, signs: readonly RegExp[]) => signs.filter((sign) => sign.test(text)).length;

/** Classifies pasted or dropped text into a kind of text artifact; the first rule that fits wins. */
export function classifyTextArtifact(input: string): TextArtifactClassification {
  const text = input.trim();
  if (text === "") {
    return result("document", "md", "text/markdown", "新建 Markdown 文档", "Markdown 文档", "low");
  }
  if (isSvg(text)) {
    return result("svg", "svg", "image/svg+xml", suggestTitle(svgTitle(text), "SVG 矢量图形"), "SVG 矢量图", "high");
  }
  if (isHtml(text)) {
    return result("html", "html", "text/html", suggestTitle(htmlTitle(text), "HTML 交互原型页"), "HTML 交互网页", "high");
  }
  if (MERMAID_START.test(text)) {
    return result(
      "diagram",
      "mmd",
      "text/vnd.mermaid",
      suggestTitle(mermaidTitle(text), "Mermaid 架构流程图"),
      "Mermaid 图表源码",
      "high",
      "mermaid",
    );
  }
  if (text.startsWith("WEBVTT")) {
    const title = suggestTitle(firstMeaningfulLine(text), "WebVTT 字幕");
    return result("subtitle", "vtt", "text/vtt", title, "WebVTT 字幕", "high");
  }
  if (SRT_TIME_RANGE.test(text)) {
    const title = suggestTitle(firstMeaningfulLine(text), "SRT 字幕文件");
    return result("subtitle", "srt", "application/x-subrip", title, "SRT 字幕", "high");
  }
  const json = classifyJson(text);
  if (json) return json;
  const table = classifyTable(text);
  if (table) return table;
  if (CSS_START.test(text) && CSS_DECLARATION.test(text) && !SCRIPT_WORDS.test(text)) {
    return result("code", "css", "text/css", suggestTitle(cssTitle(text), "CSS 样式设计系统"), "CSS 样式代码", "high", "css");
  }
  const tsSigns = countSigns(text, TS_SIGNS);
  if (tsSigns >= 2 || (tsSigns === 1 && TS_ANNOTATION.test(text))) {
    const tsx = TSX_MARKUP.test(text);
    return result(
      "code",
      tsx ? "tsx" : "ts",
      "text/typescript",
      suggestTitle(tsTitle(text), tsx ? "React TSX 组件" : "TypeScript 模块"),
      tsx ? "TypeScript React (TSX)" : "TypeScript 源码",
      "high",
      tsx ? "tsx" : "typescript",
    );
  }
  if (countSigns(text, PYTHON_SIGNS) >= 2) {
    return result(
      "code",
      "py",
      "text/x-python",
      suggestTitle(pythonTitle(text), "Python 脚本"),
      "Python 源码",
      "high",
      "python",
    );
  }
  const markdownSigns = countSigns(text, MARKDOWN_SIGNS);
  if (markdownSigns >= 1) {
    const heading = firstMatch(text, /^#{1,6}\s+(.+)$/m) ?? firstMeaningfulLine(text);
    return result(
      "document",
      "md",
      "text/markdown",
      suggestTitle(heading, "Markdown 策划文档"),
      "Markdown 文档",
      markdownSigns >= 2 ? "high" : "medium",
    );
  }
  return result(
    "document",
    "md",
    "text/markdown",
    suggestTitle(firstMeaningfulLine(text), "AI 文本产物"),
    "Markdown / 文本笔记",
    "low",
  );
}
