export interface Slide {
  index: number;
  title: string;
  bullets: string[];
  notes: string | null;
}

/** The stored slide outline, or one slide built from the first five lines of the text. */
export function deckSlides(previewMeta: Record<string, unknown>, title: string, text: string, prompt: string | null): Slide[] {
  const stored = Array.isArray(previewMeta.slides) ? (previewMeta.slides as Array<Record<string, unknown>>) : [];
  if (stored.length > 0) {
    return stored.map((s, i) => ({
      index: typeof s.index === "number" ? s.index : i + 1,
      title: typeof s.title === "string" ? s.title : "",
      bullets: Array.isArray(s.bullets) ? s.bullets.map(String) : [],
      notes: typeof s.notes === "string" ? s.notes : null,
    }));
  }
  const lines = text.split(/\r?\n/).map((l) => l.trim()).filter(Boolean).slice(0, 5);
  return [
    {
      index: 1,
      title,
      bullets: lines.length ? lines : ["暂未解析到幻灯片分页大纲，可点击右上角用系统软件打开原文件"],
      notes: prompt,
    },
  ];
}

export interface SlideDraft {
  title: string;
  bullets: string;
  notes: string;
}

export const draftOf = (s: Slide): SlideDraft => ({ title: s.title, bullets: s.bullets.join("\n"), notes: s.notes ?? "" });

export function draftChanged(s: Slide, d: SlideDraft): boolean {
  const o = draftOf(s);
  return o.title !== d.title || o.bullets !== d.bullets || o.notes !== d.notes;
}

/** The one edit a slide save sends: blank bullet lines dropped, blank notes as null. */
export function slideEdit(s: Slide, position: number, d: SlideDraft) {
  return {
    index: s.index || position + 1,
    title: d.title.trim() || s.title,
    bullets: d.bullets.split(/\r?\n/).map((l) => l.trim()).filter(Boolean),
    notes: d.notes.trim() || null,
  };
}

/** The deck as a Markdown outline. */
export function deckMarkdown(title: string, slides: readonly Slide[]): string {
  const parts = slides.map((s, i) =>
    [`## P${i + 1}. ${s.title}`, ...s.bullets.map((b) => `- ${b}`), ...(s.notes ? [`> 演讲备注：${s.notes}`] : [])].join("\n"),
  );
  return [`# ${title}`, "", parts.join("\n\n")].join("\n");
}
