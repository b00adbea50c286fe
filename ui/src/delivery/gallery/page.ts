/**
 * The offline gallery page's behaviour. The studio fills the page's two constants (`ITEMS`,
 * `CFG`) when it exports a gallery; everything shown is built with text nodes, so no card text
 * is ever read as markup.
 */
import {
  buildReviewFile,
  compactReceipt,
  encodeReviewCode,
  toggleDecision,
  type Decision,
  type ReviewConfig,
  type ReviewFile,
} from "./review.ts";

interface Slide {
  index: number;
  title: string;
  bullets?: string[];
  notes?: string | null;
}

interface Card {
  index: number;
  id: string;
  media_type: string;
  title: string;
  provider?: string;
  dimensions: string;
  meta_badge: string;
  prompt?: string;
  data_url?: string;
  poster_url?: string;
  text_content?: string;
  slides?: Slide[];
}

interface PageConfig extends ReviewConfig {
  contactInfo: string | null;
  downloadFileName: string;
  lang: string;
  reviewWatermark: boolean;
}

declare const ITEMS: Card[];
declare const CFG: PageConfig;

const IS_EN = CFG.lang === "en";
const L = (zh: string, en: string) => (IS_EN ? en : zh);

const MOD_KEYS = ["all", "image", "video", "presentation", "document", "svg", "html", "code", "audio"] as const;
const MOD_LABELS: Record<string, string> = {
  all: L("全部模态", "All Media"),
  image: L("图片", "Images"),
  video: L("视频", "Video"),
  presentation: L("PPT", "Decks"),
  document: L("文档", "Docs"),
  svg: L("SVG 矢量", "Vector SVG"),
  html: L("互动网页", "Interactive"),
  code: L("代码", "Code"),
  audio: L("音频", "Audio"),
};
const STATUS_LABELS: Record<string, string> = {
  all: L("全部审批", "All Status"),
  approved: L("✓ 同意定稿", "✓ Approved"),
  revise: L("✎ 需修改", "✎ Revise"),
  reject: L("× 不采用", "× Rejected"),
  pending: L("待确认", "Pending"),
};
const BTN_TXT = {
  ok: L("✓ 同意定稿", "✓ Approve"),
  rev: L("✎ 需修改", "✎ Revise"),
  rej: L("× 不采用", "× Reject"),
  note: L("💬 意见", "💬 Note"),
  placeholder: L("填写具体修改意见或定稿备注…", "Add revision feedback or sign-off notes…"),
  copied: L("已复制审批回复到剪贴板，可直接粘贴至微信或邮件", "Copied approval summary to clipboard"),
  nothing: L("尚未对任何作品做出审批意见", "No approval decisions recorded yet."),
  prev: L("← 上一页", "← Prev"),
  next: L("下一页 →", "Next →"),
  speaker: L("演讲备注：", "Speaker Notes: "),
  themeDark: L("暗房", "Darkroom"),
  themePaper: L("宣纸", "Paper"),
  comment: L("💬 修改意见", "💬 Comment"),
  copiedShort: L("已复制", "Copied"),
};

const decisions = new Map<string, Decision>();
const notes = new Map<string, string>();
const openNotes = new Set<string>();
let statusFilter = "all";
let modality = "all";
let activeItem: Card | null = null;
let slideIdx = 0;

const $ = (id: string) => document.getElementById(id)!;

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

function watermark(): HTMLElement | null {
  return CFG.reviewWatermark ? el("div", "review-wm") : null;
}

function textBox(text: string, mono: boolean): HTMLElement {
  const box = el("div", mono ? "text-box mono" : "text-box", text.slice(0, 360));
  return box;
}

