import type { NativeApi } from "../bridge/nativeApi.ts";
import type { ExtensionHubStatus, WhisperStatus } from "../bridge/records.ts";
import { busyWhile } from "../notices/busyWork.ts";
import { RECOVERY_ACTION_LABELS, type RecoveryActionId } from "./recoveryActions.ts";
import { describeError } from "./structuredError.ts";

/** What the shell lends a recovery action. Views not mounted yet are simply absent. */
export interface RecoveryHost {
  api: Pick<NativeApi, "repairExtensionBundle" | "rebuildIndex" | "openVaultInFinder" | "installWhisperVenv">;
  dismissError(): void;
  showStatus(message: string): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusAssetId?: string | null): Promise<unknown>;
  setExtensionHubStatus?(status: ExtensionHubStatus): void;
  setWhisperStatus?(status: WhisperStatus): void;
  openExtensionHub?(): void;
  openAgentHub?(): void;
  openPreferences?(tab: "general"): void;
  openLibraryManager?(mode: "switch"): void;
}

async function perform(action: string, host: RecoveryHost): Promise<void> {
  switch (action) {
    case "repair_extension": {
      const status = await host.api.repairExtensionBundle();
      host.setExtensionHubStatus?.(status);
      host.showStatus("✓ 已重新同步并修复浏览器扩展资源包");
      return;
    }
    case "open_extension_hub":
      host.openExtensionHub?.();
      return;
    case "rebuild_index": {
      const count = await busyWhile("正在从磁盘重建资产索引…", host.api.rebuildIndex());
      await host.refreshOverview();
      await host.refreshAssets();
      host.showStatus(`✓ 已从本地磁盘重建 ${count} 项资产索引`);
      return;
    }
    case "reveal_vault":
      await host.api.openVaultInFinder();
      return;
    case "open_agent_hub":
      host.openAgentHub?.();
      return;
    case "install_whisper": {
      host.showStatus("正在初始化本地语音转写环境…");
      const status = await busyWhile("正在安装本地语音转写环境…", host.api.installWhisperVenv());
      host.setWhisperStatus?.(status);
      host.showStatus("✓ 本地语音引擎安装就绪");
      return;
    }
    case "open_ffmpeg_help":
      host.openPreferences?.("general");
      return;
    case "switch_vault":
      host.openLibraryManager?.("switch");
      return;
    default:
      // "retry" and unknown actions only close the card.
      return;
  }
}

/**
 * Closes the error card, then runs the action. A failing command is reported
 * as a new status message (and so a new card) instead of vanishing.
 */
export async function runRecoveryAction(action: string, host: RecoveryHost): Promise<void> {
  host.dismissError();
  try {
    await perform(action, host);
  } catch (error) {
    const label = Object.hasOwn(RECOVERY_ACTION_LABELS, action)
      ? RECOVERY_ACTION_LABELS[action as RecoveryActionId].zh
      : "修复操作";
    host.showStatus(`${label}失败：${describeError(error)}`);
  }
}
