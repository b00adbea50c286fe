/**
 * The search box's reading of its own line: which tokens are filters the user
 * can see as chips, and how the syntax pills add and remove them. Only the
 * text is edited here; the native query decides what matches.
 */

export type ChipLanguage = "zh" | "en";

export interface SearchToken {
  /** The token as typed, quotes included. */
  raw: string;
  /** The token without its double quotes. */
  text: string;
}

export interface SearchChip {
  key: string;
  raw: string;
  category: string;
  label: string;
  value: string;
  excluded: boolean;
  conflictSlot: string;
  canonicalId: string;
}

// Unicode White_Space, the same set the search language splits on.
const WHITE_SPACE = /[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/u;

/** Splits at white space outside double quotes; quotes stay in `raw` only. */
export function tokenizeSearch(text: string): SearchToken[] {
  const tokens: SearchToken[] = [];
  let raw = "";
  let plain = "";
  let quoted = false;
  const flush = () => {
    if (raw !== "") tokens.push({ raw, text: plain });
    raw = "";
    plain = "";
  };
  for (const ch of text) {
    if (ch === '"') {
      quoted = !quoted;
      raw += ch;
    } else if (!quoted && WHITE_SPACE.test(ch)) {
      flush();
    } else {
      raw += ch;
      plain += ch;
    }
  }
  flush();
  return tokens;
}

type Labels = readonly [zh: string, en: string];
type WordRow = readonly [canonical: string, words: readonly string[], labels: Labels];

function wordTable(rows: readonly WordRow[]) {
  const byWord = new Map<string, string>();
  const labels = new Map<string, Labels>();
  for (const [canonical, words, label] of rows) {
    labels.set(canonical, label);
    for (const word of words) byWord.set(word, canonical);
  }
  return {
    lookup: (word: string) => byWord.get(word.trim().toLowerCase()) ?? null,
    label: (canonical: string, lang: ChipLanguage) => pick(labels.get(canonical)!, lang),
  };
}

const pick = (labels: Labels, lang: ChipLanguage) => (lang === "en" ? labels[1] : labels[0]);

const STATUS = wordTable([
  ["draft", ["draft", "草稿", "初稿"], ["草稿", "Draft"]],
  ["review", ["review", "待审", "审阅", "审阅中", "审核"], ["待审", "In Review"]],
  ["ready", ["ready", "待发", "就绪", "可交付", "定稿"], ["待发", "Ready"]],
  ["published", ["published", "已发", "已发布", "已上线"], ["已发", "Published"]],
]);

const CHANNEL = wordTable([
  ["xhs", ["xhs", "xiaohongshu", "red", "小红书"], ["小红书", "Rednote"]],
  ["wechat", ["wechat", "wx", "mp", "公众号", "微信"], ["公众号", "WeChat"]],
  ["bilibili", ["bilibili", "bili", "b站", "哔哩哔哩"], ["B站", "Bilibili"]],
  ["douyin", ["douyin", "dy", "tiktok", "抖音"], ["抖音", "Douyin"]],
  ["zhihu", ["zhihu", "知乎"], ["知乎", "Zhihu"]],
  ["x", ["x", "twitter", "推特"], ["X", "X"]],
]);

const MEDIA = wordTable([
  ["image", ["image", "img", "pic", "photo", "图片", "图像"], ["图片", "Image"]],
  ["video", ["video", "vid", "mp4", "视频"], ["视频", "Video"]],
  [
    "presentation",
    ["ppt", "pptx", "presentation", "slides", "slide", "演示", "幻灯片"],
    ["演示 PPT", "Slides"],
  ],
  ["document", ["doc", "docx", "document", "pdf", "md", "markdown", "文档"], ["文档", "Document"]],
  [
    "spreadsheet",
    ["spreadsheet", "sheet", "excel", "xlsx", "csv", "tsv", "table", "表格", "数据表"],
    ["表格", "Sheet"],
  ],
  ["diagram", ["diagram", "mermaid", "flowchart", "图表", "流程图", "架构图"], ["图表", "Diagram"]],
  ["subtitle", ["subtitle", "sub", "srt", "vtt", "字幕"], ["字幕", "Subtitles"]],
  ["archive", ["archive", "zip", "压缩包", "工程包"], ["压缩包", "Archive"]],
  ["model3d", ["model3d", "3d", "glb", "模型", "3d模型"], ["3D 模型", "3D Model"]],
  ["svg", ["svg", "vector", "矢量"], ["矢量 SVG", "SVG"]],
  ["html", ["html", "htm", "web", "artifact", "网页", "互动网页"], ["交互网页", "HTML"]],
  ["audio", ["audio", "sound", "music", "音频"], ["音频", "Audio"]],
  ["code", ["code", "script", "代码"], ["代码", "Code"]],
]);

const ASPECT = wordTable([
  ["square", ["square", "sq", "1:1", "方图", "方形"], ["方图 1:1", "Square 1:1"]],
  ["landscape", ["landscape", "h", "wide", "横版", "横向", "宽屏"], ["横版", "Landscape"]],
  ["portrait", ["portrait", "v", "tall", "竖版", "竖向"], ["竖版", "Portrait"]],
]);

const HAS = wordTable([
  ["psd", ["psd", "psb", "图层"], ["PSD 源文件", "PSD Source"]],
  ["annotations", ["annotation", "annotations", "标注", "批注"], ["修改批注", "Annotations"]],
  ["notes", ["note", "notes", "备注"], ["审片备注", "Notes"]],
]);

const same = (name: string): Labels => [name, name];
const PROVIDER = wordTable([
  ["chatgpt", ["chatgpt", "gpt", "openai"], same("ChatGPT")],
  ["claude", ["claude", "anthropic"], same("Claude")],
  ["gemini", ["gemini", "google"], same("Gemini")],
  ["grok", ["grok", "xai"], same("Grok")],
  ["sora", ["sora"], same("Sora")],
  ["runway", ["runway"], same("Runway")],
  ["gamma", ["gamma"], same("Gamma")],
  ["kimi", ["kimi", "moonshot"], same("Kimi")],
  ["deepseek", ["deepseek", "深度求索"], same("DeepSeek")],
  ["doubao", ["doubao", "seedream", "豆包"], ["豆包", "Doubao"]],
  ["qwen", ["qwen", "qianwen", "tongyi", "wanx", "千问", "通义", "通义千问"], ["通义千问", "Qwen"]],
  ["yuanbao", ["yuanbao", "hunyuan", "元宝", "腾讯元宝", "混元"], ["腾讯元宝", "Yuanbao"]],
  ["jimeng", ["jimeng", "dreamina", "即梦"], ["即梦 AI", "Jimeng AI"]],
  ["kling", ["kling", "klingai", "可灵"], ["可灵", "Kling"]],
  ["lovart", ["lovart"], same("Lovart")],
  ["midjourney", ["midjourney", "mj"], same("Midjourney")],
  ["photoshop", ["photoshop", "ps"], same("Photoshop")],
  ["pixelwharf", ["pixelwharf"], same("PixelWharf")],
  ["web_editor", ["web_editor", "editor"], ["在线精修", "Web Editor"]],
  ["manual", ["manual", "local", "本地"], ["本地导入", "Local Import"]],
  ["eagle", ["eagle"], same("Eagle")],
]);

const TRUE_WORDS = new Set(["yes", "y", "true", "1", "是", "有"]);
const FALSE_WORDS = new Set(["no", "n", "false", "0", "否", "无"]);

function boolWord(word: string): boolean | null {
  const lower = word.trim().toLowerCase();
  if (TRUE_WORDS.has(lower)) return true;
  if (FALSE_WORDS.has(lower)) return false;
  return null;
}

/** The rating a value names, written as the chip shows it; null when unreadable. */
export function ratingLabel(value: string): string | null {
  const v = value.trim();
  const clamp = (n: number) => Math.min(5, Math.max(0, n));
  const inRange = (n: number) => n >= 0 && n <= 5;
  let m = /^(\d)\+$/.exec(v) ?? /^>=(\d)$/.exec(v);
  if (m) return inRange(Number(m[1])) ? `≥${m[1]}★` : null;
  if ((m = /^>(\d)$/.exec(v))) return `≥${clamp(Number(m[1]) + 1)}★`;
  if ((m = /^<=(\d)$/.exec(v))) return inRange(Number(m[1])) ? `≤${m[1]}★` : null;
  if ((m = /^<(\d)$/.exec(v))) return `≤${clamp(Number(m[1]) - 1)}★`;
  if ((m = /^=?(\d)$/.exec(v))) return inRange(Number(m[1])) ? `${m[1]}★` : null;
  return null;
}

const DATE_WORDS: ReadonlyArray<readonly [readonly string[], Labels]> = [
  [["today", "今天", "今日"], ["今天", "Today"]],
  [["yesterday", "昨天"], ["昨天", "Yesterday"]],
  [["week", "本周", "近7天", "7d", "7天"], ["近 7 天", "Last 7d"]],
  [["month", "本月", "近30天", "30d", "30天"], ["近 30 天", "Last 30d"]],
  [["year", "今年", "1y", "365d"], ["近 1 年", "Last Year"]],
];
const DATE_UNITS: Record<string, Labels> = {
  h: ["小时", "h"],
  d: ["天", "d"],
  w: ["周", "w"],
  m: ["个月", "m"],
  y: ["年", "y"],
};

export function dateLabel(value: string, lang: ChipLanguage): string | null {
  const lower = value.trim().toLowerCase();
  for (const [words, labels] of DATE_WORDS) if (words.includes(lower)) return pick(labels, lang);
  const m = /^(\d+)([hdwmy天])$/u.exec(lower);
  if (!m) return null;
  const unit = DATE_UNITS[m[2] === "天" ? "d" : m[2]!]!;
  return lang === "en" ? `Last ${m[1]}${unit[1]}` : `近 ${m[1]} ${unit[0]}`;
}

const NUMERIC_RATIO = /^(\d+(?:\.\d+)?)\s*[:/：]\s*(\d+(?:\.\d+)?)$/u;

type KeyFamily =
  | "tag"
  | "status"
  | "published"
  | "unpublished"
  | "provider"
  | "media"
  | "aspect"
  | "rating"
  | "hit"
  | "has"
  | "date";

const KEY_FAMILIES: ReadonlyMap<string, KeyFamily> = new Map(
  (
    [
      ["tag", ["tag", "tags", "标签"]],
      ["status", ["status", "workflow", "stage", "状态", "流转", "进度"]],
      ["published", ["published", "pub", "channel", "已发", "已发布", "渠道"]],
      ["unpublished", ["unpublished", "未发", "未发布"]],
      ["provider", ["provider", "source", "来源"]],
      ["media", ["type", "media", "kind", "类型", "模态"]],
      ["aspect", ["aspect", "ratio", "比例", "画幅"]],
      ["rating", ["stars", "star", "rating", "星级", "评分"]],
      ["hit", ["hit", "viral", "爆款"]],
      ["has", ["has", "含", "包含"]],
      ["date", ["date", "time", "日期", "时间"]],
    ] as const
  ).flatMap(([family, keys]) => keys.map((key) => [key, family as KeyFamily] as const)),
);

/** Recognised words of a "|"-separated value, in order, without repeats. */
function recognisedList(value: string, lookup: (word: string) => string | null): string[] {
  const out: string[] = [];
  for (const part of value.split("|")) {
    const canonical = lookup(part);
    if (canonical !== null && !out.includes(canonical)) out.push(canonical);
  }
  return out;
}

type ChipParts = Omit<SearchChip, "key" | "raw">;

function tagChip(tagText: string, excluded: boolean, lang: ChipLanguage): ChipParts | null {
  const parts = tagText
    .split("|")
    .map((part) => part.trim())
    .filter((part) => part !== "");
  if (parts.length === 0) return null;
  const value = `#${parts.join(" | ")}`;
  const id = `tag:${excluded ? "-" : "+"}${parts.join("|").toLowerCase()}`;
  return {
    category: "tag",
    label: excluded ? pick(["排除标签", "Exclude Tag"], lang) : pick(["标签", "Tag"], lang),
    value,
    excluded,
    conflictSlot: id,
    canonicalId: id,
  };
}

function keyedChip(family: KeyFamily, value: string, excluded: boolean, lang: ChipLanguage): ChipParts | null {
  const sign = excluded ? "-" : "+";
  switch (family) {
    case "tag":
      return tagChip(value, excluded, lang);
    case "status": {
      const statuses = recognisedList(value, STATUS.lookup);
      if (statuses.length === 0) return null;
      return {
        category: "status",
        label: excluded ? pick(["排除状态", "Not Status"], lang) : pick(["状态", "Status"], lang),
        value: statuses.map((s) => STATUS.label(s, lang)).join(" / "),
        excluded,
        conflictSlot: "status",
        canonicalId: `status:${sign}${statuses.join("|")}`,
      };
    }
    case "published":
    case "unpublished": {
      const channels = recognisedList(value, CHANNEL.lookup);
      if (channels.length === 0) return null;
      const unpublished = (family === "unpublished") !== excluded;
      const set = [...channels].sort().join("|");
      return {
        category: "published",
        label: unpublished ? pick(["未发渠道", "Unpublished"], lang) : pick(["已发渠道", "Published"], lang),
        value: channels.map((c) => CHANNEL.label(c, lang)).join(" / "),
        excluded: unpublished,
        conflictSlot: `channel:${set}`,
        canonicalId: `channel:${unpublished ? "-" : "+"}${set}`,
      };
    }
    case "provider": {
      const provider = PROVIDER.lookup(value);
      if (provider === null) return null;
      return {
        category: "provider",
        label: excluded ? pick(["排除来源", "Not Source"], lang) : pick(["来源", "Source"], lang),
        value: PROVIDER.label(provider, lang),
        excluded,
        conflictSlot: `provider:${provider}`,
        canonicalId: `provider:${sign}${provider}`,
      };
    }
    case "media": {
      const kind = MEDIA.lookup(value);
      if (kind === null) return null;
      return {
        category: "media",
        label: pick(["模态", "Modality"], lang),
        value: MEDIA.label(kind, lang),
        excluded,
        conflictSlot: "media",
        canonicalId: `media:${sign}${kind}`,
      };
    }
    case "aspect": {
      const aspect = ASPECT.lookup(value);
      if (aspect !== null) {
        return {
          category: "aspect",
          label: pick(["画幅", "Aspect"], lang),
          value: ASPECT.label(aspect, lang),
          excluded,
          conflictSlot: "aspect",
          canonicalId: `aspect:${sign}${aspect}`,
        };
      }
      const m = NUMERIC_RATIO.exec(value.trim());
      if (!m) return null;
      const ratio = `${Number(m[1])}:${Number(m[2])}`;
      return {
        category: "aspect",
        label: pick(["比例", "Ratio"], lang),
        value: ratio,
        excluded,
        conflictSlot: "aspect",
        canonicalId: `aspect:${sign}${ratio}`,
      };
    }
    case "rating": {
      const rating = ratingLabel(value);
      if (rating === null) return null;
      return {
        category: "rating",
        label: pick(["评分", "Rating"], lang),
        value: rating,
        excluded,
        conflictSlot: "rating",
        canonicalId: `rating:${sign}${rating}`,
      };
    }
    case "hit": {
      const word = boolWord(value);
      if (word === null) return null;
      const hit = excluded ? !word : word;
      return {
        category: "hit",
        label: pick(["爆款", "Viral Hit"], lang),
        value: hit ? pick(["是", "Yes"], lang) : pick(["否", "No"], lang),
        excluded: !hit,
        conflictSlot: "hit",
        canonicalId: `hit:${hit}`,
      };
    }
    case "has": {
      const has = HAS.lookup(value);
      if (has === null) return null;
      return {
        category: "has",
        label: excluded ? pick(["不含", "Without"], lang) : pick(["包含", "Has"], lang),
        value: HAS.label(has, lang),
        excluded,
        conflictSlot: `has:${has}`,
        canonicalId: `has:${sign}${has}`,
      };
    }
    case "date": {
      const date = dateLabel(value, lang);
      if (date === null) return null;
      // Labels are the canonical form: "7d" and "week" mean the same span.
      return {
        category: "date",
        label: pick(["时间", "Date"], lang),
        value: date,
        excluded,
        conflictSlot: "date",
        canonicalId: `date:${sign}${dateLabel(value, "en")}`,
      };
    }
  }
}

/** The chip one token gives, without its bar key; null for free text. */
export function chipOfToken(token: SearchToken, lang: ChipLanguage): ChipParts | null {
  let text = token.text.trim();
  if (text === "" || text === "-") return null;
  let excluded = false;
  if (text.startsWith("-")) {
    excluded = true;
    text = text.slice(1);
  }
  if (text.startsWith("#")) return tagChip(text.slice(1), excluded, lang);
  const colon = /[:：]/u.exec(text);
  if (!colon) return null;
  const key = text.slice(0, colon.index).trim().toLowerCase();
  const value = text.slice(colon.index + 1).trim();
  const family = KEY_FAMILIES.get(key);
  if (family === undefined || value === "") return null;
  return keyedChip(family, value, excluded, lang);
}

/** Every chip of a search text, in token order. */
export function searchChips(text: string, lang: ChipLanguage): SearchChip[] {
  const chips: SearchChip[] = [];
  tokenizeSearch(text).forEach((token, index) => {
    const parts = chipOfToken(token, lang);
    if (parts) chips.push({ ...parts, key: `${index}:${token.raw}`, raw: token.raw });
  });
  return chips;
}

const joinTokens = (tokens: SearchToken[]) =>
  tokens
    .map((token) => token.raw)
    .join(" ")
    .trim();

/** The text without the first token whose raw or unquoted text is the chip's raw token. */
export function removeChipToken(text: string, raw: string): string {
  const tokens = tokenizeSearch(text);
  const index = tokens.findIndex((token) => token.raw === raw || token.text === raw);
  if (index >= 0) tokens.splice(index, 1);
  return joinTokens(tokens);
}

/** The text without any token that gives a chip. */
export function clearChipTokens(text: string, lang: ChipLanguage): string {
  return searchChips(text, lang).reduce((rest, chip) => removeChipToken(rest, chip.raw), text);
}

/** Adds the pill's token, or takes it away when it is already in effect. */
export function togglePillToken(text: string, pillToken: string): string {
  const tokens = tokenizeSearch(text);
  const pill = chipOfToken({ raw: pillToken, text: pillToken }, "zh");
  if (pill === null) {
    const index = tokens.findIndex((token) => token.raw.toLowerCase() === pillToken.toLowerCase());
    if (index >= 0) tokens.splice(index, 1);
    else tokens.push({ raw: pillToken, text: pillToken });
    return joinTokens(tokens);
  }
  const out: SearchToken[] = [];
  let switchedOff = false;
  let replaced = false;
  for (const token of tokens) {
    const chip = chipOfToken(token, "zh");
    if (chip?.canonicalId === pill.canonicalId) {
      switchedOff = true;
    } else if (chip?.conflictSlot === pill.conflictSlot) {
      if (!replaced) out.push({ raw: pillToken, text: pillToken });
      replaced = true;
    } else {
      out.push(token);
    }
  }
  if (!switchedOff && !replaced) out.push({ raw: pillToken, text: pillToken });
  return joinTokens(out);
}

/** Whether a token of the text already has the pill's meaning. */
export function pillIsActive(text: string, pillToken: string): boolean {
  const pill = chipOfToken({ raw: pillToken, text: pillToken }, "zh");
  if (pill === null) return false;
  return tokenizeSearch(text).some((token) => chipOfToken(token, "zh")?.canonicalId === pill.canonicalId);
}

export interface SyntaxPill {
  token: string;
  label: Labels;
}
export interface SyntaxPillGroup {
  title: Labels;
  pills: SyntaxPill[];
}

const providerPill = (id: string, labels?: Labels): SyntaxPill => ({
  token: `provider:${id}`,
  label: labels ?? same(PROVIDER.label(id, "en")),
});

export const SYNTAX_PILL_GROUPS: readonly SyntaxPillGroup[] = [
  {
    title: ["交付流转状态", "Workflow Status"],
    pills: [
      { token: "status:draft", label: ["草稿", "Draft"] },
      { token: "status:review", label: ["待审修改", "In Review"] },
      { token: "status:ready", label: ["待发定稿", "Ready"] },
      { token: "status:published", label: ["已发布", "Published"] },
    ],
  },
  {
    title: ["未发渠道查漏", "Unpublished Channels"],
    pills: [
      { token: "-published:xhs", label: ["未发小红书", "Not on Rednote"] },
      { token: "-published:wechat", label: ["未发公众号", "Not on WeChat"] },
      { token: "-published:bilibili", label: ["未发 B 站", "Not on Bilibili"] },
      { token: "-published:douyin", label: ["未发抖音", "Not on Douyin"] },
      { token: "-published:zhihu", label: ["未发知乎", "Not on Zhihu"] },
      { token: "-published:x", label: ["未发 X", "Not on X"] },
    ],
  },
  {
    title: ["AI 来源平台", "AI Providers"],
    pills: [
      providerPill("chatgpt"),
      providerPill("midjourney"),
      providerPill("claude"),
      providerPill("sora"),
      providerPill("jimeng", ["即梦 AI", "Jimeng AI"]),
      providerPill("lovart"),
      providerPill("gamma"),
      providerPill("kling", ["可灵", "Kling"]),
    ],
  },
  {
    title: ["模态与画幅", "Modality & Aspect"],
    pills: [
      { token: "type:image", label: ["图片", "Image"] },
      { token: "type:video", label: ["视频", "Video"] },
      { token: "type:ppt", label: ["演示 PPT", "Slides"] },
      { token: "type:doc", label: ["文档", "Document"] },
      { token: "type:html", label: ["交互网页", "HTML"] },
      { token: "type:svg", label: ["矢量 SVG", "SVG"] },
      { token: "aspect:portrait", label: ["竖版", "Portrait"] },
      { token: "aspect:landscape", label: ["横版", "Landscape"] },
      { token: "aspect:square", label: ["方图 1:1", "Square"] },
    ],
  },
  {
    title: ["高分与爆款", "Top Rated & Viral"],
    pills: [
      { token: "stars:>=4", label: ["高分 4★+", "4★ & Up"] },
      { token: "stars:5", label: ["5★ 精选", "5★ Best"] },
      { token: "hit:true", label: ["爆款复盘", "Viral Hit"] },
      { token: "has:annotations", label: ["含修改批注", "Annotated"] },
      { token: "has:psd", label: ["含 PSD 工程", "Has PSD"] },
      { token: "date:7d", label: ["近 7 天", "Last 7d"] },
    ],
  },
];

export function pickLabel(labels: Labels, lang: ChipLanguage): string {
  return pick(labels, lang);
}

/**
 * The search text after choosing a tag suggestion: alone in an empty box, in
 * place of the last word when both are tags or both hold a colon, else appended.
 */
export function applyTagSuggestion(text: string, tagName: string): string {
  const insert = `#${tagName} `;
  if (text.trim() === "") return insert;
  const lastSpace = Math.max(text.lastIndexOf(" "), text.lastIndexOf("\u3000"));
  const lastWord = text.slice(lastSpace + 1);
  const hasColon = (word: string) => /[:：]/u.test(word);
  if (lastWord.startsWith("#") || (hasColon(lastWord) && hasColon(insert))) {
    return text.slice(0, lastSpace + 1) + insert;
  }
  return `${text.replace(/\s+$/u, "")} ${insert}`;
}
