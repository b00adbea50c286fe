import { FolderOpen, HardDriveDownload, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import type { AssetListItem, QuickExportReport } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { readStoredText, STORAGE_KEYS, writeStoredText } from "../prefs/storage.ts";
import { Check, EdgeSelect, QualitySlider } from "./DeliveryControls.tsx";
import {
  exportCounts,
  exportSummary,
  formatBytes,
  INITIAL_QUICK_EXPORT,
  quickExportOptions,
  revealTarget,
  type QuickExportChoice,
  type QuickExportFormat,
} from "./quickExport.ts";
import "./delivery.css";

export interface ExportToComputerModalProps {
  items: readonly AssetListItem[];
  onClose(): void;
  onOpenDelivery(): void;
  showStatus(message: string): void;
}

const FORMATS: Array<[QuickExportFormat, string, string]> = [
  ["original", "原文件", "无损秒拷"],
  ["png", "PNG", "无损像素"],
  ["jpg", "JPG", "通用兼容"],
  ["webp", "WebP", "高压缩"],
];
const EDGES: Array<[number | null, string]> = [
  [null, "保持原始分辨率"],
  [2560, "最长边 2560 px"],
  [2048, "最长边 2048 px"],
  [1920, "最长边 1920 px"],
  [1080, "最长边 1080 px"],
];

/** Copies or converts the chosen assets into a folder of the user's choice. */
export default function ExportToComputerModal(props: ExportToComputerModalProps) {
  const { items, onClose, showStatus } = props;
  const [choice, setChoice] = useState<QuickExportChoice>(INITIAL_QUICK_EXPORT);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<QuickExportReport | null>(null);
  const running = useRef(false);
  const counts = exportCounts(items);
  const set = (patch: Partial<QuickExportChoice>) => setChoice((c) => ({ ...c, ...patch }));

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const start = async () => {
    if (running.current || items.length === 0) return;
    setError(null);
    const remembered = readStoredText(STORAGE_KEYS.lastExportDir);
    const dest = await openFileDialog({
      directory: true,
      title: `选择导出文件夹（共 ${items.length} 项）`,
      ...(remembered ? { defaultPath: remembered } : {}),
    });
    if (typeof dest !== "string" || dest === "") return;
    writeStoredText(STORAGE_KEYS.lastExportDir, dest);
    running.current = true;
    setBusy(true);
    try {
      const report = await bridgeApi.exportAssetsToComputer(quickExportOptions(items, dest, choice));
      setResult(report);
      showStatus(`已导出 ${report.exported_count} 项文件至电脑（${formatBytes(report.total_bytes)}）`);
      void bridgeApi.revealInFinder(revealTarget(report)).catch(() => {});
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <div className="dlv-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="dlv-dialog dlv-dialog--narrow" role="dialog" aria-modal="true" aria-label="导出到电脑">
        <header className="dlv-head">
          <HardDriveDownload size={18} />
          <h2>导出到电脑</h2>
          <span className="dlv-spacer" />
          <button type="button" className="dlv-icon" aria-label="关闭" onClick={onClose}>
            <X size={15} />
          </button>
        </header>
        {result ? (
          <section className="dlv-body dlv-result" aria-label="导出结果">
            <h3>{`已成功导出 ${result.exported_count} 项文件`}</h3>
            <p>{`总大小 ${formatBytes(result.total_bytes)}`}</p>
            <p>
              <code>{result.dest_dir}</code>
            </p>
            <div className="dlv-actions">
              <button type="button" className="dlv-button" onClick={() => void bridgeApi.revealInFinder(result.dest_dir).catch((f: unknown) => setError(describeError(f)))}>
                <FolderOpen size={13} /> 在访达中查看
              </button>
              <button type="button" className="dlv-button dlv-button--primary" onClick={onClose}>
                完成
              </button>
            </div>
            {error && <p className="dlv-error" role="alert">{error}</p>}
          </section>
        ) : (
          <>
            <section className="dlv-body">
              {items.length === 0 ? (
                <p className="dlv-muted">请先在画廊或预览中选中至少 1 项作品再导出。</p>
              ) : (
                <p aria-label="导出概览">
                  {exportSummary(items)} <span className="dlv-muted">{formatBytes(counts.bytes)}</span>
                </p>
              )}
              {counts.images > 0 ? (
                <>
                  <div className="dlv-segment" role="group" aria-label="导出格式">
                    {FORMATS.map(([value, label, hint]) => (
                      <button key={value} type="button" aria-pressed={choice.format === value} title={hint} onClick={() => set({ format: value })}>
                        {label} <span className="dlv-muted">{hint}</span>
                      </button>
                    ))}
                  </div>
                  {choice.format !== "original" && (
                    <div className="dlv-row">
                      <EdgeSelect label="尺寸限制" edges={EDGES} value={choice.maxEdge} onChange={(maxEdge) => set({ maxEdge })} />
                      <QualitySlider min={60} quality={choice.quality} lossless={choice.format === "png"} onChange={(quality) => set({ quality })} />
                    </div>
                  )}
                  <Check label="保留内置 AI 提示词元数据" checked={choice.keepMetadata} onChange={(keepMetadata) => set({ keepMetadata })} />
                  <p className="dlv-muted">自用备份建议保留；若不希望图片携带 Prompt 信息可取消勾选</p>
                </>
              ) : (
                items.length > 0 && (
                  <p className="dlv-muted">所选作品为非位图资产（视频 / 文档 / PPT / HTML / 音频），将直接按原格式无损复制到目标文件夹。</p>
                )
              )}
              {error && <p className="dlv-error" role="alert">{error}</p>}
            </section>
            <footer className="dlv-foot">
              <button
                type="button"
                className="dlv-link"
                onClick={() => {
                  onClose();
                  props.onOpenDelivery();
                }}
              >
                给甲方交稿 / 社媒发稿包 (Ctrl+Shift+E) →
              </button>
              <span className="dlv-spacer" />
              <button type="button" className="dlv-button" onClick={onClose}>
                取消
              </button>
              <button type="button" className="dlv-button dlv-button--primary" disabled={busy || items.length === 0} onClick={() => void start()}>
                {busy ? "正在导出…" : "选择文件夹并导出"}
              </button>
            </footer>
          </>
        )}
      </div>
    </div>
  );
}
