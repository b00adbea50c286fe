import { Lock, Unlock } from "lucide-react";
import { useState } from "react";
import type { AssetDetail } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import {
  applySizePreset,
  editSide,
  effectiveFormat,
  hasChange,
  initialQuickEdit,
  isProSource,
  overwriteOffered,
  quickEditRequest,
  rotate,
  type QuickEditFormat,
  type QuickEditSource,
  type SizePreset,
} from "./quickEdit.ts";
import type { InspectorHost } from "./types.ts";
import { tr, useLocalise } from "../i18n/language.ts";

const BACKGROUNDS = [
  {
    get label() {
      return tr("透明 PNG", "Transparent PNG");
    }, hex: null },
  {
    get label() {
      return tr("纯白棚拍", "Studio White");
    }, hex: "#FFFFFF" },
  {
    get label() {
      return tr("宣纸暖白", "Warm Paper");
    }, hex: "#F5F1E8" },
  {
    get label() {
      return tr("暗青瓷", "Dark Celadon");
    }, hex: "#10191C" },
] as const;
const RATIOS = ["1:1", "3:4", "4:3", "16:9"] as const;
const PRESETS: ReadonlyArray<[SizePreset, string, string?]> = [
  ["original", "原尺寸", "Original"],
  ["half", "50%"],
  [2048, "2048"],
  [1080, "1080"],
  [800, "800"],
];

