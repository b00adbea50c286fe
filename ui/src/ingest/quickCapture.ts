import type { TextArtifactClassification } from "../media/classifyText.ts";
import type { MediaKind } from "../media/mediaKinds.ts";
import { tr } from "../i18n/language.ts";

/** Where a captured text came from, in the order the dialog offers them. */
export const CAPTURE_PROVIDERS: ReadonlyArray<readonly [value: string, label: string, english?: string]> = [
  ["claude", "Claude"],
  ["chatgpt", "ChatGPT"],
  ["gemini", "Gemini"],
  ["grok", "xAI Grok"],
  ["deepseek", "DeepSeek"],
  ["kimi", "Kimi"],
  ["doubao", "豆包", "Doubao"],
  ["qwen", "通义千问", "Qwen"],
  ["yuanbao", "腾讯元宝", "Tencent Yuanbao"],
  ["manual", "本地新建", "Made Here"],
];

export type FormatChoice = "auto" | "html" | "svg" | "document" | "diagram" | "spreadsheet" | "subtitle" | "code";

export const FORMAT_CHOICES: ReadonlyArray<readonly [value: FormatChoice, label: string, english: string]> = [
  ["auto", "自动识别格式", "Recognise the Format"],
  ["html", "按 HTML 网页", "As an HTML Page"],
  ["svg", "按 SVG 矢量图", "As SVG"],
  ["document", "按 Markdown 文档", "As a Markdown Document"],
  ["diagram", "按 Mermaid / 图表", "As Mermaid / a Diagram"],
  ["spreadsheet", "按 CSV 数据表", "As a CSV Table"],
  ["subtitle", "按 SRT 字幕", "As SRT Subtitles"],
  ["code", "按代码片段", "As a Code Snippet"],
];

/** The format a capture is stored as: the recognised one, or the user's choice over it. */
export interface CaptureFormat {
  mediaType: MediaKind;
  extension: string;
  mimeType: string;
  codeLanguage: string | null;
  formatLabel: string;
}

/** The recognised format, or the chosen one; a choice keeps the recognised title. */
export function chosenFormat(recognised: TextArtifactClassification, choice: FormatChoice): CaptureFormat {
  const language = recognised.codeLanguage ?? null;
  const as = (mediaType: MediaKind, extension: string, mimeType: string, formatLabel: string, codeLanguage = language) => ({
    mediaType,
    extension,
    mimeType,
    codeLanguage,
    formatLabel,
  });
  switch (choice) {
    case "auto":
      return as(recognised.mediaType, recognised.extension, recognised.mimeType, recognised.formatLabel);
    case "html":
      return as("html", "html", "text/html", tr("HTML 交互网页", "HTML web page"));
    case "svg":
      return as("svg", "svg", "image/svg+xml", tr("SVG 矢量图", "SVG vector"));
    case "diagram":
      return recognised.extension === "excalidraw"
        ? as("diagram", "excalidraw", "application/vnd.excalidraw+json", tr("Mermaid / Excalidraw 图表", "Mermaid / Excalidraw diagram"), "excalidraw")
        : as("diagram", "mmd", "text/vnd.mermaid", tr("Mermaid / Excalidraw 图表", "Mermaid / Excalidraw diagram"), "mermaid");
    case "spreadsheet":
      return as("spreadsheet", "csv", "text/csv", tr("CSV 数据表", "CSV table"));
    case "subtitle":
      return as("subtitle", "srt", "application/x-subrip", tr("SRT 字幕文件", "SRT subtitles"));
    case "code":
      return recognised.mediaType === "code"
        ? as("code", recognised.extension, recognised.mimeType, tr("代码片段", "Code snippet"), language ?? "typescript")
        : as("code", "ts", "text/plain", tr("代码片段", "Code snippet"), language ?? "typescript");
    case "document":
      return as("document", "md", "text/markdown", tr("Markdown 文档", "Markdown document"));
  }
}

const FILE_NAME_LIMIT = 48;

