import { FileDown, ImageDown, Sheet, X } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { downloadBlob, saveFileDialog } from "../bridge/dialogs.ts";
import type { AssetListItem, ProjectProgressInsightItem, ProjectRecord, WorkspaceInsightsReport } from "../bridge/records.ts";
import { isNativeShell } from "../bridge/shell.ts";
import { describeError } from "../errors/structuredError.ts";
import { providerLabel } from "../media/assetDisplay.ts";
import { isMediaKind, MEDIA_KIND_DESCRIPTORS } from "../media/mediaKinds.ts";
import {
  acceptTyped,
  buildWorkspaceInsightsReport,
  figures,
  formatBytes,
  formatDuration,
  KIND_TOTAL,
  kindLabel,
  ledgerCsv,
  ledgerFileName,
  recapFileName,
  reportFileName,
  utf8Base64,
  weeklyReport,
} from "./insights.ts";
import { drawRecap } from "./recapImage.ts";
import "./catalogue.css";
import { useLocalise } from "../i18n/language.ts";

export const STATUS_MS = 3200;

export interface InsightsProps {
  assets: readonly AssetListItem[];
  projects: readonly ProjectRecord[];
  /** The core's report; null while it is read or when it could not be. */
  report: WorkspaceInsightsReport | null;
  totalBytesOverride: number;
  onClose(): void;
  onFilterByMediaType(kind: string): void;
  onFilterByProvider(provider: string): void;
  onOpenProject(project: ProjectProgressInsightItem): void;
}

/** Writes an export: through the save dialog to the path it returns (native), else as a download. */
async function exportFile(name: string, base64: string, mime: string, filters: { name: string; extensions: string[] }[]) {
  if (!isNativeShell()) {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    downloadBlob(name, bytes, mime);
    return { native: false, path: name };
  }
  const path = await saveFileDialog({ defaultPath: name, filters });
  if (!path) return null;
  await bridgeApi.writeBase64File(path, base64);
  // The export is done once written: showing it in the file manager may take its time (or
  // fail where there is none) and does not hold up the dialog's word on the export.
  void bridgeApi.revealInFinder(path).catch(() => {});
  return { native: true, path };
}

