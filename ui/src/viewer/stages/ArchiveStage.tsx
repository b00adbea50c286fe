import { useEffect, useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import type { ArchiveEntryPreviewResponse } from "../../bridge/records.ts";
import { describeError } from "../../errors/structuredError.ts";
import { CommonButtons } from "../StageParts.tsx";
import { sizeLabel } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { useLocalise } from "../../i18n/language.ts";

type Preview = { path: string; record?: ArchiveEntryPreviewResponse; error?: string } | null;

export default function ArchiveStage({ asset, handlers }: StageProps) {
  const t = useLocalise();
  const meta = asset.previewMeta;
  const entries = (meta.archive_entries ?? []).filter((e) => !e.is_dir);
  const [filter, setFilter] = useState("");
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [preview, setPreview] = useState<Preview>(null);
  const [loading, setLoading] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const notify = (message: string) => handlers.notify?.(message);

  const open = async (path: string) => {
    setLoading(path);
    try {
      const record = await bridgeApi.previewArchiveEntry(asset.id, path);
      setPreview({ path, record });
    } catch (failure) {
      setPreview({ path, error: describeError(failure) });
    } finally {
      setLoading(null);
    }
  };
  useEffect(() => {
    const first = entries[0];
    if (first) void open(first.path);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asset.id]);

  const needle = filter.trim().toLowerCase();
  const visible = entries.filter((e) => e.path.toLowerCase().includes(needle));
  const allSelected = visible.length > 0 && visible.every((e) => selected.has(e.path));
  const total = meta.archive_total_files ?? entries.length;
  const unpacked = meta.archive_uncompressed_bytes ?? null;

  const extract = async (paths: string[]) => {
    if (paths.length === 0) return;
    setBusy(true);
    try {
      const rows = await bridgeApi.extractArchiveEntries(asset.id, paths);
      handlers.assetMutated?.(null, t(`已从压缩包解包入库 ${Array.isArray(rows) ? rows.length : 0} 个独立资产并挂载血缘`, `Unpacked ${Array.isArray(rows) ? rows.length : 0} assets from the archive into the library, lineage kept`));
      setSelected(new Set());
    } catch (failure) {
      notify(t(`解包入库失败：${describeError(failure)}`, `Unpacking failed: ${describeError(failure)}`));
    } finally {
      setBusy(false);
    }
  };

  const record = preview?.record;
  const body = (() => {
    if (loading) return <div className="stage-loading">{t(`正在免解压流式读取 ${loading}…`, `Reading ${loading} straight from the archive…`)}</div>;
    if (!preview) return <div className="stage-empty">{t("请从左侧列表选择文件免解压预览，或勾选后批量解包入库", "Choose a file on the left to preview it without unpacking, or tick several to unpack them into the library")}</div>;
    if (preview.error !== undefined) return <div className="stage-error" role="alert">{preview.error}</div>;
    const mime = record?.mime_type ?? "";
    const content = record?.data_base64
      ? <img className="archive-image" alt={preview.path} src={`data:${mime};base64,${record.data_base64}`} />
      : typeof record?.text_content === "string"
        ? <pre className="archive-text">{record.text_content}</pre>
        : <div className="stage-empty">{t(`二进制文件 (${mime || "application/octet-stream"})，请点击右上角「解包入库」后使用专属舞台检视`, `A binary file (${mime || "application/octet-stream"}): unpack it into the library (top right) to view it on its own stage`)}</div>;
    return (
      <>
        <div className="stage-hint">
          {(record?.media_type ?? "").toUpperCase()} · {sizeLabel(record?.size ?? 0)}
          {record?.truncated ? t(" (已截断预览)", " (preview cut short)") : ""}
        </div>
        {content}
      </>
    );
  })();

  return (
    <div className="stage stage--archive">
      <header className="stage-header">
        <span className="stage-badge">ZIP · {total} 个文件{unpacked !== null ? t(` · 解压 ${sizeLabel(unpacked)}`, ` · ${sizeLabel(unpacked)} unpacked`) : ""}</span>
        <span className="stage-spacer" />
        <button type="button" className="primary" disabled={busy || (selected.size === 0 && !preview)} onClick={() => void extract(selected.size > 0 ? [...selected] : preview ? [preview.path] : [])}>
          {selected.size > 0 ? t(`解包已选 ${selected.size} 项入库`, `Unpack ${selected.size} Selected`) : t("解包当前文件入库", "Unpack This File")}
        </button>
        {handlers.exportOriginal && <button type="button" onClick={handlers.exportOriginal}>{t("导出原包", "Export Original")}</button>}
        <CommonButtons handlers={{ openExternally: handlers.openExternally }} />
      </header>
      <div className="stage-split">
        <aside className="stage-side">
          <input className="stage-filter" placeholder={t("筛选包内文件…", "Filter the files…")} value={filter} onChange={(e) => setFilter(e.target.value)} />
          <button type="button" onClick={() => setSelected(allSelected ? new Set() : new Set(visible.map((e) => e.path)))}>
            {allSelected ? t("清空", "Clear") : t("全选", "All")}
          </button>
          {visible.length === 0 ? (
            <div className="stage-empty">{t("无匹配包内文件", "No matching files")}</div>
          ) : (
            visible.map((e) => {
              const path = e.path;
              return (
                <div key={path} className="archive-entry" aria-current={preview?.path === path}>
                  <input
                    type="checkbox"
                    aria-label={t(`选择 ${path}`, `Select ${path}`)}
                    checked={selected.has(path)}
                    onChange={() => {
                      const next = new Set(selected);
                      if (next.has(path)) next.delete(path);
                      else next.add(path);
                      setSelected(next);
                    }}
                  />
                  <button type="button" onClick={() => void open(path)}>{path}</button>
                  <small>{sizeLabel(e.size)}</small>
                </div>
              );
            })
          )}
        </aside>
        <section className="stage-main">{body}</section>
      </div>
    </div>
  );
}