/** A file name from a title: characters no file system takes are dropped, white space becomes "-". */
export function artifactFileName(title: string, extension: string): string {
  const stem = Array.from(title.trim().replace(/[\\/:*?"<>|]/g, "").replace(/\s+/g, "-"))
    .slice(0, FILE_NAME_LIMIT)
    .join("");
  return `${stem || "artifact"}.${extension}`;
}

/** Tags typed as one text: split at commas (ASCII or full-width) and white space. */
export function splitTags(text: string): string[] {
  return text
    .split(/[,，\s]+/)
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "");
}

export interface CaptureInput {
  content: string;
  format: CaptureFormat;
  editedTitle: string | null;
  suggestedTitle: string;
  provider: string;
  prompt: string;
  projectId: string;
  tagsText: string;
  parentAssetId: string | null;
  linkParent: boolean;
}

/** The request record of the text-artifact command for what the dialog holds. */
export function captureRequest(input: CaptureInput) {
  const title = (input.editedTitle || input.suggestedTitle || "新建 AI 作品").trim();
  const prompt = input.prompt.trim();
  return {
    title,
    content: input.content,
    media_type: input.format.mediaType,
    file_name: artifactFileName(title, input.format.extension),
    mime_type: input.format.mimeType,
    provider: input.provider,
    user_prompt: prompt === "" ? null : prompt,
    code_language: input.format.codeLanguage,
    project_id: input.projectId === "" ? null : input.projectId,
    tags: splitTags(input.tagsText),
    parent_asset_id: input.parentAssetId !== null && input.linkParent ? input.parentAssetId : null,
  };
}

export type CaptureRequest = ReturnType<typeof captureRequest>;

/** Built-in samples: label, provider, creation prompt and text. */
export const CAPTURE_SAMPLES: ReadonlyArray<{ label: string; provider: string; prompt: string; content: string }> = [
  {
    label: "HTML 交互页",
    provider: "claude",
    prompt: "做一个带倒计时的新品预售落地页",
    content: `<!DOCTYPE html>
<html lang="zh">
<head>
  <meta charset="utf-8">
  <title>新品预售倒计时</title>
  <style>
    body { font-family: system-ui, sans-serif; background: #101418; color: #eef; display: grid; place-items: center; height: 100vh; margin: 0; }
    .card { padding: 32px 40px; border-radius: 18px; background: #1b232b; text-align: center; }
    .clock { font-size: 44px; letter-spacing: 2px; color: #5ac8cc; }
  </style>
</head>
<body>
  <div class="card">
    <h1>青柠气泡水 · 夏季限定</h1>
    <p class="clock" id="clock">00:10:00</p>
  </div>
  <script>
    let left = 600;
    setInterval(() => {
      left = Math.max(0, left - 1);
      const m = String(Math.floor(left / 60)).padStart(2, "0");
      const s = String(left % 60).padStart(2, "0");
      document.getElementById("clock").textContent = "00:" + m + ":" + s;
    }, 1000);
  </script>
</body>
</html>`,
  },
  {
    label: "SVG 架构图",
    provider: "claude",
    prompt: "画一张三层架构示意图（前端、服务、存储）",
    content: `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 420 260" font-family="sans-serif">
  <title>三层架构示意图</title>
  <rect width="420" height="260" fill="#101418"/>
  <g fill="#1b232b" stroke="#5ac8cc" stroke-width="2">
    <rect x="110" y="20" width="200" height="50" rx="10"/>
    <rect x="110" y="105" width="200" height="50" rx="10"/>
    <rect x="110" y="190" width="200" height="50" rx="10"/>
  </g>
  <g fill="#eef" font-size="16" text-anchor="middle">
    <text x="210" y="51">前端界面</text>
    <text x="210" y="136">服务接口</text>
    <text x="210" y="221">本地存储</text>
  </g>
  <g stroke="#fbbf24" stroke-width="2">
    <line x1="210" y1="70" x2="210" y2="105"/>
    <line x1="210" y1="155" x2="210" y2="190"/>
  </g>
</svg>`,
  },
  {
    label: "Markdown 报告",
    provider: "kimi",
    prompt: "整理一份季度内容复盘报告的提纲",
    content: `# 第三季度内容复盘

## 关键数据
- 发布作品 **128** 篇，较上季度增长 22%
- 平均完读率 61%

## 做得好的
1. 系列化选题带来稳定回访
2. 封面统一风格后点击率提升

## 下季度计划
- [ ] 建立素材复用清单
- [ ] 每周固定一次选题会

> 结论：集中精力做系列内容。`,
  },
];
