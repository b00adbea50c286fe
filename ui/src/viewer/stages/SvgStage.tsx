import { useEffect, useMemo, useState } from "react";
import { replaceSvgColour, svgColours } from "../codeLogic.ts";
import { CommonButtons, SaveBar, saveStageText, SourceEditor, StageLoading, useSaving } from "../StageParts.tsx";
import { downloadBlob, downloadName, downloadText } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { useLocalise } from "../../i18n/language.ts";

const svgUrl = (source: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(source)}`;

export default function SvgStage({ asset, text, handlers }: StageProps) {
  const t = useLocalise();
  const [source, setSource] = useState(text ?? "");
  const [zoom, setZoom] = useState(100);
  const [backdrop, setBackdrop] = useState<"checker" | "paper" | "dark">("checker");
  const [split, setSplit] = useState(false);
  const { saving, run } = useSaving(handlers);
  useEffect(() => setSource(text ?? ""), [text]);
  const colours = useMemo(() => svgColours(source), [source]);
  if (text === null) return <StageLoading text={t("正在加载矢量源码…", "Loading the vector source…")} />;
  const dirty = source !== text;
  const hasSvg = /<svg[\s>]/i.test(source);
  // Shown as an image: scripts inside an SVG never run there.
  const src = hasSvg ? svgUrl(source) : String(asset.item.original_url ?? "");
  const viewBox =
    (typeof asset.previewMeta.svg_viewbox === "string" && asset.previewMeta.svg_viewbox) ||
    /viewBox\s*=\s*["']([^"']+)["']/.exec(source)?.[1] ||
    (() => {
      const w = /\bwidth\s*=\s*["']([\d.]+)/.exec(source)?.[1] ?? asset.item.width;
      const h = /\bheight\s*=\s*["']([\d.]+)/.exec(source)?.[1] ?? asset.item.height;
      return w && h ? `${w}×${h}` : "";
    })();

  const exportPng = () => {
    const img = new Image();
    img.onload = () => {
      const w = Math.min(4096, (img.naturalWidth || Number(asset.item.width) || 480) * 2);
      const h = Math.min(4096, (img.naturalHeight || Number(asset.item.height) || 320) * 2);
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      canvas.getContext("2d")?.drawImage(img, 0, 0, w, h);
      canvas.toBlob((b) => {
        if (!b) return handlers.notify?.(t("导出 PNG 失败，请检查 SVG 源码格式", "PNG export failed: check the SVG source"));
        downloadBlob(b, `${downloadName(asset.title, "vector")}@2x.png`);
        handlers.notify?.(t(`已导出 ${w}×${h} 2× 高清 PNG`, `Exported a ${w}×${h} 2× PNG`));
      });
    };
    img.onerror = () => handlers.notify?.(t("导出 PNG 失败，请检查 SVG 源码格式", "PNG export failed: check the SVG source"));
    img.src = src;
  };

  return (
    <div className="stage stage--svg">
      <header className="stage-header">
        <span className="stage-badge">SVG</span>
        {viewBox && <span className="stage-hint">viewBox {viewBox}</span>}
        {[50, 100, 150, 200, 400].map((z) => (
          <button key={z} type="button" aria-pressed={zoom === z} onClick={() => setZoom(z)}>{z}%</button>
        ))}
        <input type="range" aria-label={t("缩放", "Zoom")} min={25} max={400} step={5} value={zoom} onChange={(e) => setZoom(Number(e.target.value))} />
        {(["checker", "paper", "dark"] as const).map((b) => (
          <button key={b} type="button" aria-pressed={backdrop === b} onClick={() => setBackdrop(b)}>{{ checker: t("棋盘", "Checker"), paper: t("白纸", "White"), dark: t("暗底", "Dark") }[b]}</button>
        ))}
        <span className="stage-spacer" />
        <button type="button" onClick={() => setSplit(!split)}>{split ? t("关闭分屏", "Close Split") : t("分屏源码编辑", "Split Source Edit")}</button>
        <button type="button" onClick={() => handlers.copyText?.(source, "SVG")}>{t("复制 SVG", "Copy SVG")}</button>
        <button type="button" onClick={exportPng}>{t("2× 高清 PNG", "2× PNG")}</button>
        <CommonButtons handlers={handlers} onExport={dirty ? () => downloadText(source, `${downloadName(asset.title, "vector")}.svg`, "image/svg+xml") : undefined} />
      </header>
      <div className="svg-colours">
        <span>{t("实时矢量换色", "Live Colour Swap")} ({colours.length})</span>
        {colours.map((c) => (
          <input key={c.hex} type="color" title={c.forms.join(" / ")} aria-label={c.hex} value={c.hex} onChange={(e) => setSource(replaceSvgColour(source, c.forms, e.target.value))} />
        ))}
        <button type="button" disabled={!dirty} onClick={() => setSource(text)}>{t("重置配色", "Reset Colours")}</button>
      </div>
      <div className="stage-split">
        <div className={`svg-canvas svg-canvas--${backdrop}`}>
          <img src={src} alt={asset.title} style={{ transform: `scale(${zoom / 100})` }} data-testid="svg-image" />
        </div>
        {split && (
          <div className="html-source">
            <div className="stage-hint">{t("SVG XML SOURCE · 修改即时同步左侧预览 · 已隔离潜在脚本风险", "SVG XML SOURCE · changes show in the preview at once · scripts are kept out")}</div>
            <SourceEditor value={source} onChange={setSource} />
          </div>
        )}
      </div>
      <SaveBar
        dirty={dirty}
        saving={saving}
        nextVersion={asset.nextVersionNum}
        onSave={(m) => void run(async () => { await saveStageText(handlers, m, source, t("SVG 矢量配色与源码在线修订", "SVG colour and source edit")); return ""; })}
      />
    </div>
  );
}
