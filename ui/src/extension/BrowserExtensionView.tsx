import {
  ChevronDown,
  ChevronRight,
  CircleCheck,
  CircleX,
  Copy,
  FolderOpen,
  History,
  Layers,
  Loader2,
  Lock,
  Plug,
  RefreshCw,
  Stethoscope,
  TriangleAlert,
  Zap,
} from "lucide-react";
import { useEffect, useState } from "react";
import type { ExtensionDiagnosisResult } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { DiscoveredInbox } from "./DiscoveredInbox.tsx";
import {
  browserChoices,
  channelLabel,
  hubHeader,
  pick,
  targetBrowser,
  type BrowserChoice,
  type Lang,
} from "./extensionModel.ts";
import type { ExtensionPanel } from "./useExtensionPanel.ts";
import { useCopied } from "./useCopied.ts";
import "./extension.css";

export interface BrowserExtensionViewProps extends ExtensionPanel {
  lang: Lang;
  /** Inside the preferences: the paired extensions and the automation card are shown too. */
  embedded?: boolean;
  onOpenAutomationPanel?(): void;
}

/** The clock the relative times are drawn against, moving every 15 s. */
function useNow(intervalMs = 15_000) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}

const FEATURES: ReadonlyArray<readonly [typeof Zap, string, string, string, string]> = [
  [Zap, "一键捕获", "One-click capture", "网页里生成的图、视频与文档随手收进发现箱", "Collect what AI sites generate into the tray"],
  [Lock, "原文件无损", "Lossless originals", "优先保存原始文件而不是压缩预览", "Originals are kept, not compressed previews"],
  [History, "提示词随行", "Prompts travel along", "提示词、对话与来源页面一起归档", "Prompts, chats and source pages are archived too"],
  [Layers, "多平台覆盖", "Many platforms", "主流 AI 创作网页均可识别", "Works across the major AI creation sites"],
  [Plug, "仅走本机回环", "Loopback only", "所有流量只在 127.0.0.1 上往返", "All traffic stays on 127.0.0.1"],
];

function DiagnosisPanel({
  lang,
  diagnosis,
  diagnosing,
  repairing,
  onRepair,
}: {
  lang: Lang;
  diagnosis: ExtensionDiagnosisResult | null;
  diagnosing: boolean;
  repairing: boolean;
  onRepair(): void;
}) {
  return (
    <section className="ext-card glass-pane" aria-label={pick(lang, "连接链路 3 步体检", "3-Step Connection Diagnosis")}>
      <header className="ext-card__head">
        <h3>
          <Stethoscope size={14} aria-hidden="true" /> {pick(lang, "连接链路 3 步体检", "3-Step Connection Diagnosis")}
        </h3>
        {diagnosis && (
          <span className={diagnosis.overall_ok ? "ext-verdict ext-verdict--ok" : "ext-verdict ext-verdict--warn"}>
            {diagnosis.overall_ok ? pick(lang, "全部正常", "All Healthy") : pick(lang, "发现待处理项", "Needs Attention")}
          </span>
        )}
      </header>
      {!diagnosis && diagnosing ? (
        <p className="ext-muted">
          <Loader2 size={12} className="notice-spin" aria-hidden="true" />{" "}
          {pick(lang, "正在逐项检测扩展目录、本地 RPC 通道与扩展心跳…", "Checking bundle, local RPC, and extension heartbeat…")}
        </p>
      ) : (
        <ol className="ext-steps">
          {(diagnosis?.steps ?? []).map((step) => {
            const Icon = step.status === "ok" ? CircleCheck : step.status === "warn" ? TriangleAlert : CircleX;
            return (
              <li key={step.id} className={`ext-step ext-step--${step.status || "error"}`}>
                <Icon size={14} aria-hidden="true" />
                <div>
                  <strong>{step.title}</strong>
                  <small>{step.detail}</small>
                  {step.can_repair && (
                    <button type="button" className="link-button" disabled={repairing} onClick={onRepair}>
                      {pick(lang, "一键修复目录", "Repair Directory")}
                    </button>
                  )}
                </div>
              </li>
            );
          })}
        </ol>
      )}
    </section>
  );
}

