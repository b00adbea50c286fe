// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { runRecoveryAction, type RecoveryHost } from "./runRecoveryAction.ts";

function host(overrides: Partial<RecoveryHost["api"]> = {}) {
  const log: string[] = [];
  const record =
    (name: string, result?: unknown) =>
    async (...args: unknown[]) => {
      log.push(args.length ? `${name}(${args.join(",")})` : name);
      return result;
    };
  const value = {
    api: {
      repairExtensionBundle: vi.fn(record("repairExtensionBundle", { bundle_ok: true })),
      rebuildIndex: vi.fn(record("rebuildIndex", 42)),
      openVaultInFinder: vi.fn(record("openVaultInFinder", null)),
      installWhisperVenv: vi.fn(record("installWhisperVenv", { installed: true })),
      ...overrides,
    },
    dismissError: () => log.push("dismissError"),
    showStatus: (message: string) => log.push(`status:${message}`),
    refreshOverview: record("refreshOverview"),
    refreshAssets: record("refreshAssets"),
    setExtensionHubStatus: (status: unknown) => log.push(`hub:${JSON.stringify(status)}`),
    setWhisperStatus: (status: unknown) => log.push(`whisper:${JSON.stringify(status)}`),
    openExtensionHub: () => log.push("openExtensionHub"),
    openAgentHub: () => log.push("openAgentHub"),
    openPreferences: (tab: string) => log.push(`preferences:${tab}`),
    openLibraryManager: (mode: string) => log.push(`library:${mode}`),
  } as RecoveryHost;
  return { value, log };
}

describe("runRecoveryAction", () => {
  it.each([
    ["rebuild_index", ["dismissError", "rebuildIndex", "refreshOverview", "refreshAssets", "status:✓ 已从本地磁盘重建 42 项资产索引"]],
    ["repair_extension", ["dismissError", "repairExtensionBundle", 'hub:{"bundle_ok":true}', "status:✓ 已重新同步并修复浏览器扩展资源包"]],
    [
      "install_whisper",
      ["dismissError", "status:正在初始化本地语音转写环境…", "installWhisperVenv", 'whisper:{"installed":true}', "status:✓ 本地语音引擎安装就绪"],
    ],
    ["reveal_vault", ["dismissError", "openVaultInFinder"]],
    ["open_extension_hub", ["dismissError", "openExtensionHub"]],
    ["open_agent_hub", ["dismissError", "openAgentHub"]],
    ["open_ffmpeg_help", ["dismissError", "preferences:general"]],
    ["switch_vault", ["dismissError", "library:switch"]],
    ["retry", ["dismissError"]],
    ["something_else", ["dismissError"]],
  ])("%s", async (action, expected) => {
    const { value, log } = host();
    await runRecoveryAction(action, value);
    expect(log).toEqual(expected);
  });

  it("installs the speech engine without a task id", async () => {
    const { value } = host();
    await runRecoveryAction("install_whisper", value);
    expect(value.api.installWhisperVenv).toHaveBeenCalledWith();
  });

  it("reports a failing command instead of dropping it", async () => {
    const { value, log } = host({ rebuildIndex: vi.fn(async () => Promise.reject("Error: index.db is read-only")) });
    await runRecoveryAction("rebuild_index", value);
    expect(log).toEqual(["dismissError", "status:一键重建本地索引失败：index.db is read-only"]);
  });
});