function preview(card: Card): HTMLElement {
  const frame = el("div", "preview");
  const kind = card.media_type;
  if ((kind === "image" || kind === "svg") && card.data_url) {
    const img = el("img");
    img.loading = "lazy";
    img.src = card.data_url;
    img.alt = card.title;
    frame.append(img);
  } else if (kind === "video") {
    if (card.data_url) {
      const video = el("video");
      video.muted = true;
      video.playsInline = true;
      video.preload = "metadata";
      video.src = card.data_url;
      if (card.poster_url) video.poster = card.poster_url;
      frame.append(video);
    } else if (card.poster_url) {
      const img = el("img");
      img.src = card.poster_url;
      img.alt = card.title;
      frame.append(img);
    } else frame.append(textBox(card.title, false));
  } else if (kind === "audio") {
    const box = el("div", "audio-box");
    box.append(el("div", "audio-title", card.title));
    if (card.data_url) {
      const audio = el("audio");
      audio.controls = true;
      audio.src = card.data_url;
      audio.addEventListener("click", (e) => e.stopPropagation());
      box.append(audio);
    }
    frame.append(box);
  } else if (kind === "html" && card.text_content) {
    const iframe = el("iframe");
    iframe.setAttribute("sandbox", "allow-scripts");
    iframe.setAttribute("referrerpolicy", "no-referrer");
    iframe.srcdoc = card.text_content;
    iframe.tabIndex = -1;
    frame.append(iframe);
    const cover = el("div", "frame-cover");
    frame.append(cover);
  } else if (kind === "presentation") {
    if (card.poster_url) {
      const img = el("img");
      img.src = card.poster_url;
      img.alt = card.title;
      frame.append(img);
    } else {
      const slide = el("div", "slide-box");
      const first = card.slides?.[0];
      slide.append(el("div", "slide-title", first?.title || card.title));
      for (const bullet of (first?.bullets ?? []).slice(0, 3)) slide.append(el("div", "slide-bullet", `• ${bullet}`));
      frame.append(slide);
    }
  } else {
    frame.append(textBox(card.text_content ?? card.title, kind === "code"));
  }
  const wm = watermark();
  if (wm) frame.append(wm);
  frame.append(el("span", "num-badge", `#${pad2(card.index)}`));
  frame.append(el("span", "kind-badge", card.meta_badge));
  const decision = decisions.get(card.id);
  if (decision) frame.append(el("span", `status-chip chip-${decision}`, STATUS_LABELS[decision]));
  frame.addEventListener("click", () => openViewer(card));
  return frame;
}

function noteToggleLabel(id: string) {
  return (notes.get(id) ?? "").trim() !== "" ? "💬•" : BTN_TXT.note;
}

function printLine(card: Card) {
  const decision = decisions.get(card.id);
  const note = (notes.get(card.id) ?? "").trim();
  return `${decision ? STATUS_LABELS[decision] : STATUS_LABELS.pending}${note ? ` — ${note}` : ""}`;
}

function cardElement(card: Card): HTMLElement {
  const decision = decisions.get(card.id);
  const node = el("article", decision ? `card st-${decision}` : "card");
  node.dataset.id = card.id;
  node.append(preview(card));
  const titleRow = el("div", "title-row");
  const title = el("div", "card-title", card.title);
  title.title = card.title;
  titleRow.append(title);
  const side = el("div", "title-side");
  if (card.provider) side.append(el("span", "provider-tag", card.provider));
  side.append(el("span", "dims", card.dimensions));
  titleRow.append(side);
  node.append(titleRow);
  if (card.prompt) node.append(el("div", "prompt-block", card.prompt));

  const bar = el("div", "approval-bar");
  const buttons: Array<[Decision, string]> = [
    ["approved", BTN_TXT.ok],
    ["revise", BTN_TXT.rev],
    ["reject", BTN_TXT.rej],
  ];
  for (const [value, label] of buttons) {
    const b = el("button", decision === value ? `decide decide-${value} active` : `decide decide-${value}`, label);
    b.type = "button";
    b.dataset.decision = value;
    b.addEventListener("click", () => {
      const now = toggleDecision(decisions, card.id, value);
      if (now === "revise") openNotes.add(card.id);
      render();
    });
    bar.append(b);
  }
  const toggle = el("button", "note-toggle", noteToggleLabel(card.id));
  toggle.type = "button";
  toggle.addEventListener("click", () => {
    if (openNotes.has(card.id)) openNotes.delete(card.id);
    else openNotes.add(card.id);
    render();
  });
  bar.append(toggle);
  node.append(bar);

  const line = el("div", "print-line", printLine(card));
  if (openNotes.has(card.id)) {
    const drawer = el("div", "note-drawer");
    const area = el("textarea");
    area.placeholder = BTN_TXT.placeholder;
    area.value = notes.get(card.id) ?? "";
    area.addEventListener("input", () => {
      notes.set(card.id, area.value);
      toggle.textContent = noteToggleLabel(card.id);
      line.textContent = printLine(card);
    });
    drawer.append(area);
    node.append(drawer);
  }
  node.append(line);
  return node;
}

