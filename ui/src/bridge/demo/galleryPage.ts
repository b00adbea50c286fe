import { assetMediaKind, MEDIA_KIND_DESCRIPTORS } from "../../media/mediaKinds.ts";
import type { AssetListItem } from "./types.ts";

/** Options of the single-file review gallery. */
export interface GalleryPageOptions {
  title: string;
  includePrompts: boolean;
  brandName?: string | null;
  brandTagline?: string | null;
  theme?: string | null;
  accentHex?: string | null;
  contactInfo?: string | null;
  showVexBadge?: boolean | null;
  logoDataUrl?: string | null;
  hideAiProvider?: boolean | null;
  reviewWatermark?: boolean | null;
  clientName?: string | null;
  proposalVersion?: string | null;
  galleryLang?: string | null;
}

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** Text made safe for element content and quoted attribute values. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (ch) => ESCAPES[ch]!);
}

const HEX_COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
const IMAGE_DATA_URL = /^data:image\/(?:png|jpeg|gif|webp|svg\+xml)[;,]/i;

const THEMES = {
  light: { bg: "#f6f4ef", card: "#ffffff", border: "#e3ded3", text: "#1f2328", muted: "#6b6f76", accent: "#0e7c86" },
  dark: { bg: "#0f1114", card: "#181b20", border: "#2a2f37", text: "#eef1f4", muted: "#9aa3ad", accent: "#5ac8cc" },
};

const TEXTS = {
  zh: {
    colon: "：",
    print: "打印确认单",
    export: "导出审阅反馈 JSON",
    preparedFor: "致客户",
    version: "提案版本",
    deliverables: (n: number) => `${n} 件交付物`,
    approved: "通过",
    revise: "待修改",
    shortlist: "备选",
    comment: "审阅意见…",
    proofing: "仅供审阅",
    badge: "由 翠隼 Brevonix 生成",
  },
  en: {
    colon: ": ",
    print: "Print Sign-off Sheet",
    export: "Export Review JSON",
    preparedFor: "Prepared for",
    version: "Version",
    deliverables: (n: number) => `${n} deliverables`,
    approved: "Approved",
    revise: "Revisions",
    shortlist: "Shortlist",
    comment: "Comments…",
    proofing: "CLIENT PROOFING",
    badge: "Made with Brevonix",
  },
};

const BUTTON_LABELS = {
  zh: { approved: "通过", revise: "待修改", shortlist: "备选" },
  en: { approved: "Approve", revise: "Revise", shortlist: "Shortlist" },
};

// The page's own behaviour. It reads every text it shows from the document,
// so no asset or option text is ever placed inside the script.
const PAGE_SCRIPT = `
(function () {
  var states = {};
  var summary = document.getElementById("review-summary");
  function renderSummary() {
    var counts = { approved: 0, revise: 0, shortlist: 0 };
    Object.keys(states).forEach(function (id) { if (counts[states[id]] !== undefined) counts[states[id]] += 1; });
    var sep = summary.dataset.sep;
    summary.textContent = summary.dataset.approved + sep + counts.approved + " · " +
      summary.dataset.revise + sep + counts.revise + " · " + summary.dataset.shortlist + sep + counts.shortlist;
  }
  document.querySelectorAll(".card").forEach(function (card) {
    card.querySelectorAll("button[data-state]").forEach(function (button) {
      button.addEventListener("click", function () {
        var id = card.dataset.assetId;
        var next = states[id] === button.dataset.state ? undefined : button.dataset.state;
        if (next) states[id] = next; else delete states[id];
        card.querySelectorAll("button[data-state]").forEach(function (other) {
          other.classList.toggle("active", other.dataset.state === next);
        });
        renderSummary();
      });
    });
  });
  document.getElementById("print-button").addEventListener("click", function () { window.print(); });
  document.getElementById("export-button").addEventListener("click", function () {
    var items = {};
    document.querySelectorAll(".card").forEach(function (card) {
      var id = card.dataset.assetId;
      items[id] = { status: states[id] || null, note: card.querySelector("textarea").value };
    });
    var json = JSON.stringify({ proposal: document.body.dataset.proposal, exportedAt: new Date().toISOString(), items: items }, null, 2);
    var url = URL.createObjectURL(new Blob([json], { type: "application/json" }));
    var link = document.createElement("a");
    link.href = url;
    link.download = "client-review-feedback.json";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 2000);
  });
  renderSummary();
})();
`;

function card(item: AssetListItem, index: number, options: GalleryPageOptions, lang: "zh" | "en", brand: string): string {
  const kind = MEDIA_KIND_DESCRIPTORS[assetMediaKind(item.media_type, item.mime_type, item.file_name)];
  const title = item.title || item.file_name || item.id;
  const visual = item.thumb_url
    ? `<img src="${escapeHtml(item.thumb_url)}" alt="${escapeHtml(title)}" loading="lazy">`
    : `<div class="text-tile"><strong>${escapeHtml(kind.badgeText)}</strong><p>${escapeHtml(
        Array.from(item.text_excerpt || title).slice(0, 140).join(""),
      )}</p></div>`;
  const watermark = options.reviewWatermark
    ? `<div class="watermark">${escapeHtml(`${brand} · ${TEXTS[lang].proofing}`)}</div>`
    : "";
  const provider =
    options.hideAiProvider || !item.provider ? "" : `<span class="provider">${escapeHtml(item.provider.toUpperCase())}</span>`;
  const prompt =
    options.includePrompts && item.user_prompt ? `<p class="prompt">${escapeHtml(item.user_prompt)}</p>` : "";
  const labels = BUTTON_LABELS[lang];
  return `<article class="card" data-asset-id="${escapeHtml(item.id)}">
<div class="visual">${visual}${watermark}</div>
<div class="meta"><span class="pill">${escapeHtml(lang === "en" ? kind.badgeText : kind.shortLabel)}</span>${provider}<span class="index">#${String(
    index + 1,
  ).padStart(2, "0")}</span></div>
<h2>${escapeHtml(title)}</h2>
${prompt}
<div class="approval"><button type="button" data-state="approved">${labels.approved}</button><button type="button" data-state="revise">${labels.revise}</button><button type="button" data-state="shortlist">${labels.shortlist}</button></div>
<textarea placeholder="${escapeHtml(TEXTS[lang].comment)}"></textarea>
</article>`;
}

