/**
 * The one wording for a part of the studio that this build does not have yet: every menu item,
 * key, palette entry and button that leads there says so in the status line instead of doing
 * nothing.
 */
export function unavailableMessage(feature: string): string {
  return `「${feature}」暂未开放：这部分功能尚未在当前版本中提供`;
}
