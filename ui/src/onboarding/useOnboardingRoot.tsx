import { useCallback, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { AssetListItem, ExtensionHubStatus, McpHubStatus, VaultOverviewState, WhisperStatus } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetMediaKind } from "../media/mediaKinds.ts";
import { readStoredText, STORAGE_KEYS } from "../prefs/storage.ts";
import type { Scope } from "../workspace/scope.ts";
import { OnboardingChecklist } from "./OnboardingChecklist.tsx";
import { aiAgentConnected, extensionConnected, hasRealAsset, hubBrowserName } from "./signals.ts";
import { useOnboarding, type OnboardingTaskId } from "./useOnboarding.ts";
import { WelcomeTourModal, type TourBrowser } from "./WelcomeTourModal.tsx";
import { tr } from "../i18n/language.ts";

export interface OnboardingRoot {
  overview: VaultOverviewState | null;
  items: readonly AssetListItem[];
  language: string;
  hubStatus: ExtensionHubStatus | null;
  mcpStatus: McpHubStatus | null;
  whisperStatus: WhisperStatus | null;
  reloadHub(): Promise<unknown>;
  showStatus(message: string): void;
  importFiles(): void;
  selectScope(scope: Scope): void;
  setSelectedId(id: string | null): void;
  clipboardWatch: { enabled: boolean; toggle(enabled: boolean): void };
  onOpenAgentHub?(): void;
  onOpenEagleImport?(): void;
}

const str = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

/** The onboarding controller wired to the workbench: its signals, the checklist and the welcome tour. */
export function useOnboardingRoot(root: OnboardingRoot) {
  const [mcpOverride, setMcpOverride] = useState<McpHubStatus | null>(null);
  const mcp = mcpOverride ?? root.mcpStatus;
  const { showStatus, reloadHub } = root;

  const controller = useOnboarding({
    hasRealAsset: hasRealAsset(root.overview, root.items),
    extensionConnected: extensionConnected(root.hubStatus, root.overview),
    studioWorkflowDone: readStoredText(STORAGE_KEYS.studioWorkflowDone) === "1" || readStoredText(STORAGE_KEYS.studioWorkflowDone) === "true",
    aiAgentConnected: aiAgentConnected(mcp),
    onAllDoneCelebrate: () => showStatus(tr("🎉 全部上手任务已完成！翠隼工作台已完全就绪", "🎉 Every getting-started task is done: the workbench is all yours")),
    onExtensionConnectedInBackground: (browserName) => {
      void reloadHub().catch(() => {});
      showStatus(tr(`✓ 浏览器副驾已自动连接（${browserName || "Chromium"}）！`, `✓ The Browser Copilot connected (${browserName || "Chromium"})!`));
    },
    pollExtensionOnline: useCallback(async () => {
      const hub = await bridgeApi.getExtensionHubStatus();
      const online = hub.online_count > 0;
      if (online) void reloadHub().catch(() => {});
      return { online, browserName: hubBrowserName(hub) };
    }, [reloadHub]),
  });

  const runStudioWorkflow = () => {
    const media = root.items.find((row) =>
      ["video", "audio", "subtitle"].includes(
        assetMediaKind(row.media_type, row.mime_type, row.file_name),
      ),
    );
    if (media) {
      root.selectScope({ mode: "all" });
      root.setSelectedId(media.id);
    } else {
      showStatus(tr("导入一段视频、音频或字幕后即可在多模态工坊中体验剪辑与交付", "Import a video, audio or subtitle file to try editing and delivery in the workshop"));
    }
  };

  const runTask = (task: OnboardingTaskId) => {
    if (task === "first_asset") root.importFiles();
    else if (task === "ext_connected") root.selectScope({ mode: "extension" });
    else if (task === "studio_workflow") runStudioWorkflow();
    else if (root.onOpenAgentHub) root.onOpenAgentHub();
  };

  const hub = root.hubStatus;
  const sessions = hub?.sessions ?? [];
  const paired = root.overview?.paired_extensions ?? [];
  const browsers: TourBrowser[] = (hub?.browsers ?? []).map((b) => ({ id: b.id, name: b.name, installed: b.installed }));
  const whisper = root.whisperStatus;

  const tour = (
    <WelcomeTourModal
      open={controller.tourOpen && root.overview?.vault_configured === true}
      lang={root.language}
      onClose={controller.closeTour}
      clipboardWatchEnabled={root.clipboardWatch.enabled}
      onToggleClipboardWatch={root.clipboardWatch.toggle}
      browsers={browsers}
      extensionConnected={extensionConnected(hub, root.overview)}
      connectedBrowserName={hubBrowserName(hub) ?? str(paired[0]?.browser_name)}
      connectedExtensionVersion={str(hub?.primary_extension_version) ?? str(sessions[0]?.extension_version)}
      onInstallHelp={async (browserId) => {
        try {
          const result = await bridgeApi.extensionInstallHelp(browserId);
          controller.startBackgroundExtensionPoll();
          showStatus(tr(`已定位扩展目录并打开 ${result.browser_name} 扩展页（路径已复制）`, `Found the extension folder and opened the ${result.browser_name} extensions page (path copied)`));
          return result;
        } catch (failure) {
          showStatus(tr(`打开扩展安装指引失败：${describeError(failure)}`, `Opening the extension guide failed: ${describeError(failure)}`));
          throw failure;
        }
      }}
      onStartExtensionPoll={controller.startBackgroundExtensionPoll}
      ffmpegReady={whisper ? whisper.ffmpeg_available : null}
      whisperReady={whisper ? whisper.installed : null}
      onOpenMediaWorkshop={() => runTask("studio_workflow")}
      mcpEnabled={mcp ? mcp.enabled !== false : true}
      mcpOnlineCount={Number(mcp?.online_count ?? 0)}
      onToggleMcp={(enabled) =>
        bridgeApi.setMcpEnabled(enabled).then(
          (status) => {
            setMcpOverride(status);
            showStatus(enabled ? tr("已启用本地 MCP 服务", "The local MCP service is on") : tr("已暂停本地 MCP 服务", "The local MCP service is paused"));
          },
          (failure: unknown) => showStatus(tr(`切换 MCP 服务失败：${describeError(failure)}`, `Switching the MCP service failed: ${describeError(failure)}`)),
        )
      }
      onOpenAgentHub={() => root.onOpenAgentHub?.()}
      onOpenEagleImport={root.onOpenEagleImport}
    />
  );

  const checklist = <OnboardingChecklist controller={controller} language={root.language} onRunTask={runTask} />;

  return { controller, tour, checklist, tourOpen: controller.tourOpen && root.overview?.vault_configured === true };
}