function pill(label: string, count: number, active: boolean, onClick: () => void): HTMLButtonElement {
  const b = el("button", active ? "pill active" : "pill", `${label} (${count})`);
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
}

function renderFilters() {
  const mods = $("modalityFilters");
  mods.replaceChildren();
  for (const key of MOD_KEYS) {
    const count = key === "all" ? ITEMS.length : ITEMS.filter((c) => c.media_type === key).length;
    if (key !== "all" && count === 0) continue;
    mods.append(pill(MOD_LABELS[key]!, count, modality === key, () => {
      modality = key;
      render();
    }));
  }
  const statuses = $("statusFilters");
  statuses.replaceChildren();
  for (const key of ["all", "approved", "revise", "reject"]) {
    const count = key === "all" ? ITEMS.length : ITEMS.filter((c) => decisions.get(c.id) === key).length;
    statuses.append(pill(STATUS_LABELS[key]!, count, statusFilter === key, () => {
      statusFilter = key;
      render();
    }));
  }
}

function render() {
  renderFilters();
  const grid = $("grid");
  grid.replaceChildren();
  for (const card of ITEMS) {
    if (modality !== "all" && card.media_type !== modality) continue;
    if (statusFilter !== "all" && decisions.get(card.id) !== statusFilter) continue;
    grid.append(cardElement(card));
  }
}

// ---- viewer

function slidesOf(card: Card): Slide[] {
  if (card.slides && card.slides.length > 0) return card.slides;
  return [{ index: 1, title: card.title, bullets: [card.text_content ?? ""], notes: null }];
}

function renderStage() {
  const stage = $("lbStage");
  stage.replaceChildren();
  const card = activeItem;
  if (!card) return;
  const kind = card.media_type;
  if ((kind === "image" || kind === "svg") && card.data_url) {
    const img = el("img", "lb-media");
    img.src = card.data_url;
    img.alt = card.title;
    stage.append(img);
  } else if (kind === "video" && card.data_url) {
    const video = el("video", "lb-media");
    video.controls = true;
    video.autoplay = true;
    video.src = card.data_url;
    stage.append(video);
  } else if (kind === "audio" && card.data_url) {
    const audio = el("audio");
    audio.controls = true;
    audio.src = card.data_url;
    stage.append(audio);
  } else if (kind === "html" && card.text_content) {
    const iframe = el("iframe", "lb-frame");
    iframe.setAttribute("sandbox", "allow-scripts");
    iframe.setAttribute("referrerpolicy", "no-referrer");
    iframe.srcdoc = card.text_content;
    stage.append(iframe);
  } else if (kind === "presentation") {
    const slides = slidesOf(card);
    slideIdx = Math.max(0, Math.min(slideIdx, slides.length - 1));
    const slide = slides[slideIdx]!;
    const view = el("div", "slide-view");
    view.append(el("h2", "", `${slide.index}. ${slide.title}`));
    const list = el("ul");
    for (const bullet of slide.bullets ?? []) list.append(el("li", "", bullet));
    view.append(list);
    if (slide.notes) view.append(el("p", "speaker-notes", `${BTN_TXT.speaker}${slide.notes}`));
    const nav = el("div", "slide-nav");
    const prev = el("button", "", BTN_TXT.prev);
    prev.type = "button";
    prev.disabled = slideIdx === 0;
    prev.addEventListener("click", () => moveSlide(-1));
    const next = el("button", "", BTN_TXT.next);
    next.type = "button";
    next.disabled = slideIdx >= slides.length - 1;
    next.addEventListener("click", () => moveSlide(1));
    nav.append(prev, el("span", "slide-pos", `${slideIdx + 1} / ${slides.length}`), next);
    view.append(nav);
    stage.append(view);
  } else {
    stage.append(el("pre", "reader-pane", card.text_content ?? card.title));
  }
  const wm = watermark();
  if (wm) stage.append(wm);
}

