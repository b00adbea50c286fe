export type RecoveryActionId =
  | "repair_extension"
  | "open_extension_hub"
  | "rebuild_index"
  | "reveal_vault"
  | "open_agent_hub"
  | "install_whisper"
  | "open_ffmpeg_help"
  | "switch_vault"
  | "retry";

export const RECOVERY_ACTION_LABELS: Readonly<Record<RecoveryActionId, { zh: string; en: string }>> = {
  repair_extension: { zh: "一键修复浏览器扩展包", en: "Repair Extension Bundle" },
  open_extension_hub: { zh: "打开浏览器扩展中心", en: "Open Extension Hub" },
  rebuild_index: { zh: "一键重建本地索引", en: "Rebuild Local Index" },
  reveal_vault: { zh: "在文件管理器中打开素材库", en: "Show Vault in File Manager" },
  open_agent_hub: { zh: "打开 AI 助手治理中心", en: "Open AI Agent Hub" },
  install_whisper: { zh: "一键安装本地语音引擎", en: "Install Local Whisper" },
  open_ffmpeg_help: { zh: "查看 FFmpeg 安装指引", en: "FFmpeg Setup Guide" },
  switch_vault: { zh: "切换或配置素材库", en: "Switch or Setup Vault" },
  retry: { zh: "立即重试", en: "Retry Now" },
};

const GENERIC_ACTION_LABEL = { zh: "执行修复操作", en: "Run Recovery Action" };

/** Error codes whose remedy is always the same action. */
export const ERROR_CODE_ACTIONS: Readonly<Record<string, RecoveryActionId>> = {
  FFMPEG_MISSING: "open_ffmpeg_help",
  FFMPEG_FILTER_MISSING: "open_ffmpeg_help",
  WHISPER_NOT_INSTALLED: "install_whisper",
  EXTENSION_BUNDLE_MISSING: "repair_extension",
  EXTENSION_OFFLINE: "open_extension_hub",
  MCP_DISABLED: "open_agent_hub",
  MCP_TOOL_DISABLED: "open_agent_hub",
  MCP_CONFIG_CORRUPT_JSON: "open_agent_hub",
  VAULT_NOT_CONFIGURED: "switch_vault",
};

export function actionForCode(code: string): RecoveryActionId | undefined {
  return Object.hasOwn(ERROR_CODE_ACTIONS, code) ? ERROR_CODE_ACTIONS[code] : undefined;
}

// Tried in order; the first rule with a word inside the text wins. The
// specific extension-bundle words come before the bare word "extension".
const WORD_RULES: ReadonlyArray<readonly [RecoveryActionId, readonly string[]]> = [
  ["open_ffmpeg_help", ["ffmpeg", "ffprobe", "libass"]],
  ["install_whisper", ["whisper", "faster_whisper"]],
  ["rebuild_index", ["index.db", "sqlite", "fts5", "database disk image is malformed", "索引损坏"]],
  ["repair_extension", ["extension bundle", "extension_bundle_missing", "扩展包缺失"]],
  ["open_extension_hub", ["extension", "浏览器扩展", "未配对"]],
  ["open_agent_hub", ["mcp", "agent hub", "治理中心"]],
  ["switch_vault", ["vault not configured", "未配置素材库"]],
  ["reveal_vault", ["missing original", "原文件缺失"]],
];

/** Guesses a recovery action from the words of an error text; never guesses "retry". */
export function inferRecoveryAction(text: string): RecoveryActionId | undefined {
  const lower = text.toLowerCase();
  for (const [action, words] of WORD_RULES) {
    if (words.some((word) => lower.includes(word))) return action;
  }
  return undefined;
}

/** Button label of an action: English for "en", Chinese otherwise. */
export function recoveryActionLabel(action: string, lang: string): string {
  const labels = Object.hasOwn(RECOVERY_ACTION_LABELS, action)
    ? RECOVERY_ACTION_LABELS[action as RecoveryActionId]
    : GENERIC_ACTION_LABEL;
  return lang === "en" ? labels.en : labels.zh;
}