/** The browser extension as the user sees it: connection, pairing, setup and discoveries. */
export default function BrowserExtensionView(props: BrowserExtensionViewProps) {
  const { lang, status, embedded = false } = props;
  const now = useNow();
  const header = hubHeader(status, now, lang);
  const choices = browserChoices(status, lang);
  const [pickedBrowser, setPickedBrowser] = useState<string | null>(null);
  const target = targetBrowser(choices, pickedBrowser);
  const [guideOpen, setGuideOpen] = useState<boolean | null>(null);
  const guideShown = guideOpen ?? (!header.connected && !header.paired);
  const [diagnosisShown, setDiagnosisShown] = useState(false);
  const [showMissing, setShowMissing] = useState(false);
  const [fallback, setFallback] = useState<{ reason: string; url: string } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const { copiedKey, copy } = useCopied();
  const pending = status.pending_pair_requests;
  const distPath = status.extension_dist_path ?? "";
  const port = status.rpc_port;

  const report = (error: unknown) => setFailure(describeError(error));
  const runDiagnosis = async () => {
    setDiagnosisShown(true);
    setFailure(null);
    await props.onRunDiagnosis().catch(report);
  };
  const repairThenDiagnose = async () => {
    await props.onRepairBundle();
    await props.onRunDiagnosis().catch(report);
  };
  const installHelp = async (browser: BrowserChoice) => {
    setFailure(null);
    try {
      const result = await props.onInstallHelp(browser.id);
      const reason = result.fallback_reason ?? "";
      const url = result.extensions_url || browser.extensionsUrl;
      setFallback(reason ? { reason, url } : null);
      if (reason) await copy("fallback", url);
    } catch (error) {
      report(error);
    }
  };
  const installed = choices.filter((b) => b.installed);
  const missing = choices.filter((b) => !b.installed);

  return (
    <div className={embedded ? "ext-view ext-view--embedded" : "ext-view"} data-testid="extension-view">
      <div className="ext-main">
        <section className="ext-hero glass-pane">
          <div className={header.connected ? "ext-dot ext-dot--online" : header.paired ? "ext-dot ext-dot--idle" : "ext-dot"} />
          <div className="ext-hero__text">
            <h2 className="font-display" data-testid="extension-title">
              {header.title}
            </h2>
            <p className="ext-muted">{header.subtitle}</p>
          </div>
          <div className="ext-hero__actions">
            <button type="button" className="link-button" onClick={() => void props.onRefreshStatus()}>
              <RefreshCw size={12} aria-hidden="true" /> {pick(lang, "刷新连接状态", "Refresh status")}
            </button>
            <button type="button" className="small-primary" disabled={props.diagnosing} onClick={() => void runDiagnosis()}>
              <Stethoscope size={12} aria-hidden="true" /> {pick(lang, "测试连接", "Test Connection")}
            </button>
          </div>
        </section>

        {failure && (
          <p className="ext-failure" role="alert">
            {failure}
          </p>
        )}

        {pending.map((request) => {
          const browser = request.browser_name;
          const nonce = request.nonce;
          return (
            <section key={nonce} className="ext-card ext-pair glass-pane">
              <div>
                <strong>
                  {pick(lang, `${browser} 中的翠隼副驾请求配对连接`, `Brevonix extension in ${browser} requests pairing`)}
                </strong>
                <small className="ext-mono">{request.extension_id}</small>
              </div>
              <button type="button" className="link-button" onClick={() => props.onRejectPair(request, nonce).catch(report)}>
                {pick(lang, "拒绝", "Reject")}
              </button>
              <button type="button" className="small-primary" onClick={() => props.onApprovePair(request, nonce).catch(report)}>
                {pick(lang, "允许连接", "Approve")}
              </button>
            </section>
          );
        })}

        {(diagnosisShown || props.diagnosis) && (
          <DiagnosisPanel
            lang={lang}
            diagnosis={props.diagnosis}
            diagnosing={props.diagnosing}
            repairing={props.repairing}
            onRepair={() => void repairThenDiagnose()}
          />
        )}

        <section className="ext-card glass-pane" aria-label={pick(lang, "4 步装好翠隼浏览器副驾", "4-Step Browser Copilot Setup")}>
          <button type="button" className="ext-card__toggle" aria-expanded={guideShown} onClick={() => setGuideOpen(!guideShown)}>
            {guideShown ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
            {guideShown || (!header.connected && !header.paired)
              ? pick(lang, "4 步装好翠隼浏览器副驾", "4-Step Browser Copilot Setup")
              : pick(lang, "浏览器副驾已安装并完成配对 · 查看安装步骤", "Copilot installed and paired · show setup steps")}
          </button>
          {guideShown && (
            <>
              <label className="ext-field">
                <span>{pick(lang, "目标浏览器", "Target browser")}</span>
                <select value={target.id} onChange={(event) => setPickedBrowser(event.target.value)}>
                  {choices.map((browser) => (
                    <option key={browser.id} value={browser.id}>
                      {browser.name}
                      {browser.installed ? pick(lang, " · 本机已装", " · Installed") : ""}
                    </option>
                  ))}
                </select>
              </label>
              <ol className="ext-guide">
                <li>
                  <strong>{pick(lang, "打开扩展页并定位扩展目录", "Open the extensions page and reveal the folder")}</strong>
                  <button type="button" className="small-primary" onClick={() => void installHelp(target)}>
                    {pick(lang, `打开 ${target.name} 扩展页`, `Open ${target.name} extensions`)}
                  </button>
                  {fallback && (
                    <small className="ext-fallback" role="status">
                      {fallback.reason} · <span className="ext-mono">{fallback.url}</span>
                      {copiedKey === "fallback" && ` · ${pick(lang, "已复制", "Copied")}`}
                    </small>
                  )}
                </li>
                <li>
                  <strong>{pick(lang, "打开右上角「开发者模式」", "Turn on Developer mode")}</strong>
                </li>
                <li>
                  <strong>{pick(lang, "点「加载已解压的扩展程序」并选择扩展目录", "Click “Load unpacked” and pick the extension folder")}</strong>
                  <div className="ext-path">
                    <span className="ext-mono" data-testid="extension-path">
                      {distPath ||
                        pick(lang, "未检测到扩展目录（可点上方测试连接修复）", "Extension path unavailable (run Test Connection to repair)")}
                    </span>
                    {distPath && (
                      <>
                        <button type="button" className="link-button" onClick={() => void copy("path", distPath)}>
                          <Copy size={12} aria-hidden="true" />{" "}
                          {copiedKey === "path" ? pick(lang, "已复制", "Copied") : pick(lang, "复制路径", "Copy path")}
                        </button>
                        <button type="button" className="link-button" onClick={() => props.onOpenExtensionFolder().catch(report)}>
                          <FolderOpen size={12} aria-hidden="true" /> {pick(lang, "在文件管理器中显示", "Show in File Manager")}
                        </button>
                      </>
                    )}
                  </div>
                </li>
                <li>
                  <strong>
                    {pick(
                      lang,
                      "点浏览器工具栏的翠隼图标（或 Ctrl+Shift+K），选「连接桌面端」，再回到这里允许连接",
                      "Click the toolbar icon (or Ctrl+Shift+K), choose “Connect desktop”, then approve here",
                    )}
                  </strong>
                </li>
              </ol>
            </>
          )}
        </section>

        <DiscoveredInbox
          lang={lang}
          discovered={props.discovered}
          projects={props.projects}
          now={now}
          onFailure={setFailure}
          onIngestDiscovered={props.onIngestDiscovered}
          onBatchIngestDiscovered={props.onBatchIngestDiscovered}
          onDismissDiscovered={props.onDismissDiscovered}
          onClearDiscovered={props.onClearDiscovered}
          onJumpToAsset={props.onJumpToAsset}
          onOpenExternalUrl={props.onOpenExternalUrl}
        />
      </div>

      <aside className="ext-side">
        {embedded && (
          <>
            <section className="ext-card glass-pane">
              <h3>{pick(lang, "已授权配对的浏览器扩展", "Paired Browser Extensions")}</h3>
              <small className="ext-mono">{channelLabel(port, lang)}</small>
              <ul className="ext-list">
                {status.paired_extensions.map((paired) => (
                  <li key={paired.extension_id}>
                    <span>
                      {paired.browser_name} <small className="ext-mono">{paired.extension_id}</small>
                    </span>
                    <button
                      type="button"
                      className="link-button"
                      onClick={() => props.onRevokeExtension(paired.extension_id).catch(report)}
                    >
                      {pick(lang, "断开授权", "Revoke")}
                    </button>
                  </li>
                ))}
              </ul>
            </section>
            <section className="ext-card glass-pane">
              <h3>{pick(lang, "自动化规则", "Automation rules")}</h3>
              <p className="ext-muted">
                {pick(lang, `已配置 ${props.automationRuleCount} 条规则`, `${props.automationRuleCount} rule(s) configured`)}
              </p>
              {props.onOpenAutomationPanel && (
                <button type="button" className="link-button" onClick={props.onOpenAutomationPanel}>
                  {pick(lang, "管理自动化规则", "Manage rules")}
                </button>
              )}
            </section>
          </>
        )}
        <section className="ext-card glass-pane">
          <h3>{pick(lang, "已检测到的本机浏览器", "Detected Local Browsers")}</h3>
          <ul className="ext-list">
            {installed.map((browser) => (
              <li key={browser.id}>
                <span>
                  {browser.name} <small className="ext-mono">{browser.extensionsUrl}</small>
                </span>
                <button type="button" className="link-button" onClick={() => void installHelp(browser)}>
                  {pick(lang, "去安装", "Install")}
                </button>
              </li>
            ))}
          </ul>
          {missing.length > 0 && (
            <>
              <button type="button" className="ext-card__toggle" aria-expanded={showMissing} onClick={() => setShowMissing(!showMissing)}>
                {showMissing ? <ChevronDown size={12} aria-hidden="true" /> : <ChevronRight size={12} aria-hidden="true" />}
                {pick(lang, `其他支持的浏览器（${missing.length}）`, `Other supported browsers (${missing.length})`)}
              </button>
              {showMissing && (
                <ul className="ext-list">
                  {missing.map((browser) => (
                    <li key={browser.id}>
                      <span>
                        {browser.name} <small className="ext-mono">{browser.extensionsUrl}</small>
                      </span>
                      <button type="button" className="link-button" onClick={() => void copy(`browser:${browser.id}`, browser.extensionsUrl)}>
                        <Copy size={12} aria-hidden="true" />{" "}
                        {copiedKey === `browser:${browser.id}` ? pick(lang, "已复制", "Copied") : pick(lang, "复制", "Copy")}
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </>
          )}
        </section>
        <section className="ext-card glass-pane ext-features">
          {FEATURES.map(([Icon, zh, en, zhText, enText]) => (
            <div key={en} className="ext-feature">
              <Icon size={14} aria-hidden="true" />
              <div>
                <strong>{pick(lang, zh, en)}</strong>
                <small>{pick(lang, zhText, enText)}</small>
              </div>
            </div>
          ))}
        </section>
      </aside>
    </div>
  );
}
