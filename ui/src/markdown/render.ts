import { articleTheme, type ArticleTheme } from "./themes.ts";

export interface RenderOptions {
  theme?: string | null;
  /** Replaces the theme's accent when it is "#" and 3 or 6 hexadecimal digits. */
  customAccentHex?: string | null;
  /** Article mode: web links become footnotes (editors of official accounts drop them). */
  wechatSafeLinks?: boolean;
}

export interface TocEntry {
  id: string;
  level: number;
  text: string;
}

export interface RenderResult {
  html: string;
  toc: TocEntry[];
  wordCount: number;
  lineCount: number;
}

interface Footnote {
  index: number;
  label: string;
  url: string;
}

interface RenderState {
  article: boolean;
  theme: ArticleTheme;
  accent: string;
  safeLinks: boolean;
  footnotes: Footnote[];
  footnoteByUrl: Map<string, number>;
  slugCounts: Map<string, number>;
}

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
export const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => ESCAPES[c]!);
const unescapeHtml = (text: string) =>
  text.replace(/&(amp|lt|gt|quot|#39);/g, (_, name: string) =>
    ({ amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'" })[name]!,
  );

// Placeholders for code spans and images while the rest of a line is formatted; the markers are
// private-use characters, removed from the input first so that no text can forge one.
const MARK_OPEN = "\uE000";
const MARK_CLOSE = "\uE001";
const MARKERS = /[\uE000-\uE003]/g;

/** A link or image address: no blanks, parentheses only in balanced pairs one deep. */
const TARGET = String.raw`((?:[^()\s]|\([^()\s]*\))+)`;
const BLANK = /\s/;
const QUOTE_ENTITY = "&quot;";

/**
 * Where the address part of a link ends when it starts at `at` (the "(" after "]"): the
 * address as TARGET reads it, an optional title in escaped quotes, and ")". Returns the
 * address and the index past ")", or null. Each piece has one possible end (the address
 * stops only at a blank, ")" or an unmatched "("; a title only at the first ")"), so no
 * other reading exists.
 */
function linkTail(text: string, at: number): { target: string; end: number } | null {
  if (text[at] !== "(") return null;
  let p = at + 1;
  for (;;) {
    const c = text[p];
    if (c === undefined) break;
    if (c !== "(" && c !== ")" && !BLANK.test(c)) {
      p += 1;
      continue;
    }
    if (c !== "(") break;
    let q = p + 1;
    while (q < text.length && text[q] !== "(" && text[q] !== ")" && !BLANK.test(text[q]!)) q += 1;
    if (text[q] !== ")") break;
    p = q + 1;
  }
  if (p === at + 1) return null;
  const target = text.slice(at + 1, p);
  if (text[p] === ")") return { target, end: p + 1 };
  let t = p;
  while (t < text.length && BLANK.test(text[t]!)) t += 1;
  if (t === p || !text.startsWith(QUOTE_ENTITY, t)) return null;
  const close = text.indexOf(")", t + QUOTE_ENTITY.length);
  if (close < 0 || close - QUOTE_ENTITY.length < t + QUOTE_ENTITY.length) return null;
  return text.startsWith(QUOTE_ENTITY, close - QUOTE_ENTITY.length) ? { target, end: close + 1 } : null;
}

/**
 * Every `[label](address "title")` (with `image`, every `![alt](…)`) replaced, leftmost first,
 * as a global regular expression would match them. The label runs to the first "]" after the
 * bracket, so every bracket before that "]" has the same one: when its address part fails they
 * all fail, and the scan moves on past it. Linear where the expression searched the rest of the
 * line again from every "[".
 */
export function replaceLinks(text: string, image: boolean, replace: (label: string, target: string) => string): string {
  let out = "";
  let copied = 0;
  let p = text.indexOf(image ? "![" : "[");
  while (p >= 0) {
    const open = image ? p + 1 : p;
    const close = text.indexOf("]", open + 1);
    if (close < 0) break;
    const tail = close === open + 1 && !image ? null : linkTail(text, close + 1);
    if (tail) {
      out += text.slice(copied, p) + replace(text.slice(open + 1, close), tail.target);
      copied = tail.end;
      p = text.indexOf(image ? "![" : "[", copied);
    } else {
      // An empty label fails alone; otherwise every start up to the "]" shares this failure.
      p = text.indexOf(image ? "![" : "[", close === open + 1 && !image ? open + 1 : close);
    }
  }
  return copied === 0 ? text : out + text.slice(copied);
}
const CONTROL_AND_SPACE = /[\u0000-\u0020\u007F-\u009F\s]+/g;
const ANCHOR = /^#[\p{L}\p{N}_\-\p{Script=Han}]+$/u;
const WEB_OR_MAIL = /^(?:https?:\/\/|mailto:)/i;
const WEB = /^https?:\/\//i;
const DATA_IMAGE = /^data:image\/(?:png|jpeg|jpg|webp|gif|avif|svg\+xml);base64,[A-Za-z0-9+/=]+$/i;
const ROOT_PATH = /^\/(?!\/)[^\s"'<>]*$/;

/** A link target kept as an address, or null when only the text may stay. */
export function safeLinkTarget(raw: string): string | null {
  if (ANCHOR.test(raw)) return raw;
  return WEB_OR_MAIL.test(raw.replace(CONTROL_AND_SPACE, "")) ? raw : null;
}

/** An image source kept as an address, or null when the image is refused. */
export function safeImageSource(raw: string): string | null {
  const compact = raw.replace(CONTROL_AND_SPACE, "");
  if (WEB.test(compact)) return raw;
  if (DATA_IMAGE.test(compact)) return compact;
  if (ROOT_PATH.test(raw)) return raw;
  return null;
}

function slugOf(text: string): string {
  const slug = text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}_\p{Script=Han}\s-]/gu, "")
    .trim()
    .replace(/\s+/g, "-");
  return Array.from(slug).slice(0, 48).join("") || "section";
}

function headingId(state: RenderState, text: string): string {
  const slug = slugOf(text);
  const uses = (state.slugCounts.get(slug) ?? 0) + 1;
  state.slugCounts.set(slug, uses);
  return uses === 1 ? `md-${slug}` : `md-${slug}-${uses}`;
}

/** Picks the article colour or the interface's custom property. */
function color(state: RenderState, key: keyof ArticleTheme, cssVar: string): string {
  if (!state.article) return `var(${cssVar})`;
  return key === "accent" ? state.accent : String(state.theme[key]);
}

const ARTICLE_FONT = "-apple-system,BlinkMacSystemFont,'PingFang SC','Hiragino Sans GB','Microsoft YaHei',sans-serif";
const SERIF_FONT = "'Songti SC','Noto Serif SC','STSong',Georgia,serif";
const MONO_FONT = "Menlo,Consolas,monospace";

function imageTag(state: RenderState, src: string, alt: string, block: boolean): string {
  const style = block
    ? `display:block;max-width:100%;margin:12px auto;border-radius:6px;border:1px solid ${color(state, "border", "--border-subtle")}`
    : `max-width:100%;border-radius:6px`;
  return `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}" style="${style}" />`;
}

/** Strong, struck and emphasised runs of already escaped text. */
function emphasisFor(state: RenderState) {
  const strong = state.article ? ` style="font-weight:700;color:${state.theme.text}"` : "";
  return (text: string) =>
    text
      .replace(/\*\*(.+?)\*\*|__(.+?)__/g, (_, a?: string, b?: string) => `<strong${strong}>${a ?? b}</strong>`)
      .replace(/~~(.+?)~~/g, (_, body: string) => `<del style="opacity:0.65">${body}</del>`)
      .replace(/(^|[^*])\*([^*\s][^*]*?)\*(?!\*)/g, (_, lead: string, body: string) => `${lead}<em>${body}</em>`);
}

/** Formats one line of text; every character of the input reaches the output escaped. */
function inline(state: RenderState, source: string): string {
  const emphasis = emphasisFor(state);
  const held: string[] = [];
  const hold = (html: string) => {
    held.push(html);
    return `${MARK_OPEN}${held.length - 1}${MARK_CLOSE}`;
  };
  const codeStyle = state.article
    ? `font-family:${MONO_FONT};font-size:13px;background:${state.theme.surface};color:${state.accent};padding:2px 6px;border-radius:4px;border:1px solid ${state.theme.border}`
    : `font-family:${MONO_FONT};background:var(--bg-input);color:var(--accent);padding:1px 5px;border-radius:4px`;
  let text = source.replace(MARKERS, "");
  text = text.replace(/`([^`]+)`/g, (_, code: string) => hold(`<code style="${codeStyle}">${escapeHtml(code)}</code>`));
  text = escapeHtml(text);
  // Links and images need "](": without it neither can be there.
  const linked = text.includes("](");
  if (linked) text = replaceLinks(text, true, (alt, src) => {
    const safe = safeImageSource(unescapeHtml(src));
    if (safe !== null) return hold(imageTag(state, safe, unescapeHtml(alt), true));
    return alt === "" ? "" : hold(`<span style="opacity:0.7">[${alt}]</span>`);
  });
  if (linked) text = replaceLinks(text, false, (label, target) => {
    const raw = unescapeHtml(target);
    const safe = safeLinkTarget(raw);
    if (safe === null) return label;
    if (state.article && state.safeLinks && WEB.test(safe.replace(CONTROL_AND_SPACE, ""))) {
      let index = state.footnoteByUrl.get(safe);
      if (index === undefined) {
        index = state.footnotes.length + 1;
        state.footnoteByUrl.set(safe, index);
        const plain = label.replace(/<[^>]*>|\uE000\d+\uE001/g, "").trim();
        state.footnotes.push({ index, label: plain === "" ? escapeHtml(safe) : plain, url: safe });
      }
      return hold(
        `<span style="color:${state.accent};border-bottom:1px dashed ${state.accent}">${emphasis(label)}</span><sup style="color:${state.accent}">[${index}]</sup>`,
      );
    }
    const style = `color:${color(state, "accent", "--accent")};text-decoration:none`;
    // The whole link is held so that no later rule can reach into its address.
    if (safe.startsWith("#")) return hold(`<a href="${escapeHtml(safe)}" style="${style}">${emphasis(label)}</a>`);
    return hold(`<a href="${escapeHtml(safe)}" target="_blank" rel="noopener noreferrer" style="${style}">${emphasis(label)}</a>`);
  });
  text = emphasis(text);
  const placeholder = new RegExp(`${MARK_OPEN}(\\d+)${MARK_CLOSE}`, "g");
  // Images may hold nothing, code spans may sit inside an image's alt text only as text: two rounds.
  for (let round = 0; round < 2; round += 1) text = text.replace(placeholder, (_, n: string) => held[Number(n)] ?? "");
  return text;
}

const FENCE = /^```\s*([\w+#.-]*)\s*$/;
const HEADING = /^(#{1,4})\s+(.*)$/;
const RULE = /^(?:-{3,}|\*{3,}|_{3,})$/;
const SEPARATOR = /^\|?\s*:?-{2,}:?\s*(?:\|\s*:?-{2,}:?\s*)*\|?$/;
const QUOTE = /^>\s?(.*)$/;
const BULLET = /^[-*+]\s+(.*)$/;
const NUMBERED = /^\d+\.\s+(.*)$/;
const IMAGE_LINE = new RegExp(`^!\\[([^\\]]*)\\]\\(${TARGET}(?:\\s+"[^"]*")?\\)$`);
const TASK = /^\[( |x|X)\]\s+(.*)$/;

const cellsOf = (line: string) =>
  line
    .trim()
    .replace(/^\|/, "")
    .replace(/\|$/, "")
    .split("|")
    .map((cell) => cell.trim());

function startsTable(lines: readonly string[], i: number): boolean {
  return (lines[i] ?? "").includes("|") && SEPARATOR.test((lines[i + 1] ?? "").trim());
}

function safeImageLine(line: string): RegExpMatchArray | null {
  const match = line.trim().match(IMAGE_LINE);
  return match && safeImageSource(match[2]!) !== null ? match : null;
}

function startsBlock(lines: readonly string[], i: number): boolean {
  const line = lines[i]!.trim();
  return (
    line === "" ||
    FENCE.test(line) ||
    HEADING.test(line) ||
    RULE.test(line) ||
    startsTable(lines, i) ||
    QUOTE.test(line) ||
    BULLET.test(line) ||
    NUMBERED.test(line) ||
    safeImageLine(line) !== null
  );
}

function headingHtml(state: RenderState, level: number, text: string, id: string): string {
  const body = inline(state, text);
  if (!state.article) {
    const size = [0, 22, 18, 15.5, 14][level];
    const serif = level <= 3 ? "font-family:var(--font-display);" : "";
    return `<h${level} id="${id}" style="${serif}font-size:${size}px;color:var(--text-primary);margin:18px 0 8px">${body}</h${level}>`;
  }
  const t = state.theme;
  const serif = t.serif && level <= 3 ? `font-family:${SERIF_FONT};` : "";
  let style: string;
  if (level === 1) style = `font-size:21px;font-weight:700;color:${t.text};padding-bottom:8px;border-bottom:2px solid ${state.accent};margin:24px 0 14px`;
  else if (level === 2 && t.id === "xhs")
    style = `font-size:16.5px;font-weight:700;color:${t.text};background:${t.soft};border-left:4px solid ${state.accent};border-radius:6px;padding:6px 10px;margin:22px 0 12px`;
  else if (level === 2) style = `font-size:17.5px;font-weight:700;color:${t.text};border-left:3px solid ${state.accent};padding-left:10px;margin:22px 0 12px`;
  else if (level === 3) style = `font-size:15px;font-weight:700;color:${state.accent};margin:18px 0 10px`;
  else style = `font-size:14px;font-weight:600;color:${t.secondary};margin:16px 0 8px`;
  return `<h${level} id="${id}" style="${serif}${style}">${body}</h${level}>`;
}

function codeBlock(state: RenderState, language: string, body: string[]): string {
  const bg = color(state, "codeBg", "--bg-input");
  const fg = color(state, "codeFg", "--text-primary");
  const border = color(state, "codeBorder", "--border-subtle");
  const header = language
    ? `<div style="font-size:11px;font-variant:small-caps;letter-spacing:0.06em;opacity:0.7;padding:6px 12px;border-bottom:1px solid ${border}">${escapeHtml(language)}</div>`
    : "";
  return (
    `<section style="background:${bg};color:${fg};border:1px solid ${border};border-radius:8px;margin:14px 0;overflow:hidden">${header}` +
    `<pre style="margin:0;padding:12px;overflow-x:auto;font-family:${MONO_FONT};font-size:12.5px;line-height:1.65"><code>${escapeHtml(body.join("\n"))}</code></pre></section>`
  );
}

function tableHtml(state: RenderState, header: string[], aligns: string[], rows: string[][]): string {
  const border = color(state, "border", "--border-subtle");
  const cell = (tag: string, text: string, column: number) =>
    `<${tag} style="text-align:${aligns[column] ?? "left"};padding:6px 10px;border:1px solid ${border}">${inline(state, text)}</${tag}>`;
  const head = `<tr>${header.map((text, c) => cell("th", text, c)).join("")}</tr>`;
  const body = rows.map((row) => `<tr>${row.map((text, c) => cell("td", text, c)).join("")}</tr>`).join("");
  return `<section style="overflow-x:auto;border:1px solid ${border};border-radius:6px;margin:14px 0"><table style="border-collapse:collapse;width:100%;font-size:13.5px"><thead>${head}</thead><tbody>${body}</tbody></table></section>`;
}

function listHtml(state: RenderState, items: string[], ordered: boolean): string {
  const tasks = items.map((item) => item.match(TASK));
  const holdsTask = tasks.some((task) => task !== null);
  const tag = ordered ? "ol" : "ul";
  const entries = items.map((item, i) => {
    const task = tasks[i];
    if (!task) return `<li style="margin:4px 0">${inline(state, item)}</li>`;
    const done = task[1] !== " ";
    const accent = color(state, "accent", "--accent");
    const box = done
      ? `<span style="display:inline-block;width:14px;height:14px;border-radius:3px;background:${accent};color:#fff;font-size:11px;line-height:14px;text-align:center;margin-right:6px">✓</span>`
      : `<span style="display:inline-block;width:14px;height:14px;border-radius:3px;border:1px solid ${color(state, "border", "--border-subtle")};margin-right:6px;vertical-align:-2px"></span>`;
    const text = inline(state, task[2]!);
    const body = done ? `<span style="color:${color(state, "muted", "--text-muted")};text-decoration:line-through">${text}</span>` : text;
    return `<li style="margin:4px 0;list-style:none">${box}${body}</li>`;
  });
  return `<${tag} style="margin:10px 0;padding-left:${holdsTask ? "4px" : "22px"}">${entries.join("")}</${tag}>`;
}

function renderBlocks(markdown: string, state: RenderState, toc: TocEntry[]): string[] {
  const lines = markdown.replace(/\r\n?/g, "\n").split("\n");
  const blocks: string[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!.trim();
    if (line === "") {
      i += 1;
      continue;
    }
    const fence = line.match(FENCE);
    if (fence) {
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !FENCE.test(lines[i]!.trim())) body.push(lines[i++]!);
      i += 1;
      blocks.push(codeBlock(state, fence[1] ?? "", body));
      continue;
    }
    const image = safeImageLine(line);
    if (image) {
      const alt = image[1]!;
      const caption = alt.trim()
        ? `<figcaption style="font-size:12px;color:${color(state, "muted", "--text-muted")};margin-top:6px">${escapeHtml(alt)}</figcaption>`
        : "";
      const src = safeImageSource(image[2]!)!;
      blocks.push(
        `<figure style="text-align:center;margin:16px 0"><img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}" style="max-width:100%;border-radius:8px" />${caption}</figure>`,
      );
      i += 1;
      continue;
    }
    const heading = line.match(HEADING);
    if (heading) {
      const level = heading[1]!.length;
      const text = heading[2]!.replace(MARKERS, "");
      const id = headingId(state, text);
      toc.push({ id, level, text: text.replace(/[`*_~]/g, "") });
      blocks.push(headingHtml(state, level, text, id));
      i += 1;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push(`<hr style="border:none;border-top:1px solid ${color(state, "border", "--border-subtle")};margin:20px 0" />`);
      i += 1;
      continue;
    }
    if (startsTable(lines, i)) {
      const header = cellsOf(line);
      const aligns = cellsOf(lines[i + 1]!).map((cell) =>
        cell.startsWith(":") && cell.endsWith(":") ? "center" : cell.endsWith(":") ? "right" : "left",
      );
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && lines[i]!.includes("|")) rows.push(cellsOf(lines[i++]!));
      blocks.push(tableHtml(state, header, aligns, rows));
      continue;
    }
    if (QUOTE.test(line)) {
      const texts: string[] = [];
      while (i < lines.length && QUOTE.test(lines[i]!.trim())) texts.push(inline(state, lines[i++]!.trim().match(QUOTE)![1]!));
      blocks.push(
        `<blockquote style="margin:14px 0;padding:10px 14px;background:${color(state, "surface", "--bg-elevated")};border-left:3px solid ${color(state, "accent", "--accent")};color:${color(state, "secondary", "--text-secondary")}">${texts.join("<br />")}</blockquote>`,
      );
      continue;
    }
    const listPattern = BULLET.test(line) ? BULLET : NUMBERED.test(line) ? NUMBERED : null;
    if (listPattern) {
      const items: string[] = [];
      while (i < lines.length && listPattern.test(lines[i]!.trim())) items.push(lines[i++]!.trim().match(listPattern)![1]!);
      blocks.push(listHtml(state, items, listPattern === NUMBERED));
      continue;
    }
    const texts = [inline(state, line)];
    i += 1;
    while (i < lines.length && !startsBlock(lines, i)) texts.push(inline(state, lines[i++]!.trim()));
    const style = state.article
      ? `margin:0 0 14px;font-size:14.5px;line-height:1.82;color:${state.theme.text}`
      : "margin:0 0 12px;line-height:1.75;color:var(--text-primary)";
    blocks.push(`<p style="${style}">${texts.join("<br />")}</p>`);
  }
  return blocks;
}

/** Ideographs counted one by one, other words by white space. */
export function wordCount(text: string): number {
  const ideographs = text.match(/\p{Script=Han}/gu)?.length ?? 0;
  const words = text.replace(/\p{Script=Han}/gu, " ").split(/\s+/).filter((w) => w !== "").length;
  return ideographs + words;
}

function render(markdown: string, options: RenderOptions, article: boolean): RenderResult {
  const theme = articleTheme(options.theme);
  const custom = (options.customAccentHex ?? "").trim();
  const state: RenderState = {
    article,
    theme,
    accent: /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(custom) ? custom : theme.accent,
    safeLinks: article && options.wechatSafeLinks !== false,
    footnotes: [],
    footnoteByUrl: new Map(),
    slugCounts: new Map(),
  };
  const toc: TocEntry[] = [];
  const blocks = renderBlocks(markdown, state, toc);
  if (state.safeLinks && state.footnotes.length > 0) {
    const entries = state.footnotes
      .map(
        (note) =>
          `<p style="margin:4px 0;font-size:12px;color:${theme.muted};word-break:break-all"><span style="color:${state.accent}">[${note.index}]</span> ${note.label}：${escapeHtml(note.url)}</p>`,
      )
      .join("");
    blocks.push(
      `<section style="margin-top:24px;padding-top:12px;border-top:1px solid ${theme.border}"><p style="font-size:13px;font-weight:700;color:${theme.secondary};margin:0 0 6px">参考链接</p>${entries}</section>`,
    );
  }
  return { html: blocks.join("\n"), toc, wordCount: wordCount(markdown), lineCount: markdown.split(/\r\n?|\n/).length };
}

/** The in-app preview, coloured by the interface's theme properties. */
export function renderMarkdownPreview(markdown: string, options: RenderOptions = {}): RenderResult {
  return render(markdown, options, false);
}

/** A self-contained article with inline styles, for pasting into an official-account editor. */
export function renderMarkdownArticle(markdown: string, options: RenderOptions = {}): string {
  const result = render(markdown, options, true);
  const theme = articleTheme(options.theme);
  return `<section style="font-family:${ARTICLE_FONT};font-size:15px;line-height:1.82;color:${theme.text};background:${theme.canvas};letter-spacing:0.02em;padding:12px 14px">${result.html}</section>`;
}

/**
 * Copies the article as rich text with the Markdown as its plain form; where the clipboard
 * refuses rich items (some web views do), the HTML goes as plain text. False when both fail.
 */
export async function copyArticle(markdown: string, options: RenderOptions = {}): Promise<boolean> {
  const html = renderMarkdownArticle(markdown, options);
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  try {
    if (!clipboard?.write || typeof ClipboardItem === "undefined") throw new Error("no rich clipboard");
    await clipboard.write([
      new ClipboardItem({
        "text/html": new Blob([html], { type: "text/html" }),
        "text/plain": new Blob([markdown], { type: "text/plain" }),
      }),
    ]);
    return true;
  } catch {
    try {
      if (!clipboard?.writeText) return false;
      await clipboard.writeText(html);
      return true;
    } catch {
      return false;
    }
  }
}
