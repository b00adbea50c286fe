/** Text length in code points, as the platforms count it. */
const len = (text: string) => Array.from(text).length;
const pad2 = (n: number) => String(n).padStart(2, "0");

const FENCE = /^```/;
const RULE = /^(?:-{3,}|\*{3,}|_{3,})$/;
const SEPARATOR = /^\|?\s*:?-{2,}:?\s*(?:\|\s*:?-{2,}:?\s*)*\|?$/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const QUOTE = /^>\s?(.*)$/;
const TASK = /^[-*+]\s+\[( |x|X)\]\s+(.*)$/;
const BULLET = /^[-*+]\s+(.*)$/;
const NUMBERED = /^(\d+)\.\s+(.*)$/;

/**
 * Every `[text](target)` (with `bang`, every `![text](target)`) replaced, scanning from the left
 * as a global regular expression would. The text is what lies up to the first "]" and the
 * target up to the first ")", so each candidate has a single possible end; those ends only move
 * forward as the scan does, and finding them once keeps the scan linear where the expression
 * would search the rest of the text again from every "[" ("[[[[…", "[a](" repeated).
 */
export function replaceBracketed(text: string, bang: boolean, allowEmpty: boolean, replace: (inner: string) => string): string {
  let out = "";
  let copied = 0;
  let close = -1; // the first "]" at or after the position last asked for
  let paren = -1; // the first ")" at or after the position last asked for
  const nextAt = (char: string, from: number, cached: number) =>
    cached >= from || cached === text.length ? cached : (() => {
      const at = text.indexOf(char, from);
      return at < 0 ? text.length : at;
    })();
  for (let p = text.indexOf(bang ? "![" : "[", 0); p >= 0; p = text.indexOf(bang ? "![" : "[", p + 1)) {
    if (p < copied) continue;
    const open = bang ? p + 1 : p;
    close = nextAt("]", open + 1, close);
    if (close === text.length) break;
    if (close === open + 1 && !allowEmpty) continue;
    if (text[close + 1] !== "(") continue;
    paren = nextAt(")", close + 2, paren);
    if (paren === text.length) break;
    out += text.slice(copied, p) + replace(text.slice(open + 1, close));
    copied = paren + 1;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

/** Markdown reduced to its words: images to their alt text, links to their text, marks dropped. */
export function stripMarkdown(text: string): string {
  const withoutImages = replaceBracketed(text, true, true, (alt) => (alt.trim() === "" ? "" : `[图：${alt}]`));
  return replaceBracketed(withoutImages, false, false, (inner) => inner)
    .replace(/`([^`]+)`/g, "$1")
    .replace(/\*\*(.+?)\*\*|__(.+?)__/g, (_, a?: string, b?: string) => a ?? b ?? "")
    .replace(/~~(.+?)~~/g, "$1")
    .replace(/(^|[^*])\*([^*\s][^*]*?)\*(?!\*)/g, "$1$2")
    .trim();
}