/** The self-contained review gallery over the given assets, in their order. */
export function buildGalleryPage(items: AssetListItem[], options: GalleryPageOptions): string {
  const lang = options.galleryLang === "en" ? "en" : "zh";
  const text = TEXTS[lang];
  const light = options.theme === "paper" || options.theme === "light";
  const palette = light ? THEMES.light : THEMES.dark;
  // The accent lands in a style rule, where escaping does not help: only a plain hex colour is used.
  const accent = options.accentHex && HEX_COLOUR.test(options.accentHex.trim()) ? options.accentHex.trim() : palette.accent;
  const brand = options.brandName ?? "";
  const logo =
    options.logoDataUrl && IMAGE_DATA_URL.test(options.logoDataUrl)
      ? `<img class="logo" src="${escapeHtml(options.logoDataUrl)}" alt="">`
      : "";
  const subtitle = [
    options.brandTagline ?? "",
    options.clientName ? `${text.preparedFor} ${options.clientName}` : "",
    options.proposalVersion ? `${text.version} ${options.proposalVersion}` : "",
    text.deliverables(items.length),
  ]
    .filter((part) => part !== "")
    .join(" · ");
  const footer = `${escapeHtml(options.contactInfo || brand)}<br>${escapeHtml(
    options.showVexBadge === false ? "Confidential Proposal" : text.badge,
  )}`;
  return `<!doctype html>
<html lang="${lang === "en" ? "en" : "zh-CN"}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(options.title)}</title>
<style>
:root { --bg: ${palette.bg}; --card: ${palette.card}; --border: ${palette.border}; --text: ${palette.text}; --muted: ${palette.muted}; --accent: ${accent}; }
* { box-sizing: border-box; }
body { margin: 0; padding: 32px; background: var(--bg); color: var(--text); font-family: -apple-system, "PingFang SC", "Noto Sans CJK SC", sans-serif; }
header { display: flex; align-items: center; gap: 16px; flex-wrap: wrap; margin-bottom: 16px; }
header .logo { height: 48px; }
header h1 { margin: 4px 0; font-size: 26px; }
.brand, .subtitle, #review-summary, footer { color: var(--muted); }
.actions { margin-left: auto; display: flex; gap: 8px; }
button { border: 1px solid var(--border); background: var(--card); color: var(--text); border-radius: 8px; padding: 6px 12px; cursor: pointer; }
button.active, .actions button { border-color: var(--accent); color: var(--accent); }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(260px, 1fr)); gap: 20px; }
.card { background: var(--card); border: 1px solid var(--border); border-radius: 14px; overflow: hidden; display: flex; flex-direction: column; }
.visual { position: relative; aspect-ratio: 4 / 3; background: var(--border); overflow: hidden; }
.visual img { width: 100%; height: 100%; object-fit: cover; }
.text-tile { padding: 16px; height: 100%; overflow: hidden; }
.text-tile strong { color: var(--accent); }
.watermark { position: absolute; inset: 0; display: flex; align-items: center; justify-content: center; transform: rotate(-24deg); font-size: 18px; font-weight: 700; opacity: 0.28; pointer-events: none; }
.meta { display: flex; gap: 8px; align-items: center; padding: 10px 14px 0; font-size: 12px; }
.pill { background: var(--accent); color: #fff; border-radius: 999px; padding: 2px 8px; }
.provider, .index { color: var(--muted); }
.index { margin-left: auto; }
.card h2 { font-size: 16px; margin: 8px 14px; }
.prompt { margin: 0 14px 8px; font-size: 13px; color: var(--muted); white-space: pre-wrap; }
.approval { display: flex; gap: 6px; padding: 0 14px; }
textarea { margin: 10px 14px 14px; min-height: 56px; border-radius: 8px; border: 1px solid var(--border); background: transparent; color: var(--text); padding: 8px; }
footer { margin-top: 32px; text-align: center; font-size: 12px; }
@media print { button, .actions, .approval { display: none !important; } body { background: #fff; } }
</style>
</head>
<body data-proposal="${escapeHtml(options.title)}">
<header>
${logo}
<div>
<div class="brand">${escapeHtml(brand)}</div>
<h1>${escapeHtml(options.title)}</h1>
<div class="subtitle">${escapeHtml(subtitle)}</div>
</div>
<div class="actions"><button type="button" id="print-button">${escapeHtml(text.print)}</button><button type="button" id="export-button">${escapeHtml(text.export)}</button></div>
</header>
<p id="review-summary" data-approved="${escapeHtml(text.approved)}" data-revise="${escapeHtml(text.revise)}" data-shortlist="${escapeHtml(text.shortlist)}" data-sep="${escapeHtml(text.colon)}">${escapeHtml(
    [text.approved, text.revise, text.shortlist].map((label) => `${label}${text.colon}0`).join(" · "),
  )}</p>
<main class="grid">
${items.map((item, index) => card(item, index, options, lang, brand)).join("\n")}
</main>
<footer>${footer}</footer>
<script>${PAGE_SCRIPT}</script>
</body>
</html>
`;
}
