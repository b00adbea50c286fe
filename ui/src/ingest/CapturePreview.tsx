import type { ReactNode } from "react";
import type { MediaKind } from "../media/mediaKinds.ts";
import { SandboxFrame } from "../media/SandboxFrame.tsx";

/** Headings and words of a Markdown text: CJK characters count one each, other words one per run. */
export function documentFacts(text: string): { sections: number; words: number } {
  const sections = text.split(/\r?\n/).filter((line) => /^\s{0,3}#{1,6}\s+\S/.test(line)).length;
  const cjk = text.match(/[\u3400-\u9fff\uf900-\ufaff]/g)?.length ?? 0;
  const latin = text.replace(/[\u3400-\u9fff\uf900-\ufaff]/g, " ").match(/[A-Za-z0-9]+(?:['’-][A-Za-z0-9]+)*/g)?.length ?? 0;
  return { sections, words: cjk + latin };
}

/** Inline Markdown: code spans, bold, italics and links, as React text (never as markup). */
function inline(text: string, key: string): ReactNode[] {
  const out: ReactNode[] = [];
  const pattern = /(`[^`]+`)|(\*\*[^*]+\*\*)|(\*[^*]+\*)|\[([^\]]+)\]\((https?:\/\/[^)\s]+)\)/g;
  let last = 0;
  let n = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > last) out.push(text.slice(last, match.index));
    const k = `${key}-${n++}`;
    if (match[1]) out.push(<code key={k}>{match[1].slice(1, -1)}</code>);
    else if (match[2]) out.push(<strong key={k}>{match[2].slice(2, -2)}</strong>);
    else if (match[3]) out.push(<em key={k}>{match[3].slice(1, -1)}</em>);
    else out.push(<a key={k} href={match[5]} target="_blank" rel="noreferrer noopener">{match[4]}</a>);
    last = match.index + match[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

/** A small Markdown renderer for the preview: headings, lists, task items, quotes, fences, rules, paragraphs. */
export function MarkdownPreview({ text }: { text: string }) {
  const blocks: ReactNode[] = [];
  const lines = text.split(/\r?\n/);
  let list: { ordered: boolean; items: ReactNode[] } | null = null;
  const flushList = () => {
    if (!list) return;
    const Tag = list.ordered ? "ol" : "ul";
    blocks.push(<Tag key={`l${blocks.length}`}>{list.items}</Tag>);
    list = null;
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const key = `b${i}`;
    if (line.trim().startsWith("```")) {
      flushList();
      const body: string[] = [];
      while (++i < lines.length && !lines[i]!.trim().startsWith("```")) body.push(lines[i]!);
      blocks.push(<pre key={key}><code>{body.join("\n")}</code></pre>);
      continue;
    }
    const heading = /^\s{0,3}(#{1,6})\s+(.*)$/.exec(line);
    const item = /^\s*(?:([-*+])|(\d+)[.)])\s+(?:\[([ xX])\]\s+)?(.*)$/.exec(line);
    if (item) {
      const ordered = item[2] !== undefined;
      if (list && list.ordered !== ordered) flushList();
      list ??= { ordered, items: [] };
      const task = item[3];
      list.items.push(
        <li key={key} data-task={task !== undefined ? task.trim() !== "" : undefined}>
          {task !== undefined && <input type="checkbox" checked={task.trim() !== ""} readOnly disabled aria-hidden="true" />}
          {inline(item[4]!, key)}
        </li>,
      );
      continue;
    }
    flushList();
    if (heading) {
      const Tag = `h${Math.min(heading[1]!.length + 1, 6)}` as "h2";
      blocks.push(<Tag key={key}>{inline(heading[2]!, key)}</Tag>);
    } else if (/^\s*>/.test(line)) {
      blocks.push(<blockquote key={key}>{inline(line.replace(/^\s*>\s?/, ""), key)}</blockquote>);
    } else if (/^\s*(---|\*\*\*)\s*$/.test(line)) {
      blocks.push(<hr key={key} />);
    } else if (line.trim() !== "") {
      blocks.push(<p key={key}>{inline(line, key)}</p>);
    }
  }
  flushList();
  return <div className="capture-markdown">{blocks}</div>;
}

/** The live preview of a capture by its kind. HTML runs in an opaque-origin frame with scripts only. */
export function CapturePreview({ content, kind }: { content: string; kind: MediaKind }) {
  const trimmed = content.trim();
  if (trimmed === "") return <p className="capture-preview__hint">粘贴任意 AI 作品内容，此处即时呈现安全预览</p>;
  if (kind === "html") {
    return (
      <SandboxFrame className="capture-preview__frame" title="HTML 预览" html={content} />
    );
  }
  if (kind === "svg") {
    return (
      <img
        className="capture-preview__svg"
        alt="SVG 预览"
        src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(trimmed)}`}
      />
    );
  }
  if (kind === "document") {
    const facts = documentFacts(content);
    return (
      <>
        <div className="capture-preview__facts">
          {facts.sections} 个章节 · {facts.words} 字
        </div>
        <MarkdownPreview text={content} />
      </>
    );
  }
  return (
    <ol className="capture-preview__source">
      {content.split(/\r?\n/).map((line, i) => (
        <li key={i}>
          <code>{line || " "}</code>
        </li>
      ))}
    </ol>
  );
}