/** Markdown as a plain post with typographic markers, then the given tags the text lacks. */
export function plainPost(markdown: string, tags: readonly string[] = []): string {
  const out: string[] = [];
  let code = false;
  let section = 0;
  const lastEmpty = () => out.length === 0 || out[out.length - 1] === "";
  for (const raw of markdown.replace(/\r\n?/g, "\n").split("\n")) {
    const line = raw.trim();
    if (FENCE.test(line)) {
      code = !code;
      continue;
    }
    if (code) {
      if (line !== "") out.push(`  ${line}`);
      continue;
    }
    if (line === "") {
      if (!lastEmpty()) out.push("");
      continue;
    }
    if (RULE.test(line)) {
      out.push("──────────");
      continue;
    }
    if (line.includes("|") && SEPARATOR.test(line)) continue;
    if (line.startsWith("|") && line.endsWith("|")) {
      const cells = line.slice(1, -1).split("|").map((cell) => stripMarkdown(cell.trim())).filter((cell) => cell !== "");
      out.push(`· ${cells.join(" ｜ ")}`);
      continue;
    }
    const heading = line.match(HEADING);
    if (heading) {
      const level = heading[1]!.length;
      const text = stripMarkdown(heading[2]!);
      if (level === 1) out.push(`【${text}】`);
      else if (level === 2) {
        if (!lastEmpty()) out.push("");
        section += 1;
        out.push(`▎${pad2(section)} · ${text}`);
      } else out.push(`▸ ${text}`);
      continue;
    }
    const quote = line.match(QUOTE);
    if (quote) {
      out.push(`「${stripMarkdown(quote[1]!)}」`);
      continue;
    }
    const task = line.match(TASK);
    if (task) {
      out.push(`${task[1] === " " ? "○" : "✓"} ${stripMarkdown(task[2]!)}`);
      continue;
    }
    const bullet = line.match(BULLET);
    if (bullet) {
      out.push(`• ${stripMarkdown(bullet[1]!)}`);
      continue;
    }
    const numbered = line.match(NUMBERED);
    if (numbered) {
      out.push(`${numbered[1]}. ${stripMarkdown(numbered[2]!)}`);
      continue;
    }
    const plain = stripMarkdown(line);
    if (plain !== "") out.push(plain);
  }
  const body = out.join("\n").replace(/\n{3,}/g, "\n\n").trim();
  const present = new Set(Array.from(body.matchAll(/#([^\s#]{1,24})/g), (m) => m[1]!.toLowerCase()));
  const added: string[] = [];
  for (const tag of tags) {
    const name = tag.replace(/^#+/, "").replace(/\s+/g, "");
    if (name === "" || present.has(name.toLowerCase())) continue;
    present.add(name.toLowerCase());
    added.push(`#${name}`);
  }
  if (added.length === 0) return body;
  return body === "" ? added.join(" ") : `${body}\n\n${added.join(" ")}`;
}

/** The blocks a thread is cut from: paragraphs, headings, list items and quotes as plain text. */
function threadBlocks(markdown: string): string[] {
  const blocks: string[] = [];
  let paragraph: string[] = [];
  let code = false;
  const flush = () => {
    const text = paragraph.join(" ").replace(/\s+/g, " ").trim();
    if (text !== "") blocks.push(text);
    paragraph = [];
  };
  for (const raw of markdown.replace(/\r\n?/g, "\n").split("\n")) {
    const line = raw.trim();
    if (FENCE.test(line)) {
      code = !code;
      flush();
      continue;
    }
    if (code) continue;
    if (line === "" || RULE.test(line) || (line.includes("|") && SEPARATOR.test(line))) {
      flush();
      continue;
    }
    const heading = line.match(HEADING);
    const task = line.match(TASK);
    const bullet = line.match(BULLET);
    const quote = line.match(QUOTE);
    const own = heading
      ? stripMarkdown(heading[2]!)
      : task
        ? `• ${stripMarkdown(task[2]!)}`
        : bullet
          ? `• ${stripMarkdown(bullet[1]!)}`
          : quote
            ? stripMarkdown(quote[1]!)
            : null;
    if (own !== null) {
      flush();
      if (own !== "" && own !== "•") blocks.push(own);
      continue;
    }
    paragraph.push(stripMarkdown(line));
  }
  flush();
  return blocks;
}

const BLANK = /\s/;

/**
 * Cuts a sentence longer than the width at its last blank (unless that lies in the first half).
 * Works on the code points once: cutting and re-reading the rest each time is quadratic in a
 * long sentence without stops.
 */
function cutLong(sentence: string, width: number): string[] {
  const parts: string[] = [];
  const chars = Array.from(sentence.trim());
  let start = 0;
  while (chars.length - start > width) {
    let at = width;
    for (let i = start + width - 1; i >= start + width / 2; i -= 1) {
      if (chars[i] === " ") {
        at = i - start;
        break;
      }
    }
    parts.push(chars.slice(start, start + at).join("").trim());
    start += at;
    while (start < chars.length && BLANK.test(chars[start]!)) start += 1;
  }
  if (start < chars.length) parts.push(chars.slice(start).join(""));
  return parts;
}

function piecesOf(blocks: readonly string[], width: number): string[] {
  const pieces: string[] = [];
  for (const block of blocks) {
    if (len(block) <= width) {
      pieces.push(block);
      continue;
    }
    const sentences = (block.match(/[^。！？.!?\n]+[。！？.!?\n]*|[。！？.!?\n]+/g) ?? [block])
      .flatMap((sentence) => cutLong(sentence, width))
      .filter((s) => s !== "");
    let current = "";
    for (const sentence of sentences) {
      const joined = current === "" ? sentence : `${current} ${sentence}`;
      if (len(joined) <= width) current = joined;
      else {
        if (current !== "") pieces.push(current);
        current = sentence;
      }
    }
    if (current !== "") pieces.push(current);
  }
  return pieces;
}

function pack(pieces: readonly string[], width: number): string[] {
  const posts: string[] = [];
  let current = "";
  for (const piece of pieces) {
    const joined = current === "" ? piece : `${current}\n\n${piece}`;
    if (len(joined) <= width) current = joined;
    else {
      if (current !== "") posts.push(current);
      current = piece;
    }
  }
  if (current !== "") posts.push(current);
  return posts;
}

/** Splits Markdown into thread posts of at most `limit` characters, numbered "i/n" when more than one. */
export function threadSplit(markdown: string, limit = 280): string[] {
  const max = Math.max(80, limit);
  const blocks = threadBlocks(markdown);
  // A text that fits whole is one post, even where the first pass's margin would have cut it.
  const whole = blocks.join("\n\n");
  if (len(whole) <= max) return whole === "" ? [] : [whole];
  const first = pack(piecesOf(blocks, Math.max(40, max - 8)), Math.max(40, max - 8));
  if (first.length === 1 && len(first[0]!) <= max) return first;
  const count = first.length;
  const reserve = len(`\n\n${count}/${count}`) + 1;
  const width = Math.max(40, max - reserve);
  const posts = pack(piecesOf(blocks, width), width);
  return posts.map((post, index) => `${post}\n\n${index + 1}/${posts.length}`);
}

export interface PostMetrics {
  titleChars: number;
  titleUtf8Bytes: number;
  bodyChars: number;
  bodyPlainChars: number;
  xhsTitleOver: boolean;
  xhsBodyOver: boolean;
  wechatTitleOver: boolean;
  xBodyOver: boolean;
  xThreadCount: number;
}

/** Lengths checked against each platform's limits. */
export function postMetrics(title: string, markdown: string): PostMetrics {
  const trimmed = title.trim();
  const titleChars = len(trimmed);
  const titleUtf8Bytes = new TextEncoder().encode(trimmed).length;
  const bodyPlainChars = len(plainPost(markdown, []));
  return {
    titleChars,
    titleUtf8Bytes,
    bodyChars: markdown.length,
    bodyPlainChars,
    xhsTitleOver: titleChars > 20,
    xhsBodyOver: bodyPlainChars > 1000,
    wechatTitleOver: titleUtf8Bytes > 64,
    xBodyOver: bodyPlainChars > 280,
    xThreadCount: threadSplit(markdown, 280).length,
  };
}
