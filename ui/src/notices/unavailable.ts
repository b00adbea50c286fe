/**
 * The one wording for a part of the studio that this build does not have yet: every menu item,
 * key, palette entry and button that leads there says so in the status line instead of doing
 * nothing.
 */
export function unavailableMessage(feature: string): string {
  return `「${feature}」暂未开放：这部分功能尚未在当前版本中提供`;
}

/** A handler that reports the feature as not available yet. */
export function reportUnavailable(showStatus: (message: string) => void, feature: string): () => void {
  return () => showStatus(unavailableMessage(feature));
}

/** The parts that have no view in this build yet, by the name the status line gives them. */
export const NOT_YET = {
  automation: "智能自动化归类规则",
  smartOrganize: "AI 智能整理工作台",
  assistant: "助手",
  credits: "模型算力与积分中心",
} as const;
