/**
 * The workbench's one key table: every global key, tested in a fixed order. The first test that
 * matches decides; a matched key whose action the root does not offer (yet) does nothing.
 */

export type WasdMove = "next_scope" | "prev_scope" | "parent_scope" | "back_history" | "next_unassigned";
export type ViewerMode = "view" | "annotate";

/** The resolved key of each rebindable single-key action (lower case). */
export interface ShortcutKeys {
  quickJump: string;
  pluginCenter: string;
  quickAssign: string;
  quickTag: string;
  favorite: string;
  annotate: string;
  triage: string;
  pitchMode: string;
}

export const DEFAULT_SHORTCUT_KEYS: Readonly<ShortcutKeys> = {
  quickJump: "q",
  pluginCenter: "p",
  quickAssign: "f",
  quickTag: "t",
  favorite: "s",
  annotate: "c",
  triage: "t",
  pitchMode: "p",
};

export interface KeyCallbacks {
  onEscape?(): void;
  onOpenPreferences?(): void;
  onToggleQuickSwitch?(): void;
  onOpenLibrarySwitcher?(): void;
  onOpenQuickCapture?(): void;
  onOpenBatchDelivery?(): void;
  onOpenQuickExport?(): void;
  onFocusSearch?(): void;
  onNewTab?(): void;
  onCloseTab?(): void;
  onSwitchTabDelta?(delta: -1 | 1): void;
  onToggleSidebar?(): void;
  onToggleInspector?(): void;
  onOpenShortcuts?(): void;
  onSelectAll?(): void;
  onUndo?(): void;
  onRedo?(): void;
  onCopyImage?(): void;
  onOpenPitchMode?(): void;
  onSaveLayoutProfile?(slot: number): void;
  onRecallLayoutProfile?(slot: number): void;
  onTrashSelected?(): void;
  onNavigate?(direction: "next" | "prev", extend: boolean): void;
  onOpenViewer?(mode: ViewerMode): void;
  onTriggerRename?(): void;
  onOpenQuickJump?(): void;
  onOpenPluginCenter?(): void;
  onOpenQuickAssign?(): void;
  onOpenTriage?(): void;
  onOpenQuickTag?(): void;
  onWasdScopeNav?(move: WasdMove): void;
  onToggleFavorite?(): void;
  onRate?(rating: number): void;
}

export interface KeyMapOptions extends KeyCallbacks {
  hasBlockingModal: boolean;
  inSpecialView: boolean;
  hasSelection: boolean;
  selectedIsRasterImage: boolean;
  multiCount: number;
  inTrashScope: boolean;
  shortcutKeys: ShortcutKeys;
  wasdNavEnabled: boolean;
}

/** The part of a key event the table reads. */
export interface KeyInput {
  key: string;
  code: string;
  keyCode?: number;
  isComposing?: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
  preventDefault(): void;
}

