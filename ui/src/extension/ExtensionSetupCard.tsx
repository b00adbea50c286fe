import { Copy, FolderOpen, Globe, X } from "lucide-react";
import { useEffect, useRef } from "react";
import type { DetectedBrowserApp, VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { channelLabel } from "./extensionModel.ts";
import { useCopied } from "./useCopied.ts";
import "./extension.css";
import { useLocalise } from "../i18n/language.ts";

export interface ExtensionSetupCardProps {
  overview: VaultOverviewState;
  onClose(): void;
  onOpenExtensionFolder(): Promise<unknown>;
  onOpenExtensionsPage(browserApp: string | null, extensionsUrl: string | null): Promise<unknown>;
  showStatus(message: string): void;
}

/** The compact three-step card over the gallery that gets the browser extension installed. */
export default function ExtensionSetupCard({
  overview,
  onClose,
  onOpenExtensionFolder,
  onOpenExtensionsPage,
  showStatus,
}: ExtensionSetupCardProps) {
  const t = useLocalise();
  const card = useRef<HTMLDivElement>(null);
  const { copiedKey, copy } = useCopied();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // A press outside the card closes it.
  useEffect(() => {
    const onDown = (event: PointerEvent) => {
      if (card.current && event.target instanceof Node && !card.current.contains(event.target)) closeRef.current();
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, []);

  const paired = overview.paired_extensions.length > 0;
  const distPath = overview.extension_dist_path ?? "";
  const browsers = overview.detected_browsers;
  const first = browsers[0];
  const open = (browser: DetectedBrowserApp | undefined) =>
    onOpenExtensionsPage(browser?.app_path || null, browser?.extensions_url || null).catch((failure: unknown) =>
      showStatus(t(`打开扩展页失败：${describeError(failure)}`, `Opening the extensions page failed: ${describeError(failure)}`)),
    );

  return (
    <div ref={card} className="ext-setup-card glass-popover" role="dialog" aria-label={t("浏览器副驾接入", "Connect the Browser Copilot")}>
      <header className="ext-setup-card__head">
        <h3>{paired ? t("翠隼浏览器副驾已连接", "The Brevonix Browser Copilot is connected") : t("3 步接入你的 14+ 平台 AI 创作网页", "Connect your AI sites (14+ platforms) in 3 steps")}</h3>
        <button type="button" className="icon-button" aria-label={t("关闭", "Close")} onClick={onClose}>
          <X size={14} aria-hidden="true" />
        </button>
      </header>
      <small className="ext-muted">{t("本地通道 ", "Local channel ")}{channelLabel(overview.rpc_port, t("zh", "en") as "zh" | "en")}</small>
      <ol className="ext-guide">
        <li>
          <strong>{t("找到扩展目录", "Find the extension folder")}</strong>
          <span className="ext-mono">{distPath || t("未检测到扩展目录", "No extension folder found")}</span>
          {distPath && (
            <div className="ext-path">
              <button type="button" className="link-button" onClick={() => void copy("path", distPath)}>
                <Copy size={12} aria-hidden="true" /> {copiedKey === "path" ? t("已复制", "Copied") : t("复制路径", "Copy Path")}
              </button>
              <button
                type="button"
                className="link-button"
                onClick={() =>
                  onOpenExtensionFolder().catch((failure: unknown) => showStatus(t(`打开扩展目录失败：${describeError(failure)}`, `Opening the extension folder failed: ${describeError(failure)}`)))
                }
              >
                <FolderOpen size={12} aria-hidden="true" /> {t("在文件管理器中打开", "Open in File Manager")}
              </button>
            </div>
          )}
        </li>
        <li>
          <strong>{t("在浏览器扩展页开启开发者模式并加载该目录", "Turn on developer mode on the browser's extensions page and load the folder")}</strong>
          <div className="ext-path">
            <button type="button" className="small-primary" onClick={() => void open(first)}>
              <Globe size={12} aria-hidden="true" /> {t("打开 ", "Open ")}{first?.name || "Chrome"}
            </button>
            {browsers.slice(1).map((browser) => (
              <button key={browser.id} type="button" className="link-button" onClick={() => void open(browser)}>
                {browser.name}
              </button>
            ))}
          </div>
        </li>
        <li>
          <strong>{t("点击工具栏的翠隼（Vex）图标或按 Ctrl+Shift+K 连接桌面端", "Click the Brevonix icon in the toolbar or press Ctrl+Shift+K to connect to the desktop")}</strong>
          <small className="ext-muted">{t("支持 ChatGPT、Claude、Gemini、Midjourney、Sora、即梦、可灵、豆包等 AI 创作网页", "Works with ChatGPT, Claude, Gemini, Midjourney, Sora, Jimeng, Kling, Doubao and other AI sites")}</small>
        </li>
      </ol>
    </div>
  );
}
