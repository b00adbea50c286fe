import { Activity, Download, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { PerfCacheConfig, PerfCacheStats, VaultHealthReport } from "../bridge/records.ts";
import { PrefsCheck, PrefsSection, type Localise } from "./prefsParts.tsx";

export type PerfApi = Pick<NativeApi, "getPerfCacheStats" | "updatePerfCacheConfig" | "clearThumbCache">;

export interface PerformanceTabProps {
  t: Localise;
  api: PerfApi;
  hasSampleProject: boolean;
  onRebuildIndex?(): Promise<unknown>;
  onCheckVaultHealth?(): Promise<VaultHealthReport | null | undefined>;
  onExportDiagnosticBundle?(): Promise<unknown>;
  onSeedSampleProject?(): Promise<unknown>;
  onClearSampleProject?(): Promise<unknown>;
}

export const BUDGET_MB = { min: 64, max: 1024, step: 64 } as const;

/** A slider value as a budget: a multiple of 64 within 64 to 1024. */
export function budgetFromSlider(value: number): number {
  const snapped = Math.round(value / BUDGET_MB.step) * BUDGET_MB.step;
  return Math.min(BUDGET_MB.max, Math.max(BUDGET_MB.min, Number.isFinite(snapped) ? snapped : BUDGET_MB.min));
}

/** Runs one piece of work under its own busy flag; failures show nothing here. */
function useBusy() {
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const run = async <T,>(name: string, work: () => Promise<T>): Promise<T | undefined> => {
    setBusy((b) => ({ ...b, [name]: true }));
    try {
      return await work();
    } catch {
      return undefined;
    } finally {
      setBusy((b) => ({ ...b, [name]: false }));
    }
  };
  return { busy, run };
}

/** The thumbnail cache of the native side, and index, health, diagnostics and sample upkeep. */
export function PerformanceTab(props: PerformanceTabProps) {
  const { t, api } = props;
  const [stats, setStats] = useState<PerfCacheStats | null>(null);
  const [report, setReport] = useState<VaultHealthReport | null>(null);
  const { busy, run } = useBusy();

  useEffect(() => {
    let live = true;
    api.getPerfCacheStats().then(
      (next) => live && setStats(next),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [api]);

  const config = stats?.config ?? null;
  const budget = config?.memory_budget_mb || BUDGET_MB.min;
  // The control shows the new value at once; the answer replaces it, a failure restores the old one.
  const sendConfig = (patch: Partial<PerfCacheConfig>) => {
    const before = stats;
    // The core takes the whole configuration: without the current one there is nothing to change.
    if (!config) return;
    const next: PerfCacheConfig = { ...config, ...patch };
    setStats((s) => (s ? { ...s, config: next } : s));
    void run("cache", async () => {
      try {
        setStats(await api.updatePerfCacheConfig(next));
      } catch (failure) {
        setStats(before);
        throw failure;
      }
    });
  };

  return (
    <>
      <PrefsSection
        title={t("自适应缩略图引擎与内存 LRU 缓存", "Adaptive Thumbnail Engine & LRU Cache")}
        badge={
          stats && (
            <span className="prefs-pill">
              {stats.volume_kind === "local_ssd" ? "SSD Local" : "External / NAS"} · {stats.active_thumb_threads} threads
            </span>
          )
        }
      >
        {stats === null ? (
          <div className="prefs-muted">{t("正在读取引擎缓存遥测…", "Loading cache telemetry…")}</div>
        ) : (
          <>
            <div className="prefs-tiles">
              <div className="prefs-tile">
                <span>{t("缓存占用 / 预算", "Used / Budget")}</span>
                <strong>
                  {(stats.used_bytes / 1_048_576).toFixed(1)} MB / {budget} MB
                </strong>
              </div>
              <div className="prefs-tile">
                <span>{t("缓存命中 / 淘汰", "Hits / Evictions")}</span>
                <strong>
                  {stats.hit_count} / {stats.eviction_count}
                </strong>
              </div>
              <button
                type="button"
                className="prefs-tile prefs-tile--button"
                disabled={busy.cache}
                onClick={() => void run("cache", async () => setStats(await api.clearThumbCache()))}
              >
                {t("清空内存缓存", "Clear Cache")}
              </button>
            </div>
            <label className="prefs-row">
              <span className="prefs-row__label">{t("缩略图内存上限", "Thumbnail RAM Budget")}</span>
              <span className="prefs-slider">
                <input
                  type="range"
                  min={BUDGET_MB.min}
                  max={BUDGET_MB.max}
                  step={BUDGET_MB.step}
                  value={budget}
                  aria-label={t("缩略图内存上限", "Thumbnail RAM Budget")}
                  onChange={(event) => sendConfig({ memory_budget_mb: budgetFromSlider(Number(event.target.value)) })}
                />
                <span className="prefs-value">{budget} MB</span>
              </span>
            </label>
            <PrefsCheck
              label={t("优先读取 EXIF 内嵌缩略图快路径", "Fast-path EXIF embedded thumbnails")}
              checked={config?.prefer_exif_embedded_thumb === true}
              disabled={busy.cache}
              onChange={(on) => sendConfig({ prefer_exif_embedded_thumb: on })}
            />
            <PrefsCheck
              label={t("将标签写入文件的扩展属性 (xattr user.xdg.tags)", "Write tags to the file’s extended attributes (xattr user.xdg.tags)")}
              checked={config?.sync_macos_finder_tags === true}
              disabled={busy.cache}
              onChange={(on) => sendConfig({ sync_macos_finder_tags: on })}
            />
          </>
        )}
      </PrefsSection>
      <PrefsSection title={t("资产库索引维护与安全诊断", "Library Index & Diagnostics")}>
        <div className="prefs-actions">
          <button
            type="button"
            className="prefs-button"
            disabled={busy.rebuild || !props.onRebuildIndex}
            onClick={() => void run("rebuild", () => props.onRebuildIndex!())}
          >
            <RefreshCw size={14} className={busy.rebuild ? "is-spinning" : ""} /> {t("重建全文索引", "Rebuild Index")}
          </button>
          <button
            type="button"
            className="prefs-button"
            disabled={busy.health || !props.onCheckVaultHealth}
            onClick={() =>
              void run("health", async () => {
                const next = await props.onCheckVaultHealth!();
                if (next) setReport(next);
              })
            }
          >
            <Activity size={14} /> {t("体检与自愈", "Health Check")}
          </button>
          <button
            type="button"
            className="prefs-button"
            disabled={busy.diagnostics || !props.onExportDiagnosticBundle}
            onClick={() => void run("diagnostics", () => props.onExportDiagnosticBundle!())}
          >
            <Download size={14} /> {t("导出脱敏诊断包", "Diagnostics .zip")}
          </button>
        </div>
        {report && (
          <div className="prefs-report" data-testid="health-report">
            <span>
              SQLite:{" "}
              <b style={{ color: report.sqlite_integrity_ok ? "var(--success)" : "var(--danger)" }}>
                {report.sqlite_integrity_ok ? "OK" : "Error"}
              </b>
              {" · "}
              {t("索引资产", "Indexed")} {report.total_db_assets}
              {" · "}
              {t("缺失原文件", "Missing")} {report.missing_original_files.length}
            </span>
            <span>{t(`已修复 ${report.repaired_thumbnails} 缩略图`, `Repaired ${report.repaired_thumbnails} thumbs`)}</span>
          </div>
        )}
        {(props.onSeedSampleProject || props.onClearSampleProject) && (
          <div className="prefs-row">
            <div className="prefs-row__label">
              {props.hasSampleProject
                ? t("当前资产库包含官方全模态演示样片", "Official sample darkroom project is loaded")
                : t("可随时重新加载官方全模态演示样片", "Reload official sample project anytime")}
            </div>
            {props.hasSampleProject ? (
              <button
                type="button"
                className="prefs-button prefs-button--danger"
                disabled={busy.sample || !props.onClearSampleProject}
                onClick={() => void run("sample", () => props.onClearSampleProject!())}
              >
                {t("清空演示作品", "Clear Samples")}
              </button>
            ) : (
              <button
                type="button"
                className="prefs-button"
                disabled={busy.sample || !props.onSeedSampleProject}
                onClick={() => void run("sample", () => props.onSeedSampleProject!())}
              >
                {t("载入官方演示样片", "Load Sample Project")}
              </button>
            )}
          </div>
        )}
      </PrefsSection>
    </>
  );
}
