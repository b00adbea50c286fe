import { RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import { describeError } from "../errors/structuredError.ts";
import { uiVersion } from "../version.ts";
import { brandName } from "./preferences.ts";
import { PrefsSection, type Localise } from "./prefsParts.tsx";

export type AboutApi = Pick<NativeApi, "getUpdaterConfig" | "setUpdaterEndpoint" | "checkAppUpdate">;

/** What the root's update check answers. */
export interface UpdateCheckResult {
  available: boolean;
  latestVersion?: string | null;
  error?: string | null;
}

export interface AboutTabProps {
  t: Localise;
  language: string;
  api: AboutApi;
  onCheckAppUpdate?(): Promise<UpdateCheckResult>;
  onInstallAppUpdate?(): void;
  onOpenPluginCenter?(): void;
  onClose(): void;
}

const str = (value: unknown) => (typeof value === "string" ? value : "");

/** Identity, the update feed and the plug-in centre. */
export function AboutTab({ t, language, api, onCheckAppUpdate, onInstallAppUpdate, onOpenPluginCenter, onClose }: AboutTabProps) {
  const [checking, setChecking] = useState(false);
  const [message, setMessage] = useState("");
  const [newer, setNewer] = useState<string | null>(null);
  const [editorOpen, setEditorOpen] = useState(false);
  const [endpoint, setEndpoint] = useState("");
  const [defaultEndpoint, setDefaultEndpoint] = useState("");
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    api.getUpdaterConfig().then(
      (config) => {
        if (!live) return;
        setEndpoint(str(config.endpoint_override));
        setDefaultEndpoint(str(config.default_endpoint));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [api]);

  const check = async () => {
    setChecking(true);
    setMessage("");
    try {
      if (onCheckAppUpdate) {
        const result = await onCheckAppUpdate();
        if (result.available && result.latestVersion) {
          setNewer(result.latestVersion);
          setMessage(t(`发现新版本 v${result.latestVersion}，点击右侧按钮或主窗口右下角即可一键更新！`, `Version v${result.latestVersion} is out: update with the button on the right or at the bottom right of the window!`));
        } else if (!result.error) {
          setNewer(null);
          setMessage(t(`当前已是最新版本 v${uiVersion}`, `v${uiVersion} is the newest version`));
        } else {
          setMessage(t(`检查更新失败：${result.error}`, `Checking for updates failed: ${result.error}`));
        }
      } else {
        const status = await api.checkAppUpdate();
        const latest = str(status.latest_version);
        if (status.available === true && latest) {
          setNewer(latest);
          setMessage(t(`发现新版本 v${latest}！`, `Version v${latest} is out!`));
        } else if (!status.error) {
          setMessage(t(`当前已是最新版本 v${uiVersion}`, `v${uiVersion} is the newest version`));
        } else {
          setMessage(t(`检查更新失败：${str(status.error)}`, `Checking for updates failed: ${str(status.error)}`));
        }
      }
    } catch (failure) {
      setMessage(t(`检查更新失败：${describeError(failure)}`, `Checking for updates failed: ${describeError(failure)}`));
    } finally {
      setChecking(false);
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      const trimmed = endpoint.trim();
      const config = await api.setUpdaterEndpoint(trimmed === "" ? null : trimmed);
      setEndpoint(str(config.endpoint_override));
      setMessage(t(`已更新远程更新源：${str(config.active_endpoint)}`, `Update source set: ${str(config.active_endpoint)}`));
      setEditorOpen(false);
    } catch (failure) {
      setMessage(t(`保存更新源失败：${describeError(failure)}`, `Saving the update source failed: ${describeError(failure)}`));
    } finally {
      setSaving(false);
    }
  };

  return (
    <>
      <PrefsSection title={brandName(language)}>
        <div className="prefs-identity">
          <img src="./brev-mark.png" alt="" width={64} height={64} />
          <div>
            <div className="prefs-identity__name">
              {brandName(language)} <span className="prefs-pill">v{uiVersion}</span>
            </div>
            <div className="prefs-muted">{t("英文版：Brevonix", "Chinese Edition: 翠隼")}</div>
            <div>{t("本机优先的 AI 创作资产工作台", "A local-first studio for AI-generated creative assets")}</div>
            <div className="prefs-muted">
              {t(
                "本地优先 File-over-App 架构 · 所有原件、血缘谱系与插件数据 100% 留存本机",
                "Local-first File-over-App architecture · 100% of originals, lineage & plugins stay on disk",
              )}
            </div>
          </div>
        </div>
      </PrefsSection>
      <PrefsSection
        title={t("远程发布源自动更新", "Automatic updates from the release feed")}
        badge={<RefreshCw size={14} className={checking ? "is-spinning" : ""} aria-hidden="true" />}
      >
        <div className="prefs-muted" role="status">
          {message ||
            t(
              "发现新版本时会在主界面右下角亮起「一键更新」胶囊，点击即可自动下载验签并重启升级",
              "When a newer release is published, a one-click update pill appears in the bottom-right status bar",
            )}
        </div>
        <div className="prefs-actions">
          <button type="button" className="prefs-button" onClick={() => setEditorOpen((o) => !o)}>
            {t("更新源设置", "Endpoint")}
          </button>
          {newer !== null && onInstallAppUpdate ? (
            <button
              type="button"
              className="prefs-button prefs-button--accent"
              onClick={() => {
                onClose();
                onInstallAppUpdate();
              }}
            >
              {t(`立即一键更新 v${newer}`, `Install v${newer}`)}
            </button>
          ) : (
            <button type="button" className="prefs-button" disabled={checking} onClick={() => void check()}>
              {checking ? t("正在检查…", "Checking…") : t("检查更新", "Check Updates")}
            </button>
          )}
        </div>
        {editorOpen && (
          <div className="prefs-endpoint">
            <div className="prefs-muted">
              {t(
                "自定义更新源地址（指向 latest.json 清单）；留空则使用内置发布源",
                "Custom feed address (a latest.json manifest); leave empty for the built-in release feed",
              )}
            </div>
            <div className="prefs-toolbar">
              <input
                type="url"
                value={endpoint}
                aria-label={t("更新源地址", "Feed address")}
                placeholder={defaultEndpoint}
                onChange={(event) => setEndpoint(event.target.value)}
              />
              <button type="button" className="prefs-button" disabled={saving} onClick={() => void save()}>
                {t("保存", "Save")}
              </button>
            </div>
          </div>
        )}
      </PrefsSection>
      <PrefsSection title={t("四态插件生态与本地 CLI 桥", "4-Mode Plugin Ecosystem & Local CLI Bridge")}>
        <div className="prefs-row">
          <div className="prefs-row__note">
            {t(
              "插件可添加命令、面板与导入导出格式，也可通过本机命令行桥调用工作台。",
              "Plug-ins add commands, panels and formats, and can drive the studio through the local CLI bridge.",
            )}
          </div>
          <button
            type="button"
            className="prefs-button"
            disabled={!onOpenPluginCenter}
            onClick={() => {
              onClose();
              onOpenPluginCenter?.();
            }}
          >
            {t("打开插件中心", "Open Plugins")}
          </button>
        </div>
      </PrefsSection>
    </>
  );
}
