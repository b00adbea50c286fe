import { Lock, Unlock } from "lucide-react";
import { useState } from "react";
import type { AssetDetail, JsonObject } from "../bridge/records.ts";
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
import { num, text, type InspectorHost } from "./types.ts";

const BACKGROUNDS = [
  { label: "透明 PNG", hex: null },
  { label: "纯白棚拍", hex: "#FFFFFF" },
  { label: "宣纸暖白", hex: "#F5F1E8" },
  { label: "暗青瓷", hex: "#10191C" },
] as const;
const RATIOS = ["1:1", "3:4", "4:3", "16:9"] as const;
const PRESETS: ReadonlyArray<[SizePreset, string]> = [
  ["original", "原尺寸"],
  ["half", "50%"],
  [2048, "2048"],
  [1080, "1080"],
  [800, "800"],
];

/** Crop, size, format and rotation of a raster image, saved as a new version or in place. */
export function QuickEditPanel({ detail, host }: { detail: AssetDetail; host: InspectorHost }) {
  const item = detail.item;
  const source: QuickEditSource = {
    fileName: text(detail.file_name) || text(item.file_name),
    mimeType: text(detail.mime_type) || text(item.mime_type),
    width: num(item.width),
    height: num(item.height),
  };
  const [open, setOpen] = useState(true);
  const [state, setState] = useState(() => initialQuickEdit(source));
  const [background, setBackground] = useState<string | null>(null);
  const [busy, setBusy] = useState<"edit" | "cutout" | "reframe" | null>(null);
  const assetId = String(item.id ?? "");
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
        const derived = answer.derived_asset as AssetDetail | JsonObject | null | undefined;
        if (!derived) {
          host.showStatus("Vision 抠图未返回新版本文件");
          return;
        }
        const suffix = background ? `（换底 ${background}）` : "（透明 PNG）";
        await host.actions.assetDerived(
          ("item" in derived ? derived : { item: derived }) as AssetDetail,
          `✓ Apple Vision 零积分抠图完成${suffix}，已派生为新版本 V+1`,
        );
      } catch (failure) {
        host.showStatus(`Vision 抠图失败：${describeError(failure)}`);
      }
    });
  const reframe = (ratio: string) =>
    run("reframe", async () => {
      try {
        const answer = await host.actions.reframe(assetId, ratio, background);
        await host.actions.assetDerived(
          answer.derived_asset,
          `✓ 已无损扩边适配 ${ratio} 画幅并存为新版本 V+1`,
        );
      } catch (failure) {
        host.showStatus(`画幅扩边失败：${describeError(failure)}`);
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
    <section className="inspector-section" aria-label="快捷图像编辑">
      <button type="button" className="inspector-fold" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="inspector-label inspector-grow">快捷图像编辑</span>
        <span className="inspector-muted">裁剪 · 尺寸 · 格式 · 旋转</span>
      </button>
      {open && (
        <>
          {host.onOpenCropModal && (
            <button type="button" className="inspector-button inspector-button--wide" onClick={() => host.onOpenCropModal?.(detail)}>
              打开可视化裁剪工坊（自由 / 1:1 / 3:4 / 16:9）
            </button>
          )}
          <div className="inspector-segmented" role="group" aria-label="抠图背景">
            {BACKGROUNDS.map((bg) => (
              <button key={bg.label} type="button" aria-pressed={background === bg.hex} onClick={() => setBackground(bg.hex)}>
                {bg.label}
              </button>
            ))}
          </div>
          <button type="button" className="inspector-button inspector-button--wide" disabled={busy !== null} onClick={() => void cutout()}>
            {busy === "cutout" ? "Apple Vision 主体分离中…" : background ? "一键抠图换底存 V+1" : "一键抠透明底存 V+1"}
          </button>
          <div className="inspector-row">
            <span className="inspector-label">画幅扩边</span>
            {RATIOS.map((ratio) => (
              <button
                key={ratio}
                type="button"
                className="inspector-button"
                disabled={busy !== null}
                title={`无损留白扩边至 ${ratio} 并存为 V+1`}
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
              水平翻转
            </button>
            <button type="button" className="inspector-button" aria-pressed={state.flipV} onClick={() => setState((s) => ({ ...s, flipV: !s.flipV }))}>
              垂直翻转
            </button>
            <button type="button" className="link-button" onClick={() => setState(initialQuickEdit(source))}>
              重置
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
              aria-label={state.lockAspect ? "已锁定宽高比（点击解锁）" : "已解锁宽高比（点击锁定）"}
              title={state.lockAspect ? "已锁定宽高比（点击解锁）" : "已解锁宽高比（点击锁定）"}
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
            {PRESETS.map(([preset, label]) => (
              <button key={label} type="button" className="inspector-button" onClick={() => setState((s) => applySizePreset(s, source, preset))}>
                {label}
              </button>
            ))}
          </div>
          <div className="inspector-segmented" role="group" aria-label="输出格式">
            {(["original", "png", "webp", "jpg"] as QuickEditFormat[]).map((f) => (
              <button key={f} type="button" aria-pressed={state.format === f} onClick={() => setState((s) => ({ ...s, format: f }))}>
                {f === "original" ? (pro ? "自动" : "原格式") : f === "webp" ? "WebP" : f.toUpperCase()}
              </button>
            ))}
          </div>
          <label className="inspector-field">
            <span className="inspector-label">压缩画质</span>
            <input
              type="range"
              min={45}
              max={98}
              value={state.quality}
              disabled={format === "png"}
              aria-label="压缩画质"
              onChange={(e) => setState((s) => ({ ...s, quality: Number(e.target.value) }))}
            />
            <span className="tabular-nums">{format === "png" ? "无损" : state.quality}</span>
          </label>
          <label className="inspector-check-row">
            <input type="checkbox" checked={state.strip} onChange={() => setState((s) => ({ ...s, strip: !s.strip }))} />
            同时清理 AI 提示词隐私元数据
          </label>
          {pro && <p className="inspector-muted">已保护专业设计源文件：编辑结果将派生为 {format.toUpperCase()} 新版本并关联血缘。</p>}
          <div className="inspector-row">
            <button
              type="button"
              className="inspector-button inspector-button--primary"
              disabled={!changed || busy !== null}
              onClick={() => void save("new_version")}
            >
              存为新版本 V+1
            </button>
            {overwrite ? (
              <button
                type="button"
                className="inspector-button"
                disabled={!changed || busy !== null}
                title="直接原地覆写当前图片（支持 Ctrl+Z 瞬间撤销）"
                onClick={() => void save("overwrite")}
              >
                覆写原图 (可撤)
              </button>
            ) : (
              <span className="inspector-muted" title={pro ? "专业分层源文件受保护，请使用「存为新版本 V+1」" : "更换文件格式时请使用「存为新版本 V+1」保留原图"}>
                {pro ? "专业分层源文件受保护，请使用「存为新版本 V+1」" : "更换文件格式时请使用「存为新版本 V+1」保留原图"}
              </span>
            )}
          </div>
        </>
      )}
    </section>
  );
}