function moveSlide(delta: number) {
  if (!activeItem) return;
  const count = slidesOf(activeItem).length;
  const next = Math.max(0, Math.min(slideIdx + delta, count - 1));
  if (next === slideIdx) return;
  slideIdx = next;
  renderStage();
}

function openViewer(card: Card) {
  activeItem = card;
  slideIdx = 0;
  $("lbTitle").textContent = `#${pad2(card.index)} · ${card.title} [${card.meta_badge}]`;
  const copy = $("lbCopyCode") as HTMLButtonElement;
  copy.hidden = !card.text_content;
  renderStage();
  $("lb").hidden = false;
}

function closeViewer() {
  activeItem = null;
  $("lb").hidden = true;
  $("lbStage").replaceChildren();
}

// ---- review hand-back

function reviewFile(): ReviewFile {
  return buildReviewFile(ITEMS, decisions, notes, document.title, CFG);
}

async function writeClipboard(text: string) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // not reported: the client can still export the file
  }
}

function copyReply() {
  const file = reviewFile();
  if (file.decisions.length === 0) {
    alert(BTN_TXT.nothing);
    return;
  }
  const lines = [
    `${L("【提案审阅反馈】", "【Proposal Review Feedback】")}${file.gallery}`,
    IS_EN
      ? `Summary: ${file.summary.approved} Approved / ${file.summary.revise} Revise / ${file.summary.reject} Rejected`
      : `汇总：同意定稿 ${file.summary.approved} 项 · 需修改 ${file.summary.revise} 项 · 不采用 ${file.summary.reject} 项`,
    "",
  ];
  for (const entry of file.decisions) {
    const label = entry.decision === "commented" ? BTN_TXT.comment : STATUS_LABELS[entry.decision];
    lines.push(`${label} #${pad2(entry.index)} ${entry.title}${entry.note ? ` — ${entry.note}` : ""}`);
  }
  lines.push("", encodeReviewCode(compactReceipt(file)));
  void writeClipboard(lines.join("\n")).then(() => alert(BTN_TXT.copied));
}

function exportFile() {
  const blob = new Blob([JSON.stringify(reviewFile(), null, 2)], { type: "application/json" });
  const url = URL.createObjectURL(blob);
  const a = el("a");
  a.href = url;
  a.download = CFG.downloadFileName || "proposal-client-approval.brevonix-review.json";
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function init() {
  $("themeBtn").addEventListener("click", () => {
    const next = document.body.dataset.theme === "paper" ? "dark" : "paper";
    document.body.dataset.theme = next;
    $("themeBtn").textContent = next === "paper" ? BTN_TXT.themeDark : BTN_TXT.themePaper;
  });
  $("printBtn").addEventListener("click", () => window.print());
  $("copyBtn").addEventListener("click", copyReply);
  $("exportBtn").addEventListener("click", exportFile);
  $("lbClose").addEventListener("click", closeViewer);
  $("lb").addEventListener("click", (e) => {
    if (e.target === $("lb")) closeViewer();
  });
  const copyCode = $("lbCopyCode");
  const copyLabel = copyCode.textContent ?? "";
  copyCode.addEventListener("click", () => {
    if (!activeItem?.text_content) return;
    void writeClipboard(activeItem.text_content);
    copyCode.textContent = BTN_TXT.copiedShort;
    setTimeout(() => (copyCode.textContent = copyLabel), 1200);
  });
  document.addEventListener("keydown", (e) => {
    if (!activeItem) return;
    if (e.key === "Escape") closeViewer();
    else if (activeItem.media_type === "presentation" && e.key === "ArrowRight") moveSlide(1);
    else if (activeItem.media_type === "presentation" && e.key === "ArrowLeft") moveSlide(-1);
  });
  render();
}

init();