/** Crop, size, format and rotation of a raster image, saved as a new version or in place. */
export function QuickEditPanel({ detail, host }: { detail: AssetDetail; host: InspectorHost }) {
  const t = useLocalise();
  const item = detail.item;
  const source: QuickEditSource = {
    fileName: detail.file_name || (item.file_name ?? ""),
    mimeType: detail.mime_type || item.mime_type,
    width: item.width ?? 0,
    height: item.height ?? 0,
  };
  const [open, setOpen] = useState(true);
  const [state, setState] = useState(() => initialQuickEdit(source));
  const [background, setBackground] = useState<string | null>(null);
  const [busy, setBusy] = useState<"edit" | "cutout" | "reframe" | null>(null);
  const assetId = item.id;
  const pro = isProSource(source);
  const format = effectiveFormat(state, source);
  const changed = hasChange(state, source);
  const overwrite = overwriteOffered(state, source);

  const run = async (kind: "cutout" | "reframe", work: () => Promise<void>) => {
    if (busy !== null) return;
    setBusy(kind);
    try {
      await work();
    } finally {
      setBusy(null);
    }
  };
  const cutout = () =>
    run("cutout", async () => {
      try {
        const answer = await host.actions.quickCutout(assetId, background);
        const derived = answer.derived_asset;
        if (!derived) {
          host.showStatus(tr("Vision 抠图未返回新版本文件", "The cut-out returned no new version"));
          return;
        }
        const suffix = background ? t(`（换底 ${background}）`, ` (background ${background})`) : t("（透明 PNG）", "(transparent PNG)");
        await host.actions.assetDerived(
          derived,
          t(`✓ Apple Vision 零积分抠图完成${suffix}，已派生为新版本 V+1`, `✓ Subject cut out${suffix}: saved as new version V+1`),
        );
      } catch (failure) {
        host.showStatus(t(`Vision 抠图失败：${describeError(failure)}`, `Cut-out failed: ${describeError(failure)}`));
      }
    });
  const reframe = (ratio: string) =>
    run("reframe", async () => {
      try {
        const answer = await host.actions.reframe(assetId, ratio, background);
        await host.actions.assetDerived(
          answer.derived_asset,
          t(`✓ 已无损扩边适配 ${ratio} 画幅并存为新版本 V+1`, `✓ Extended losslessly to ${ratio}: saved as new version V+1`),
        );
      } catch (failure) {
        host.showStatus(t(`画幅扩边失败：${describeError(failure)}`, `Extending the canvas failed: ${describeError(failure)}`));
      }
    });
  const save = async (mode: "new_version" | "overwrite") => {
    if (!changed || busy !== null) return;
    setBusy("edit");
    try {
      await host.actions.quickEditImage(quickEditRequest(assetId, state, mode));
    } finally {
      setBusy(null);
    }
  };

  return (
    <section className="inspector-section" aria-label={t("快捷图像编辑", "Quick Image Edit")}>
      <button type="button" className="inspector-fold" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="inspector-label inspector-grow">{t("快捷图像编辑", "Quick Image Edit")}</span>
        <span className="inspector-muted">{t("裁剪 · 尺寸 · 格式 · 旋转", "Crop · Size · Format · Rotate")}</span>
      </button>
      {open && (
        <>
          {host.onOpenCropModal && (
            <button type="button" className="inspector-button inspector-button--wide" onClick={() => host.onOpenCropModal?.(detail)}>
              {t("打开可视化裁剪工坊（自由 / 1:1 / 3:4 / 16:9）", "Open the Crop Workshop (free / 1:1 / 3:4 / 16:9)")}
            </button>
          )}
          <div className="inspector-segmented" role="group" aria-label={t("抠图背景", "Cut-out background")}>
            {BACKGROUNDS.map((bg) => (
              <button key={bg.label} type="button" aria-pressed={background === bg.hex} onClick={() => setBackground(bg.hex)}>
                {bg.label}
              </button>
            ))}
          </div>
          <button type="button" className="inspector-button inspector-button--wide" disabled={busy !== null} onClick={() => void cutout()}>
            {busy === "cutout" ? t("Apple Vision 主体分离中…", "Cutting out the subject…") : background ? t("一键抠图换底存 V+1", "Cut Out, New Background, Save V+1") : t("一键抠透明底存 V+1", "Cut Out to Transparent, Save V+1")}
          </button>
          <div className="inspector-row">
            <span className="inspector-label">{t("画幅扩边", "Extend Canvas")}</span>
            {RATIOS.map((ratio) => (
              <button
                key={ratio}
                type="button"
                className="inspector-button"
                disabled={busy !== null}
                title={t(`无损留白扩边至 ${ratio} 并存为 V+1`, `Extend losslessly to ${ratio} and save as V+1`)}
                onClick={() => void reframe(ratio)}
              >
                {ratio}
              </button>
            ))}
          </div>
          <div className="inspector-row">
            <button type="button" className="inspector-button" onClick={() => setState((s) => rotate(s, -90))}>
              -90°
            </button>
            <button type="button" className="inspector-button" onClick={() => setState((s) => rotate(s, 90))}>
              +90°
            </button>
            <button type="button" className="inspector-button" aria-pressed={state.flipH} onClick={() => setState((s) => ({ ...s, flipH: !s.flipH }))}>
              {t("水平翻转", "Mirror")}
            </button>
            <button type="button" className="inspector-button" aria-pressed={state.flipV} onClick={() => setState((s) => ({ ...s, flipV: !s.flipV }))}>
              {t("垂直翻转", "Flip")}
            </button>
            <button type="button" className="link-button" onClick={() => setState(initialQuickEdit(source))}>
              {t("重置", "Reset")}
            </button>
          </div>
          <div className="inspector-row">
            <label className="inspector-size">
              W
              <input inputMode="numeric" value={state.width} onChange={(e) => setState((s) => editSide(s, source, "width", e.target.value))} />
            </label>
            <button
              type="button"
              className="inspector-icon-button"
              aria-label={state.lockAspect ? t("已锁定宽高比（点击解锁）", "Aspect ratio locked (click to unlock)") : t("已解锁宽高比（点击锁定）", "Aspect ratio unlocked (click to lock)")}
              title={state.lockAspect ? t("已锁定宽高比（点击解锁）", "Aspect ratio locked (click to unlock)") : t("已解锁宽高比（点击锁定）", "Aspect ratio unlocked (click to lock)")}
              onClick={() => setState((s) => ({ ...s, lockAspect: !s.lockAspect }))}
            >
              {state.lockAspect ? <Lock size={13} /> : <Unlock size={13} />}
            </button>
            <label className="inspector-size">
              H
              <input inputMode="numeric" value={state.height} onChange={(e) => setState((s) => editSide(s, source, "height", e.target.value))} />
            </label>
          </div>
          <div className="inspector-row">
            {PRESETS.map(([preset, label, english]) => (
              <button key={label} type="button" className="inspector-button" onClick={() => setState((s) => applySizePreset(s, source, preset))}>
                {english ? t(label, english) : label}
              </button>
            ))}
          </div>
          <div className="inspector-segmented" role="group" aria-label={t("输出格式", "Output format")}>
            {(["original", "png", "webp", "jpg"] as QuickEditFormat[]).map((f) => (
              <button key={f} type="button" aria-pressed={state.format === f} onClick={() => setState((s) => ({ ...s, format: f }))}>
                {f === "original" ? (pro ? t("自动", "Auto") : t("原格式", "Original")) : f === "webp" ? "WebP" : f.toUpperCase()}
              </button>
            ))}
          </div>
          <label className="inspector-field">
            <span className="inspector-label">{t("压缩画质", "Quality")}</span>
            <input
              type="range"
              min={45}
              max={98}
              value={state.quality}
              disabled={format === "png"}
              aria-label={t("压缩画质", "Quality")}
              onChange={(e) => setState((s) => ({ ...s, quality: Number(e.target.value) }))}
            />
            <span className="tabular-nums">{format === "png" ? t("无损", "Lossless") : state.quality}</span>
          </label>
          <label className="inspector-check-row">
            <input type="checkbox" checked={state.strip} onChange={() => setState((s) => ({ ...s, strip: !s.strip }))} />
            {t("同时清理 AI 提示词隐私元数据", "Also remove the embedded AI prompts")}
          </label>
          {pro && <p className="inspector-muted">{t(`已保护专业设计源文件：编辑结果将派生为 ${format.toUpperCase()} 新版本并关联血缘。`, `Design source protected: the edit becomes a new ${format.toUpperCase()} version in its lineage.`)}</p>}
          <div className="inspector-row">
            <button
              type="button"
              className="inspector-button inspector-button--primary"
              disabled={!changed || busy !== null}
              onClick={() => void save("new_version")}
            >
              {t("存为新版本 V+1", "Save as New Version V+1")}
            </button>
            {overwrite ? (
              <button
                type="button"
                className="inspector-button"
                disabled={!changed || busy !== null}
                title={t("直接原地覆写当前图片（支持 Ctrl+Z 瞬间撤销）", "Overwrite this image in place (Ctrl+Z undoes it)")}
                onClick={() => void save("overwrite")}
              >
                {t("覆写原图 (可撤)", "Overwrite (Undoable)")}
              </button>
            ) : (
              <span className="inspector-muted" title={pro ? t("专业分层源文件受保护，请使用「存为新版本 V+1」", "Layered design sources are protected: use “Save as New Version V+1”") : t("更换文件格式时请使用「存为新版本 V+1」保留原图", "To change the format, use “Save as New Version V+1” and keep the original")}>
                {pro ? t("专业分层源文件受保护，请使用「存为新版本 V+1」", "Layered design sources are protected: use “Save as New Version V+1”") : t("更换文件格式时请使用「存为新版本 V+1」保留原图", "To change the format, use “Save as New Version V+1” and keep the original")}
              </span>
            )}
          </div>
        </>
      )}
    </section>
  );
}