/** An input, text area, select or any editable element. */
export function isTextEntry(target: EventTarget | null): boolean {
  if (typeof HTMLElement === "undefined" || !(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

function pageHasTextSelection(): boolean {
  return (typeof window !== "undefined" ? (window.getSelection?.()?.toString() ?? "") : "") !== "";
}

const WASD: Record<string, WasdMove> = {
  d: "next_scope",
  a: "prev_scope",
  w: "parent_scope",
  s: "back_history",
  e: "next_unassigned",
};

/**
 * Runs the first binding that matches the key. Returns true when a binding matched (its action
 * ran, or was not offered); false when the key was left alone.
 */
export function handleWorkbenchKey(event: KeyInput, o: KeyMapOptions): boolean {
  // 0: composition keys belong to the input method.
  if (event.isComposing || event.keyCode === 229) return false;
  const cmd = event.metaKey || event.ctrlKey;
  const alt = event.altKey;
  const shift = event.shiftKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const typing = isTextEntry(event.target);
  const run = (action: (() => void) | undefined, prevent = true) => {
    if (!action) return true;
    if (prevent) event.preventDefault();
    action();
    return true;
  };
  const plainCmd = (letter: string) => cmd && !alt && !shift && key === letter;

  if (event.key === "Escape") {
    if (typing && !o.hasBlockingModal) {
      (event.target as HTMLElement).blur();
      return true;
    }
    return run(o.onEscape, false);
  }
  if (cmd && !alt && !shift && (key === "," || event.code === "Comma")) return run(o.onOpenPreferences);
  if (plainCmd("j")) return run(o.onToggleQuickSwitch);
  if (plainCmd("l")) return run(o.onOpenLibrarySwitcher);
  if (o.hasBlockingModal) return false;

  if (cmd && !alt && shift && key === "n") return run(o.onOpenQuickCapture);
  if (cmd && !alt && shift && key === "e") return run(o.onOpenBatchDelivery);
  if (plainCmd("e")) return run(o.onOpenQuickExport);
  if (plainCmd("k")) return run(o.onFocusSearch);
  if (plainCmd("t")) return run(o.onNewTab);
  if (plainCmd("w")) return run(o.onCloseTab);
  if (cmd && !alt && shift && (event.code === "BracketLeft" || event.code === "BracketRight")) {
    return run(o.onSwitchTabDelta && (() => o.onSwitchTabDelta!(event.code === "BracketLeft" ? -1 : 1)));
  }
  if (cmd && !alt && (key === "\\" || event.code === "Backslash")) return run(o.onToggleSidebar);
  if (plainCmd("i")) return run(o.onToggleInspector);
  if (cmd && !alt && (key === "/" || event.code === "Slash")) return run(o.onOpenShortcuts);
  if (typing) return false;

  if (key === "?" && !cmd && !alt) return run(o.onOpenShortcuts);
  if (plainCmd("a") && !o.inSpecialView) return run(o.onSelectAll);
  if (cmd && !alt && key === "z") return run(shift ? o.onRedo : o.onUndo);
  if (plainCmd("c")) {
    if (!pageHasTextSelection() && !o.inSpecialView && o.hasSelection) return run(o.onCopyImage);
    return true;
  }
  if (o.inSpecialView) return false;

  const keys = o.shortcutKeys;
  const is = (bound: string) => key === bound;
  if (shift && !cmd && !alt && is(keys.pitchMode)) return run(o.onOpenPitchMode);
  const digit = /^Digit([1-9])$/u.exec(event.code);
  if (alt && !shift && digit) {
    const slot = Number(digit[1]);
    if (cmd) return run(o.onSaveLayoutProfile && (() => o.onSaveLayoutProfile!(slot)));
    return run(o.onRecallLayoutProfile && (() => o.onRecallLayoutProfile!(slot)));
  }
  if (cmd || alt) {
    if (cmd && event.key === "Backspace" && o.hasSelection && !o.inTrashScope) return run(o.onTrashSelected);
    return true;
  }
  if (event.key === "ArrowRight" || event.key === "ArrowDown") {
    return run(o.onNavigate && (() => o.onNavigate!("next", shift)));
  }
  if (event.key === "ArrowLeft" || event.key === "ArrowUp") {
    return run(o.onNavigate && (() => o.onNavigate!("prev", shift)));
  }
  if (event.key === " " && o.hasSelection) return run(o.onOpenViewer && (() => o.onOpenViewer!("view")));
  if (event.key === "F2" && o.hasSelection && o.multiCount <= 1) return run(o.onTriggerRename);
  if (!shift && is(keys.quickJump)) return run(o.onOpenQuickJump);
  if (!shift && is(keys.pluginCenter)) return run(o.onOpenPluginCenter);
  if (!shift && is(keys.quickAssign) && o.hasSelection) return run(o.onOpenQuickAssign);
  if (shift && is(keys.triage)) return run(o.onOpenTriage);
  if (!shift && is(keys.quickTag) && o.hasSelection) return run(o.onOpenQuickTag);
  if (o.wasdNavEnabled && !shift && Object.hasOwn(WASD, key)) {
    return run(o.onWasdScopeNav && (() => o.onWasdScopeNav!(WASD[key]!)));
  }
  if (o.hasSelection && ((!shift && !o.wasdNavEnabled && is(keys.favorite)) || (shift && key === "f"))) {
    return run(o.onToggleFavorite);
  }
  if (!shift && is(keys.annotate) && o.hasSelection && o.multiCount <= 1 && o.selectedIsRasterImage) {
    return run(o.onOpenViewer && (() => o.onOpenViewer!("annotate")));
  }
  if (!shift && /^[0-5]$/u.test(event.key) && o.hasSelection) {
    return run(o.onRate && (() => o.onRate!(Number(event.key))));
  }
  if ((event.key === "Delete" || event.key === "Backspace") && o.hasSelection && !o.inTrashScope) {
    return run(o.onTrashSelected);
  }
  return false;
}
