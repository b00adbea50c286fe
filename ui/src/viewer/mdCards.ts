import { replaceBracketed } from "../markdown/post.ts";

export interface Card {
  heading: string;
  lines: string[];
}

/** One Markdown line as card text, or null when the line is dropped. */
function cleanLine(line: string): string | null {
  let t = line.trim();
  if (t === "" || /^(-{3,}|\*{3,}|_{3,})$/.test(t)) return null;
  t = replaceBracketed(replaceBracketed(t, true, true, () => ""), false, true, (label) => label);
  t = t.replace(/^>\s?/, "");
  t = t.replace(/^(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\]\s+)?/, "• ");
  t = t.replace(/[`*_~]/g, "").trim();
  return t === "" || t === "•" ? null : t;
}

/** Cards for the 3:4 export: a section per heading (levels 1–3), six lines a card, nine cards at most. */
export function markdownCards(markdown: string, title: string): Card[] {
  const sections: Card[] = [];
  let current: Card = { heading: title, lines: [] };
  let fenced = false;
  for (const raw of markdown.replace(/\r\n?/g, "\n").split("\n")) {
    if (/^\s*(```|~~~)/.test(raw)) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    const heading = /^\s{0,3}(#{1,3})\s+(.*)$/.exec(raw);
    if (heading) {
      if (current.lines.length > 0 || current.heading !== title) sections.push(current);
      current = { heading: heading[2]!.replace(/[`*_~]/g, "").trim(), lines: [] };
      continue;
    }
    const line = cleanLine(raw.replace(/^#{4,6}\s+/, ""));
    if (line !== null) current.lines.push(line);
  }
  sections.push(current);
  const cards: Card[] = [];
  for (const section of sections) {
    if (section.lines.length === 0) {
      if (section.heading) cards.push({ heading: section.heading, lines: [] });
      continue;
    }
    for (let i = 0; i < section.lines.length; i += 6) {
      cards.push({ heading: i === 0 ? section.heading : `${section.heading}（续）`, lines: section.lines.slice(i, i + 6) });
    }
  }
  return cards.filter((c) => c.heading || c.lines.length).slice(0, 9);
}
