/** An article theme: its name, what it suits, and the fixed colours of a pasted article. */
export interface ArticleTheme {
  id: string;
  label: string;
  description: string;
  accent: string;
  soft: string;
  surface: string;
  canvas: string;
  border: string;
  text: string;
  secondary: string;
  muted: string;
  codeBg: string;
  codeFg: string;
  codeBorder: string;
  serif: boolean;
}

type Row = [string, string, string, string, string, string, string, string, string, string, string, string, string, string, boolean];

const ROWS: Row[] = [
  ["celadon", "青瓷杂志", "宋瓷青玉留白，适合深度专栏与品牌稿", "#0e7c86", "#e8f4f5", "#f5f2ec", "#fcfaf6", "#e2dcd2", "#221f1c", "#504a43", "#827a70", "#1b1917", "#ebe6de", "#2d2926", true],
  ["minimal", "极简商业黑", "黑白锐利排版，适合融资复盘与商业简报", "#18181b", "#f1f1f3", "#f4f4f5", "#ffffff", "#e4e4e7", "#18181b", "#3f3f46", "#71717a", "#18181b", "#f4f4f5", "#27272a", false],
  ["tech", "科技极客蓝", "清晰技术层次，适合 AI 评测与研发手记", "#2563eb", "#eff6ff", "#f1f5f9", "#ffffff", "#dbe4ef", "#0f172a", "#334155", "#64748b", "#0f172a", "#e2e8f0", "#1e293b", false],
  ["paper", "暖纸书摘", "宣纸温润质感，适合书摘影评与人文叙事", "#9a5428", "#f8efe6", "#f5eee2", "#faf5ec", "#e5d9c6", "#2c241d", "#594b3e", "#8a7a6a", "#26201b", "#efe7dc", "#3b322a", true],
  ["xhs", "小红书高对比", "醒目小节视觉锚点，适合种草干货长文", "#d9384d", "#fff0f2", "#fff5f6", "#ffffff", "#f3d8dc", "#1f1b1c", "#4a4042", "#86787b", "#1e1a1b", "#f5eef0", "#332b2d", false],
];

export const ARTICLE_THEMES: readonly ArticleTheme[] = ROWS.map(
  ([id, label, description, accent, soft, surface, canvas, border, text, secondary, muted, codeBg, codeFg, codeBorder, serif]) => ({
    id, label, description, accent, soft, surface, canvas, border, text, secondary, muted, codeBg, codeFg, codeBorder, serif,
  }),
);

/** The theme with that id; the first one for an unknown or missing id. */
export function articleTheme(id: string | null | undefined): ArticleTheme {
  return ARTICLE_THEMES.find((theme) => theme.id === id) ?? ARTICLE_THEMES[0]!;
}
