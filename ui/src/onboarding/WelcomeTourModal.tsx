import { ArrowRight, Loader2, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { InstallHelpOutcome } from "../bridge/records.ts";
import { pickLocalized } from "../prefs/preferences.ts";
import { TourIllustration } from "./TourIllustration.tsx";
import "./onboarding.css";

export interface TourBrowser {
  id: string;
  name: string;
  installed?: boolean;
}

export interface WelcomeTourProps {
  open: boolean;
  lang: string;
  onClose(): void;
  clipboardWatchEnabled: boolean;
  onToggleClipboardWatch(enabled: boolean): void;
  onOpenEagleImport?(): void;
  browsers: readonly TourBrowser[];
  extensionConnected: boolean;
  connectedBrowserName?: string | null;
  connectedExtensionVersion?: string | null;
  onInstallHelp(browserId: string): Promise<InstallHelpOutcome>;
  onStartExtensionPoll(): void;
  ffmpegReady?: boolean | null;
  whisperReady?: boolean | null;
  onOpenMediaWorkshop(): void;
  mcpEnabled: boolean;
  mcpOnlineCount?: number;
  onToggleMcp(enabled: boolean): void;
  onOpenAgentHub(): void;
}

const PAGES = 4;

/** The browsers offered on page 2: installed ones first; a common Chromium browser when none is known. */
export function tourBrowsers(browsers: readonly TourBrowser[]): TourBrowser[] {
  if (browsers.length === 0) return [{ id: "chrome", name: "Google Chrome", installed: false }];
  return [...browsers.filter((b) => b.installed === true), ...browsers.filter((b) => b.installed !== true)];
}

function Switch({ checked, label, onChange }: { checked: boolean; label: string; onChange(next: boolean): void }) {
  return (
    <button type="button" role="switch" aria-checked={checked} aria-label={label} className={`tour-switch${checked ? " is-on" : ""}`} onClick={() => onChange(!checked)}>
      <span className="tour-switch__knob" />
    </button>
  );
}

function Pill({ tone, children }: { tone: string; children: ReactNode }) {
  return (
    <span className="tour-pill">
      <span className="tour-pill__dot" style={{ background: `var(${tone})` }} />
      {children}
    </span>
  );
}

/** The four-page welcome tour; each page sets its area up on the spot. */
export function WelcomeTourModal(props: WelcomeTourProps) {
  const { open, lang, onClose } = props;
  const t = (zh: string, en: string) => pickLocalized(lang, zh, en);
  const [page, setPage] = useState(0);
  const [waiting, setWaiting] = useState(false);
  const [busy, setBusy] = useState(false);
  const [fallback, setFallback] = useState<{ reason: string; url: string } | null>(null);
  const list = tourBrowsers(props.browsers);
  const [chosen, setChosen] = useState(list[0]!.id);
  const chosenId = list.some((b) => b.id === chosen) ? chosen : list[0]!.id;
  const panelRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    setPage(0);
    setFallback(null);
    const workbench = document.querySelector<HTMLElement>('[data-workbench-root="true"]');
    const wasInert = workbench?.inert ?? false;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (workbench) workbench.inert = true;
    const frame = requestAnimationFrame(() => panelRef.current?.focus({ preventScroll: true }));
    return () => {
      cancelAnimationFrame(frame);
      if (workbench) workbench.inert = wasInert;
      if (previous && previous.isConnected) previous.focus({ preventScroll: true });
    };
  }, [open]);

  useEffect(() => {
    if (props.extensionConnected) setWaiting(false);
  }, [props.extensionConnected]);

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
        return;
      }
      const target = event.target as HTMLElement | null;
      if (target && ["SELECT", "INPUT", "TEXTAREA"].includes(target.tagName)) return;
      if (event.key === "ArrowRight") setPage((p) => Math.min(PAGES - 1, p + 1));
      if (event.key === "ArrowLeft") setPage((p) => Math.max(0, p - 1));
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open, onClose]);

  if (!open) return null;

  const closeThen = (action?: () => void) => () => {
    onClose();
    action?.();
  };

  const installHelp = async () => {
    setBusy(true);
    setFallback(null);
    try {
      const result = await props.onInstallHelp(chosenId);
      setWaiting(true);
      props.onStartExtensionPoll();
      const reason = result.fallback_reason ?? "";
      if (reason !== "") {
        const url = result.extensions_url;
        setFallback({ reason, url });
        await navigator.clipboard?.writeText(url).catch(() => {});
      }
    } catch {
      // A failing install help leaves the row as it was.
    } finally {
      setBusy(false);
    }
  };

  const readiness = (ready: boolean | null | undefined, yes: [string, string], no: [string, string], noTone: string) =>
    ready === true ? (
      <Pill tone="--success">{t(...yes)}</Pill>
    ) : ready === false ? (
      <Pill tone={noTone}>{t(...no)}</Pill>
    ) : (
      <Pill tone="--text-muted">{t("待检测", "Check")}</Pill>
    );

  const extensionRow = props.extensionConnected ? (
    <div className="tour-action__text">
      <strong>
        {t("浏览器副驾已连接就绪", "Browser Copilot Connected")} <span className="tour-online">{t("在线", "Online")}</span>
      </strong>
      <span>
        {props.connectedBrowserName || "Chromium"}
        {props.connectedExtensionVersion ? ` · v${props.connectedExtensionVersion}` : ""}
      </span>
    </div>
  ) : waiting ? (
    <>
      <div className="tour-action__text">
        <strong>
          <Loader2 size={14} className="is-spinning" /> {t("等待扩展连接中…", "Waiting for extension connection…")}
        </strong>
        <span>
          {t("可先继续或关闭引导，后台将持续监听并在连上后第一时间提醒你", "You can continue or close this tour — we will notify you as soon as it connects")}
        </span>
        {fallback && (
          <span>
            {fallback.reason}（<code className="tour-url">{fallback.url}</code>）
          </span>
        )}
      </div>
      <button type="button" className="tour-button" onClick={() => void installHelp()}>
        {t("重新打开", "Re-open")}
      </button>
    </>
  ) : (
    <>
      <select aria-label={t("选择浏览器", "Select browser")} value={chosenId} onChange={(event) => setChosen(event.target.value)}>
        {list.map((b) => (
          <option key={b.id} value={b.id}>
            {b.name}
            {b.installed ? t("（本机已装）", " (Installed)") : ""}
          </option>
        ))}
      </select>
      <button type="button" className="tour-button" disabled={busy} onClick={() => void installHelp()}>
        {busy && <Loader2 size={14} className="is-spinning" />} {t("一键打开安装", "Open Installer Guide")}
      </button>
    </>
  );

  const pages: Array<{ title: string; subtitle: string; bullets: string[]; action: ReactNode }> = [
    {
      title: t("全模态 AI 资产归谱", "Multimodal AI Asset Vault"),
      subtitle: t(
        "把散落在各处的 AI 图像、视频、PPT、文档、SVG 与代码统一沉淀为可追溯的本地资产库。",
        "Collect AI images, videos, decks, docs, SVGs, and code into one local-first traceable vault.",
      ),
      bullets: [
        t("文件完全归你所有：每件作品原件旁自动伴生 meta.json 提示词档案", "File-over-App: every original file sits beside its own meta.json prompt archive"),
        t("血缘谱系自动串联：从提示词初稿到局部改图、转视频全程可回溯", "Automatic DAG lineage: trace prompts from draft to remix and final cut"),
        t("可安全放进同步盘文件夹；Eagle 库只读无损导入，原库不动", "Safe inside synced folders; Eagle libraries import read-only and lossless"),
      ],
      action: (
        <>
          <div className="tour-action__text">
            <strong>{t("切回翠隼时感知剪贴板新内容", "Detect new clipboard items on window focus")}</strong>
            <span>{t("复制图片、SVG 或 HTML 后切回即可一键收纳", "Copy an image, SVG, or HTML snippet and save in one click")}</span>
          </div>
          <Switch
            checked={props.clipboardWatchEnabled}
            label={t("切回翠隼时感知剪贴板新内容", "Detect new clipboard items on focus")}
            onChange={props.onToggleClipboardWatch}
          />
          <button type="button" className="tour-button" disabled={!props.onOpenEagleImport} onClick={closeThen(props.onOpenEagleImport)}>
            {t("导入 Eagle 库", "Import Eagle")}
          </button>
        </>
      ),
    },
    {
      title: t("装上翠隼浏览器副驾", "Install Brevonix Browser Copilot"),
      subtitle: t(
        "在支持的 AI 创作网站上自动归档或挑选保存生成结果，原图与提示词一起入库。",
        "Archive automatically or save selectively across supported AI creation sites, originals and prompts together.",
      ),
      bullets: [
        t("自动归档 + 发现箱双模式：既可无感收录，也可先待选后挑图", "Dual capture modes: hands-free auto-archive or selective Discovery Tray"),
        t("原图、提示词、模型与原对话地址同步入库，告别翻聊天记录", "Saves original files, prompts, model info, and conversation links together"),
        t("127.0.0.1 动态配对通道，全程不上传任何云端服务器", "Local-only 127.0.0.1 dynamic pairing — zero cloud relay"),
      ],
      action: extensionRow,
    },
    {
      title: t("多模态编辑与安全交稿", "Multimodal Editing & Clean Delivery"),
      subtitle: t(
        "视频裁切、本地语音转字幕、矢量调色与客户无痕交付，在本地暗房一站完成。",
        "Trim videos, generate local subtitles, edit SVGs, and ship sanitized client deliveries locally.",
      ),
      bullets: [
        t("本地 FFmpeg + Whisper 引擎：抽帧、压片、校轴与 SRT 字幕离线处理", "Local FFmpeg + Whisper: frame capture, trim, and offline SRT captions"),
        t("SVG 矢量换色、HTML 沙箱预览、局部圈选批注直接沉淀为新版本", "SVG recoloring, HTML sandbox preview, and region markups versioned cleanly"),
        t("无痕交付包一键清除 EXIF / Prompt 隐私元数据并生成提案画廊", "Clean delivery strips EXIF/Prompt metadata and builds a client gallery"),
      ],
      action: (
        <>
          <div className="tour-action__pills">
            <span>FFmpeg: {readiness(props.ffmpegReady, ["已就绪", "Ready"], ["未检测", "Missing"], "--gold")}</span>
            <span>Whisper: {readiness(props.whisperReady, ["字幕引擎就绪", "Ready"], ["可按需安装", "Installable"], "--accent")}</span>
          </div>
          <button type="button" className="tour-button" onClick={closeThen(props.onOpenMediaWorkshop)}>
            {t("前往多模态工坊", "Open Media Workshop")}
          </button>
        </>
      ),
    },
    {
      title: t("连接你的 AI 助手（MCP）", "Connect Your AI Assistants (MCP)"),
      subtitle: t(
        "让本机的 AI 助手客户端检索资产库、读取提示词配方并把产出存回来。",
        "Let local agent clients search the vault, read prompt recipes and save their outputs.",
      ),
      bullets: [
        t("零云端暴露：仅通过本地 MCP 协议连接当前资产库", "Zero cloud exposure: local-only MCP bridge directly into your vault"),
        t("细粒度权限可控：随时开关读写权限，所有调用留痕可审计", "Granular control: toggle access anytime with clear local audit trails"),
        t("内置一键配置片段，30 秒接入常用桌面 AI 编程与写作客户端", "One-click client snippets connect your favorite desktop AI tools in 30s"),
      ],
      action: (
        <>
          <div className="tour-action__text">
            <strong>
              {t("允许 AI 助手访问翠隼", "Allow AI assistants to access Brevonix")}
              {(props.mcpOnlineCount ?? 0) > 0 && (
                <span className="tour-online">{t(`${props.mcpOnlineCount} 在线`, `${props.mcpOnlineCount} live`)}</span>
              )}
            </strong>
            <span>{t("开启后可在配置中心一键复制 MCP 配置", "Enable to copy ready-to-use MCP config snippets")}</span>
          </div>
          <Switch checked={props.mcpEnabled} label={t("允许 AI 助手访问翠隼", "Allow AI assistants to access Brevonix")} onChange={props.onToggleMcp} />
          <button type="button" className="tour-button" onClick={closeThen(props.onOpenAgentHub)}>
            {t("打开 AI 助手配置中心", "Open Agent Hub")}
          </button>
        </>
      ),
    },
  ];

  return (
    <div className="tour-layer" role="dialog" aria-modal="true" aria-label={t("翠隼新手引导", "Welcome to Brevonix")}>
      <div className="tour-backdrop" onMouseDown={onClose} />
      <div className="tour-panel glass-popover studio-slide-enter" ref={panelRef} tabIndex={-1}>
        <header className="tour-head">
          <span className="tour-counter">0{page + 1} / 04</span>
          <span className="tour-head__dot">·</span>
          <span className="tour-head__title">{t("翠隼工作台导览", "Brevonix Quick Tour")}</span>
          <button type="button" className="tour-skip" onClick={onClose}>
            {t("跳过", "Skip")} <X size={13} />
          </button>
        </header>
        <div className="tour-pages">
          {pages.map((p, index) => {
            const current = index === page;
            return (
              <section key={index} className={`tour-page${current ? " is-current" : ""}`} aria-hidden={!current} inert={!current}>
                <TourIllustration page={index} />
                <h2>{p.title}</h2>
                <p className="tour-subtitle">{p.subtitle}</p>
                <ul>
                  {p.bullets.map((bullet) => (
                    <li key={bullet}>{bullet}</li>
                  ))}
                </ul>
                <div className="tour-action">{p.action}</div>
              </section>
            );
          })}
        </div>
        <footer className="tour-foot">
          <button type="button" className="tour-button tour-back" style={{ visibility: page === 0 ? "hidden" : "visible" }} onClick={() => setPage((p) => Math.max(0, p - 1))}>
            {t("返回", "Back")}
          </button>
          <div role="tablist" aria-label={t("导览页码", "Tour pages")} className="tour-dots">
            {Array.from({ length: PAGES }, (_, index) => (
              <button
                key={index}
                type="button"
                role="tab"
                aria-selected={index === page}
                aria-label={t(`第 ${index + 1} 页`, `Page ${index + 1}`)}
                className={`tour-dot${index === page ? " is-current" : ""}`}
                onClick={() => setPage(index)}
              />
            ))}
          </div>
          <button type="button" className="btn-today-primary tour-primary" onClick={() => (page === PAGES - 1 ? onClose() : setPage(page + 1))}>
            {page === PAGES - 1 ? t("开始使用", "Get Started") : <>{t("继续", "Continue")} <ArrowRight size={14} /></>}
          </button>
        </footer>
      </div>
    </div>
  );
}