/** The vault's value, finalisation and spread, with a recap image, a weekly report and a ledger. */
export default function InsightsModal(props: InsightsProps) {
  const t = useLocalise();
  const { onClose } = props;
  const report = useMemo(
    () => props.report ?? buildWorkspaceInsightsReport(props.assets, props.projects, props.totalBytesOverride),
    [props.report, props.assets, props.projects, props.totalBytesOverride],
  );
  const [hours, setHours] = useState(0.4);
  const [rate, setRate] = useState(200);
  const [hoursText, setHoursText] = useState("0.4");
  const [rateText, setRateText] = useState("200");
  const [drawing, setDrawing] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const f = figures(report, hours, rate);
  const health = report.vault_health;

  // Listening from the commit that shows the dialog, not from an effect after it: an Escape
  // pressed as it appears closes it.
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      if (timer.current) clearTimeout(timer.current);
    };
  }, [onClose]);
  const flash = (message: string) => {
    if (timer.current) clearTimeout(timer.current);
    setStatus(message);
    timer.current = setTimeout(() => setStatus(null), STATUS_MS);
  };
  const go = (run: () => void) => {
    onClose();
    run();
  };

  const exportRecap = async () => {
    if (drawing) return;
    setDrawing(true);
    try {
      const base64 = await drawRecap(report, hours, rate);
      if (!base64) throw new Error(t("当前环境无法绘制图片", "Pictures cannot be drawn here"));
      const done = await exportFile(recapFileName(), base64, "image/png", [{ name: "PNG", extensions: ["png"] }]);
      if (done) flash(done.native ? t(`已生成 AI 资产盘点长图：${done.path}`, `Made the AI asset report picture: ${done.path}`) : t(`已下载 AI 资产盘点长图：${done.path}`, `Downloaded the AI asset report picture: ${done.path}`));
    } catch (failure) {
      flash(t(`生成长图失败：${describeError(failure)}`, `Making the picture failed: ${describeError(failure)}`));
    } finally {
      setDrawing(false);
    }
  };
  const exportText = async (kind: "report" | "ledger") => {
    try {
      const text = kind === "report" ? weeklyReport(report, hours, rate) : ledgerCsv(report);
      const done =
        kind === "report"
          ? await exportFile(reportFileName(), utf8Base64(text), "text/markdown", [{ name: "Markdown", extensions: ["md"] }])
          : await exportFile(ledgerFileName(), utf8Base64(text), "text/csv", [{ name: "CSV", extensions: ["csv"] }]);
      if (done) flash(kind === "report" ? t(`已导出管理周报：${done.path}`, `Exported the weekly report: ${done.path}`) : t(`已导出资产 ROI 台账：${done.path}`, `Exported the asset ROI ledger: ${done.path}`));
    } catch (failure) {
      flash(t(`导出失败：${describeError(failure)}`, `Export failed: ${describeError(failure)}`));
    }
  };

  const projectsRows = report.by_project;
  const kinds = report.by_media_type;
  const providers = report.by_provider;

  return (
    <div className="cat-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="cat-dialog ins" role="dialog" aria-modal="true" aria-label={t("工作室资产价值与 ROI 洞察", "Studio Asset Value and ROI Insights")}>
        <header className="cat-dialog__head">
          <div>
            <h2>{t("翠隼 4.1 · 工作室资产价值与 ROI 洞察", "Brevonix 4.1 · Studio Asset Value and ROI Insights")}</h2>
            <p>
              {t(`共沉淀 ${f.total} 件 AI 作品 · 覆盖 ${f.activeKinds}/${KIND_TOTAL} 类创作形态 · 纯本地实时统计`, `${f.total} AI works · ${f.activeKinds}/${KIND_TOTAL} kinds · counted live, locally`)}
            </p>
          </div>
          <span className="cat-spacer" />
          <button type="button" className="cat-button" disabled={drawing} onClick={() => void exportRecap()}>
            <ImageDown size={12} aria-hidden="true" /> {drawing ? t("生成中…", "Making…") : t("生成 AI 资产盘点长图", "Make the AI Asset Report Picture")}
          </button>
          <button type="button" className="cat-button" onClick={() => void exportText("report")}>
            <FileDown size={12} aria-hidden="true" /> {t("导出管理周报 (MD)", "Export Weekly Report (MD)")}
          </button>
          <button type="button" className="cat-button" onClick={() => void exportText("ledger")}>
            <Sheet size={12} aria-hidden="true" /> {t("CSV 台账", "CSV Ledger")}
          </button>
          <button type="button" className="cat-icon-button" aria-label={t("关闭看板", "Close the dashboard")} title={t("关闭看板", "Close the dashboard")} onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="cat-dialog__body ins__body">
          <p className="ins-persona" data-testid="persona">
            {f.persona}
          </p>
          <div className="ins-cards">
            <section>
              <h4>{t("资产规模与定稿率", "Library Size and Final Rate")}</h4>
              <strong>{t(`${f.total} 件`, `${f.total} items`)}</strong>
              <span>{t("定稿率", "Final rate")} {f.finalPercent}%</span>
              <span className="cat-note">
                {t(`近 7 日 +${report.recent_7d_count} · 已定稿 ${f.covers} 件`, `+${report.recent_7d_count} in 7 days · ${f.covers} finals`)}
              </span>
            </section>
            <section>
              <h4>{t("团队工时与成本 ROI 估算", "Team Hours and Cost ROI Estimate")}</h4>
              <strong data-testid="roi-value">¥{f.value}</strong>
              <span>≈ {f.hoursSaved} h</span>
              <span className="ins-inputs">
                {t("基准:", "Basis:")}
                <input
                  type="number"
                  aria-label={t("h/件", "h/item")}
                  min={0.1}
                  max={8}
                  step={0.1}
                  value={hoursText}
                  onChange={(event) => {
                    setHoursText(event.target.value);
                    setHours((h) => acceptTyped(event.target.value, h, 0.1, 20));
                  }}
                />
                {t("h/件 × ¥", "h/item × ¥")}
                <input
                  type="number"
                  aria-label="/h"
                  min={50}
                  max={2000}
                  step={50}
                  value={rateText}
                  onChange={(event) => {
                    setRateText(event.target.value);
                    setRate((r) => acceptTyped(event.target.value, r, 10, 5000));
                  }}
                />
                /h
              </span>
              <span className="cat-note">{t("按团队自定义基准估算", "Estimated from the team's own basis")}</span>
            </section>
            <section>
              <h4>{t("交付准备度与治理健康", "Delivery Readiness and Library Health")}</h4>
              <strong>{t(`${f.covers} 定稿`, `${f.covers} finals`)}</strong>
              <span>· {t("4★+ 候选", "4★+ candidates")} {report.high_rated_assets}</span>
              <span>{t(`待归类 ${report.unassigned_assets} 件`, `${report.unassigned_assets} unsorted`)}</span>
              <span className="cat-note">{health.is_cache_isolated ? t("NAS 缓存隔离安全", "NAS cache kept apart") : t("本地索引正常", "Local index healthy")}</span>
            </section>
            <section>
              <h4>{t("全模态体量", "Size of every kind")}</h4>
              <strong>{formatBytes(report.total_bytes)}</strong>
              <span>
                {t(`${report.total_words} 字`, `${report.total_words} characters`)} · {formatDuration(report.total_duration_ms)}
              </span>
              <span className="cat-note">
                {t(`PPT ${report.total_slides} 页 · 文档 ${report.total_pages} 页`, `${report.total_slides} slides · ${report.total_pages} document pages`)}
              </span>
            </section>
          </div>

          <h3>{t("项目定稿与可交付进度", "Project Finals and Delivery Progress")}</h3>
          <p className="cat-note">{t("进度条严格按「已定稿 (Cover)」核算，4★+ 候选单独列示", "Bars count finals (covers) only; 4★+ candidates are listed apart")}</p>
          {projectsRows.length === 0 && <p className="cat-note">{t("尚未创建项目文件夹，在左侧边栏新建项目后即可追踪定稿与交付进度", "No project folders yet: add a project in the sidebar to track finals and delivery")}</p>}
          <ul className="ins-rows">
            {projectsRows.map((p) => {
              const color = p.color || "#2ea3a8";
              const percent = Math.round(Math.min(1, p.completion_ratio) * 100);
              return (
                <li key={p.project_id}>
                  <button type="button" className="ins-row" onClick={() => go(() => props.onOpenProject(p))}>
                    <span className="cat-dot" style={{ background: color }} />
                    <span className="ins-row__name">{p.project_name}</span>
                    <span>{t("定稿", "Final")} {percent}%</span>
                    <span className="ins-bar">
                      <span style={{ width: `${percent}%`, background: color }} />
                    </span>
                    <span className="cat-note">
                      {t(`共 ${p.total_assets} 件 · 已定稿 ${p.cover_assets} · 4★+ 候选 ${p.high_rated_assets} · `, `${p.total_assets} items · ${p.cover_assets} finals · ${p.high_rated_assets} 4★+ candidates · `)}
                      {formatBytes(p.total_bytes)}
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>

          <h3>{t("八大模态资产分布与体积占比", "Assets and Size by Kind")}</h3>
          <p className="cat-note">{t("点击可按模态筛选", "Click to filter by kind")}</p>
          <ul className="ins-rows">
            {kinds.map((k) => {
              const kind = k.media_type;
              const count = k.count;
              const share = Math.round(k.share_ratio * 100);
              return (
                <li key={kind}>
                  <button
                    type="button"
                    className="ins-row"
                    disabled={count === 0}
                    onClick={() => go(() => props.onFilterByMediaType(kind))}
                  >
                    <span className="ins-row__name">{kindLabel(kind)}</span>
                    <span className="cat-badge">{isMediaKind(kind) ? MEDIA_KIND_DESCRIPTORS[kind].badgeText : kind}</span>
                    <span className="cat-note">{formatBytes(k.total_bytes)}</span>
                    <span>{t(`${count} 件`, `${count} items`)}</span>
                    <span>{share}%</span>
                    <span className="ins-bar">
                      <span style={{ width: count > 0 ? `${Math.max(4, share)}%` : 0 }} />
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>

          <h3>{t("AI 平台产出与定稿 ROI 榜单", "AI Platform Output and Final ROI")}</h3>
          <p className="cat-note">
            {providers.length === 0 ? t("暂无平台产出数据，导入或通过浏览器插件采集后自动统计", "No platform data yet: it is counted once you import or capture with the browser extension") : t(`已统计 ${providers.length} 个来源`, `${providers.length} sources counted`)}
          </p>
          <ul className="ins-rows">
            {providers.map((p, i) => {
              const share = Math.round(p.share_ratio * 100);
              return (
                <li key={p.provider}>
                  <button type="button" className="ins-row" onClick={() => go(() => props.onFilterByProvider(p.provider))}>
                    <span className="ins-rank">{String(i + 1).padStart(2, "0")}</span>
                    <span className="ins-row__name">{providerLabel(p.provider)}</span>
                    <span>{t("定稿率", "Final rate")} {Math.round(p.finalization_rate * 100)}%</span>
                    {p.high_rated_count > 0 && <span>4★+ {p.high_rated_count}</span>}
                    <span>{t(`${p.count} 件`, `${p.count} items`)}</span>
                    <span>{share}%</span>
                    <span className="ins-bar">
                      <span style={{ width: `${Math.max(6, share)}%` }} />
                    </span>
                  </button>
                </li>
              );
            })}
          </ul>
          <p className="cat-note">{t("所有统计与长图均在本地离线生成，商业交付前自动清除提示词与对话溯源信息", "Every figure and picture is made offline here; prompts and chat origins are removed before delivery")}</p>
        </div>
        {status && (
          <div className="triage__flash" role="status">
            {status}
          </div>
        )}
      </div>
    </div>
  );
}
