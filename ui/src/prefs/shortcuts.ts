import type { InterfacePreferences } from "./preferences.ts";

export interface CustomShortcutAction {
  id: string;
  zhLabel: string;
  enLabel: string;
  defaultKey: string;
  /** Pressed together with Shift. */
  shift: boolean;
  category: "nav" | "organize" | "view";
}

/** The single-key actions a user may rebind, in display order. */
export const CUSTOM_SHORTCUT_ACTIONS: readonly CustomShortcutAction[] = [
  { id: "quickJump", zhLabel: "拼音快跳定位浮窗", enLabel: "Quick Jump (Pinyin)", defaultKey: "q", shift: false, category: "nav" },
  { id: "pluginCenter", zhLabel: "打开插件生态中心", enLabel: "Open Plugin Center", defaultKey: "p", shift: false, category: "nav" },
  { id: "quickAssign", zhLabel: "快速归类到项目 / 分类", enLabel: "Quick Assign to Project", defaultKey: "f", shift: false, category: "organize" },
  { id: "quickTag", zhLabel: "快速打标签", enLabel: "Quick Add Tags", defaultKey: "t", shift: false, category: "organize" },
  { id: "favorite", zhLabel: "星标收藏 / 取消星标", enLabel: "Toggle Favorite", defaultKey: "s", shift: false, category: "organize" },
  { id: "annotate", zhLabel: "框选局部改图标注", enLabel: "Region Annotation", defaultKey: "c", shift: false, category: "view" },
  { id: "triage", zhLabel: "60 秒盲筛速评模式", enLabel: "60s Rapid Triage", defaultKey: "t", shift: true, category: "view" },
  { id: "pitchMode", zhLabel: "情绪板提案演示模式", enLabel: "Moodboard Pitch Mode", defaultKey: "p", shift: true, category: "view" },
];

type ShortcutSource = Pick<InterfacePreferences, "shortcutOverrides">;

/** The key an action answers to: a one-character override, else its default; "" for an unknown id. */
export function resolveShortcutKey(preferences: ShortcutSource, actionId: string): string {
  const action = CUSTOM_SHORTCUT_ACTIONS.find((row) => row.id === actionId);
  if (!action) return "";
  const override = preferences.shortcutOverrides[actionId];
  if (typeof override === "string") {
    const key = override.trim();
    if (Array.from(key).length === 1) return key.toLowerCase();
  }
  return action.defaultKey;
}

/**
 * The action that already answers to the candidate key with the same Shift state,
 * or undefined. t and Shift+T never conflict.
 */
export function findShortcutConflict(
  preferences: ShortcutSource,
  actionId: string,
  candidateKey: string,
): CustomShortcutAction | undefined {
  const candidate = candidateKey.trim().toLowerCase();
  const edited = CUSTOM_SHORTCUT_ACTIONS.find((row) => row.id === actionId);
  if (candidate === "" || !edited) return undefined;
  return CUSTOM_SHORTCUT_ACTIONS.find(
    (row) => row.id !== actionId && row.shift === edited.shift && resolveShortcutKey(preferences, row.id) === candidate,
  );
}
