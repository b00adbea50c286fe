import { useEffect, useMemo, useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import { describeError } from "../../errors/structuredError.ts";
import { providerLabel } from "../../media/assetDisplay.ts";
import { DECK_LONG_WIDTH, deckLongLayout, wrapLines } from "../longImage.ts";
import { deckMarkdown, deckSlides, draftChanged, draftOf, slideEdit, type Slide, type SlideDraft } from "../slides.ts";
import { CommonButtons, SaveBar, useSaving } from "../StageParts.tsx";
import { downloadBlob, downloadName } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { tr, useLocalise } from "../../i18n/language.ts";

const two = (n: number) => String(n).padStart(2, "0");

const wrap = (ctx: CanvasRenderingContext2D, text: string, width: number, max: number) =>
  wrapLines((t) => ctx.measureText(t).width, text, width, max);

/** One slide card drawn in the page: a light card with an accent bar, title and bullets. */
function slideCard(slide: Slide, n: number, count: number, deck: string, accent: string, w: number, h: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d")!;
  ctx.fillStyle = "#faf9f5";
  ctx.fillRect(0, 0, w, h);
  ctx.fillStyle = accent;
  ctx.fillRect(0, 0, w, 12);
  ctx.fillStyle = "#64748b";
  ctx.font = "28px sans-serif";
  ctx.fillText(deck.toUpperCase().slice(0, 32), 72, 80);
  ctx.fillText(`${two(n)} / ${two(count)}`, w - 180, 80);
  ctx.fillStyle = "#1f2329";
  ctx.font = "700 64px sans-serif";
  const titleLines = wrap(ctx, slide.title, w - 144, n === 1 ? 4 : 3);
  titleLines.forEach((line, i) => ctx.fillText(line, 72, 200 + i * 80));
  let y = 200 + titleLines.length * 80 + 40;
  ctx.font = "36px sans-serif";
  for (const [i, bullet] of slide.bullets.slice(0, n === 1 ? 3 : 99).entries()) {
    for (const line of wrap(ctx, `${n === 1 ? "•" : `${i + 1}.`} ${bullet}`, w - 160, 2)) {
      if (y > h - 140) break;
      ctx.fillText(line, 80, y);
      y += 52;
    }
    y += 16;
  }
  ctx.fillStyle = "#94a3b8";
  ctx.font = "24px sans-serif";
  ctx.fillText(deck.slice(0, 40), 72, h - 60);
  return canvas;
}

/** Every slide stitched into one tall picture for an official-account post. */
function deckLongImage(slides: readonly Slide[], deckTitle: string, brand: { name: string; tagline: string } | null, accent: string): HTMLCanvasElement {
  const w = DECK_LONG_WIDTH;
  const canvas = document.createElement("canvas");
  const ctx = canvas.getContext("2d")!;
  const TITLE = "700 40px sans-serif";
  const BODY = "28px sans-serif";
  const blocks = slides.map((slide) => {
    ctx.font = TITLE;
    const title = wrap(ctx, slide.title, w - 144, 3);
    ctx.font = BODY;
    const bullets = slide.bullets.map((b) => wrap(ctx, `• ${b}`, w - 160, 3));
    const height = 40 + title.length * 52 + 12 + bullets.reduce((sum, lines) => sum + lines.length * 40 + 8, 0) + 24;
    return { title, bullets, height };
  });
  const { height, tops } = deckLongLayout(blocks.map((b) => b.height));
  canvas.width = w;
  canvas.height = height;
  ctx.fillStyle = "#faf9f5";
  ctx.fillRect(0, 0, w, height);
  ctx.fillStyle = accent;
  ctx.fillRect(0, 0, w, 12);
  ctx.fillStyle = "#64748b";
  ctx.font = "26px sans-serif";
  ctx.fillText(brand ? brand.name.slice(0, 32) : "SLIDE BRIEFING", 72, 70);
  ctx.fillStyle = "#1f2329";
  ctx.font = "700 48px sans-serif";
  wrap(ctx, deckTitle, w - 144, 2).forEach((line, i) => ctx.fillText(line, 72, 130 + i * 58));
  tops.forEach((top, i) => {
    const block = blocks[i]!;
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(48, top, w - 96, block.height);
    ctx.fillStyle = accent;
    ctx.fillRect(48, top, 6, block.height);
    ctx.font = "600 22px sans-serif";
    ctx.fillText(`SLIDE ${two(i + 1)}`, 72, top + 34);
    ctx.fillStyle = "#1f2329";
    ctx.font = TITLE;
    let y = top + 40;
    for (const line of block.title) ctx.fillText(line, 72, (y += 52));
    y += 12;
    ctx.fillStyle = "#3f3f46";
    ctx.font = BODY;
    for (const lines of block.bullets) {
      for (const line of lines) ctx.fillText(line, 80, (y += 40));
      y += 8;
    }
  });
  ctx.fillStyle = "#94a3b8";
  ctx.font = "24px sans-serif";
  ctx.fillText(brand ? `${brand.name} · ${brand.tagline}` : tr(`${deckTitle} · 共 ${slides.length} 页演示精华`, `${deckTitle} · ${slides.length} slides`), 72, height - 50);
  return canvas;
}

export default function PresentationStage({ asset, handlers, branding }: StageProps) {
  const t = useLocalise();
  const slides = useMemo(
    () => deckSlides(asset.previewMeta, asset.title, asset.extractedText, typeof asset.item.user_prompt === "string" ? asset.item.user_prompt : null),
    [asset],
  );
  const [at, setAt] = useState(0);
  const [outline, setOutline] = useState(false);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState<SlideDraft>(() => draftOf(slides[0]!));
  const [exportMenu, setExportMenu] = useState(false);
  const { saving, run } = useSaving(handlers);
  const slide = slides[Math.min(at, slides.length - 1)]!;
  const notify = (message: string) => handlers.notify?.(message);
  useEffect(() => setDraft(draftOf(slide)), [slide]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target?.closest?.("input, textarea, select") || outline) return;
      if (event.key === "ArrowLeft" || event.key === "ArrowUp") setAt((i) => Math.max(0, i - 1));
      else if (event.key === "ArrowRight" || event.key === "ArrowDown") setAt((i) => Math.min(slides.length - 1, i + 1));
      else return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [outline, slides.length]);

  const save = (mode: "overwrite" | "new_version") =>
    void run(async () => {
      const edit = slideEdit(slide, at, draft);
      try {
        const detail = await bridgeApi.patchPptxSlides({ assetId: asset.id, mode, edits: [edit], editNote: t(`无损修订第 ${edit.index} 页 PPTX 文案与备注`, `Lossless edit of the text and notes of slide ${edit.index}`) });
        handlers.assetMutated?.(
          detail,
          mode === "overwrite" ? t(`已无损覆盖第 ${edit.index} 页文案（保留母版与排版，Ctrl+Z 可撤回）`, `Slide ${edit.index} text overwritten losslessly (masters and layout kept, Ctrl+Z to undo)`) : t(`已另存修订后 PPTX 为 V${asset.nextVersionNum}`, `Saved the revised PPTX as V${asset.nextVersionNum}`),
        );
        setEditing(false);
        return "";
      } catch (failure) {
        throw new Error(describeError(failure).slice(0, 64));
      }
    }, t("写回 PPTX 失败：", "Writing the PPTX back failed: "));

  const accent = branding?.enabled ? branding.accent : "#b0512c";
  const deck = branding?.enabled ? branding.name : asset.title;
  const name = downloadName(asset.title, "deck");
  const exportOne = (kind: "3x4" | "16x9") => {
    const [w, h] = kind === "3x4" ? [1200, 1600] : [1920, 1080];
    slideCard(slide, at + 1, slides.length, deck, accent, w, h).toBlob((b) => b && downloadBlob(b, `${name}-slide-${two(at + 1)}-${kind}.png`));
    notify(kind === "3x4" ? t(`已导出第 ${at + 1} 页小红书 3:4 轮播卡`, `Exported slide ${at + 1} as a 3:4 Rednote carousel card`) : t(`已导出第 ${at + 1} 页 16:9 高清图`, `Exported slide ${at + 1} as a 16:9 picture`));
    setExportMenu(false);
  };
  const exportLong = () => {
    const brand = branding?.enabled ? { name: branding.name, tagline: branding.tagline } : null;
    deckLongImage(slides, asset.title, brand, accent).toBlob((b) => b && downloadBlob(b, `${name}-wechat-long.png`));
    notify(t("已导出公众号纵向拼接长图 PNG", "Exported the long WeChat picture as PNG"));
    setExportMenu(false);
  };
  const exportAll = () => {
    notify(t(`正在导出全部 ${slides.length} 张 3:4 轮播卡 PNG`, `Exporting all ${slides.length} 3:4 carousel cards as PNG`));
    slides.forEach((s, i) =>
      setTimeout(() => slideCard(s, i + 1, slides.length, deck, accent, 1200, 1600).toBlob((b) => b && downloadBlob(b, `${name}-slide-${two(i + 1)}-3x4.png`)), i * 160),
    );
    setExportMenu(false);
  };

  return (
    <div className="stage stage--deck">
      <header className="stage-header">
        <span className="stage-badge">{t(`${at + 1} / ${slides.length} 页`, `${at + 1} / ${slides.length}`)}</span>
        <span className="stage-spacer" />
        <button type="button" onClick={() => setOutline(!outline)}>{t("演讲者大纲", "Speaker Outline")}</button>
        <button type="button" onClick={() => setEditing(!editing)}>{editing ? t("退出编辑", "Stop Editing") : t("编辑当前页文案", "Edit This Slide")}</button>
        <button type="button" onClick={() => handlers.copyText?.(deckMarkdown(asset.title, slides), t("整套 PPT 文本", "the deck's text"))}>{t("复制全文", "Copy All Text")}</button>
        {handlers.extractSlideImages && (
          <button type="button" onClick={() => void handlers.extractSlideImages!().then(() => notify(t("已提取 PPT 内嵌配图并入库", "Extracted the deck's pictures into the library")), () => {})}>{t("提取内嵌配图", "Extract Pictures")}</button>
        )}
        <button type="button" title={t("纯本地 Canvas 高清渲染", "Rendered locally on a canvas")} onClick={() => setExportMenu(!exportMenu)}>{t("导出社媒轮播图", "Export Social Carousel")}</button>
        <CommonButtons handlers={handlers} />
      </header>
      {exportMenu && (
        <div className="stage-menu" role="menu">
          <button type="button" onClick={() => exportOne("3x4")}>{t("小红书 3:4 当前页轮播卡", "3:4 Rednote card of this slide")}</button>
          <button type="button" onClick={exportAll}>{t(`小红书 3:4 全部 ${slides.length} 页`, `All ${slides.length} Slides as 3:4 Rednote Cards`)}</button>
          <button type="button" onClick={() => exportOne("16x9")}>{t("16:9 高清演示图", "16:9 slide picture")}</button>
          <button type="button" onClick={exportLong}>{t("公众号纵向拼接长图", "Long WeChat picture")}</button>
        </div>
      )}
      <div className="stage-split">
        <aside className="stage-side deck-thumbs">
          {slides.map((s, i) => (
            <button key={i} type="button" aria-current={i === at} onClick={() => setAt(i)}>
              {i === 0 ? t("01 · 封面", "01 · Cover") : two(i + 1)} <small>{s.bullets.length} 要点</small>
              <div>{s.title}</div>
            </button>
          ))}
        </aside>
        <section className="stage-main">
          {outline ? (
            <div className="deck-outline">
              {slides.map((s, i) => (
                <button key={i} type="button" title={t("点击跳转至该页", "Go to this slide")} onClick={() => { setAt(i); setOutline(false); }}>
                  <strong>SLIDE {two(i + 1)} · {s.title}</strong>
                  <ul>{s.bullets.map((b, k) => <li key={k}>{b}</li>)}</ul>
                  {s.notes && <p>{t("演讲备注：", "Speaker notes: ")}{s.notes}</p>}
                </button>
              ))}
            </div>
          ) : (
            <div className="deck-slide" data-testid="deck-slide">
              <div className="deck-slide__kicker">
                {branding?.enabled ? branding.name : `${providerLabel(String(asset.item.provider ?? "")).toUpperCase()} DECK`} ·{" "}
                {at === 0 ? "COVER · " : "SLIDE "}
                {two(at + 1)} / {two(slides.length)}
              </div>
              <h2>{slide.title}</h2>
              {at === 0 ? (
                <div className="deck-chips">{slide.bullets.slice(0, 4).map((b, k) => <span key={k}>{b}</span>)}</div>
              ) : (
                <ol>{slide.bullets.map((b, k) => <li key={k}>{b}</li>)}</ol>
              )}
              <footer>{asset.title} · {t("方向键 ← / → 切换幻灯片", "← / → change slides")}</footer>
            </div>
          )}
          <div className="deck-notes">演讲备注：{slide.notes || t("本页暂无演讲者备注", "No speaker notes on this slide")}</div>
          <div className="stage-toolbar">
            <button type="button" disabled={at === 0} onClick={() => setAt(at - 1)}>{t("上一页", "Previous")}</button>
            <button type="button" disabled={at >= slides.length - 1} onClick={() => setAt(at + 1)}>{t("下一页", "Next")}</button>
          </div>
          {editing && (
            <div className="stage-form">
              <strong>{t(`无损修订第 ${slide.index || at + 1} 页 PPTX 文案（保留母版、样式与内嵌配图）`, `Lossless edit of slide ${slide.index || at + 1} (masters, styles and pictures kept)`)}</strong> <small>OOXML XML Patch</small>
              <label>{t("本页标题", "Slide title")}<input value={draft.title} onChange={(e) => setDraft({ ...draft, title: e.target.value })} /></label>
              <label>{t("要点正文（每行一条）", "Points (one a line)")}<textarea value={draft.bullets} onChange={(e) => setDraft({ ...draft, bullets: e.target.value })} /></label>
              <label>{t("演讲者备注（Speaker Notes）", "Speaker Notes")}<textarea placeholder={t("补充或修改本页演讲提示备注…", "Add to or change this slide's speaker notes…")} value={draft.notes} onChange={(e) => setDraft({ ...draft, notes: e.target.value })} /></label>
              <SaveBar dirty={draftChanged(slide, draft)} saving={saving} nextVersion={asset.nextVersionNum} onSave={save} />
            </div>
          )}
        </section>
      </div>
    </div>
  );
}
