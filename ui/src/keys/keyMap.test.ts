import { describe, expect, it, vi } from "vitest";
import { DEFAULT_SHORTCUT_KEYS, handleWorkbenchKey, type KeyMapOptions } from "./keyMap.ts";

type Press = Partial<Omit<KeyboardEventInit, "key">> & { key: string; target?: EventTarget | null; keyCode?: number };

function press(p: Press, overrides: Partial<KeyMapOptions> = {}) {
  const calls: string[] = [];
  const spy = (name: string) => (...args: unknown[]) => calls.push(args.length ? `${name}:${args.join(",")}` : name);
  const options: KeyMapOptions = {
    hasBlockingModal: false,
    inSpecialView: false,
    hasSelection: true,
    selectedIsRasterImage: true,
    multiCount: 0,
    inTrashScope: false,
    shortcutKeys: { ...DEFAULT_SHORTCUT_KEYS },
    wasdNavEnabled: false,
    onEscape: spy("escape"),
    onOpenPreferences: spy("prefs"),
    onToggleQuickSwitch: spy("palette"),
    onFocusSearch: spy("search"),
    onNewTab: spy("newTab"),
    onOpenShortcuts: spy("help"),
    onUndo: spy("undo"),
    onRedo: spy("redo"),
    onCopyImage: spy("copy"),
    onSaveLayoutProfile: spy("save"),
    onRecallLayoutProfile: spy("recall"),
    onNavigate: spy("nav"),
    onOpenViewer: spy("viewer"),
    onOpenQuickJump: spy("jump"),
    onOpenQuickAssign: spy("assign"),
    onOpenQuickTag: spy("tag"),
    onOpenTriage: spy("triage"),
    onOpenPitchMode: spy("pitch"),
    onWasdScopeNav: spy("wasd"),
    onToggleFavorite: spy("fav"),
    onRate: spy("rate"),
    onTrashSelected: spy("trash"),
    onTriggerRename: spy("rename"),
    onOpenQuickExport: spy("export"),
    onOpenBatchDelivery: spy("delivery"),
    onOpenLibrarySwitcher: spy("library"),
    ...overrides,
  };
  const preventDefault = vi.fn();
  const code = p.code ?? (/^[a-z]$/iu.test(p.key) ? `Key${p.key.toUpperCase()}` : /^\d$/u.test(p.key) ? `Digit${p.key}` : "");
  const handled = handleWorkbenchKey(
    {
      key: p.key,
      code,
      keyCode: p.keyCode,
      isComposing: p.isComposing ?? false,
      metaKey: p.metaKey ?? false,
      ctrlKey: p.ctrlKey ?? false,
      altKey: p.altKey ?? false,
      shiftKey: p.shiftKey ?? false,
      target: p.target ?? document.body,
      preventDefault,
    },
    options,
  );
  return { calls, handled, prevented: preventDefault.mock.calls.length > 0 };
}

describe("the workbench key table", () => {
  it.each<[string, Press, Partial<KeyMapOptions>, string[]]>([
    ["Ctrl+, toggles the preferences over an overlay", { key: ",", ctrlKey: true }, { hasBlockingModal: true }, ["prefs"]],
    ["Ctrl+J toggles the palette over an overlay", { key: "j", ctrlKey: true }, { hasBlockingModal: true }, ["palette"]],
    ["Ctrl+K does nothing over an overlay", { key: "k", ctrlKey: true }, { hasBlockingModal: true }, []],
    ["Cmd counts like Ctrl", { key: "k", metaKey: true }, {}, ["search"]],
    ["Alt+3 recalls slot 3 by position", { key: "£", code: "Digit3", altKey: true }, {}, ["recall:3"]],
    ["Alt+Ctrl+3 saves slot 3", { key: "3", code: "Digit3", altKey: true, ctrlKey: true }, {}, ["save:3"]],
    ["Alt+Shift+3 does nothing", { key: "#", code: "Digit3", altKey: true, shiftKey: true }, {}, []],
    ["? opens the help", { key: "?", shiftKey: true, code: "Slash" }, {}, ["help"]],
    ["Ctrl+Shift+Z redoes", { key: "Z", ctrlKey: true, shiftKey: true }, {}, ["redo"]],
    ["Ctrl+Z undoes in a special view", { key: "z", ctrlKey: true }, { inSpecialView: true }, ["undo"]],
    ["Space does nothing in a special view", { key: " ", code: "Space" }, { inSpecialView: true }, []],
    ["digits do nothing in a special view", { key: "3" }, { inSpecialView: true }, []],
    ["arrows do nothing in a special view", { key: "ArrowRight" }, { inSpecialView: true }, []],
    ["Shift+ArrowDown extends", { key: "ArrowDown", shiftKey: true }, {}, ["nav:next,true"]],
    ["3 rates", { key: "3" }, {}, ["rate:3"]],
    ["0 clears the rating", { key: "0" }, {}, ["rate:0"]],
    ["Shift+T opens triage", { key: "T", shiftKey: true }, {}, ["triage"]],
    ["t opens quick tag", { key: "t" }, {}, ["tag"]],
    ["Shift+P opens pitch mode", { key: "P", shiftKey: true }, {}, ["pitch"]],
    ["S toggles the favourite", { key: "s" }, {}, ["fav"]],
    ["WASD: S goes back", { key: "s" }, { wasdNavEnabled: true }, ["wasd:back_history"]],
    ["WASD: Shift+F toggles the favourite", { key: "F", shiftKey: true }, { wasdNavEnabled: true }, ["fav"]],
    ["WASD: D moves to the next scope", { key: "d" }, { wasdNavEnabled: true }, ["wasd:next_scope"]],
    ["WASD does not take Ctrl+W", { key: "w", ctrlKey: true }, { wasdNavEnabled: true }, []],
    ["a key rebound to a digit opens its action", { key: "3" }, { shortcutKeys: { ...DEFAULT_SHORTCUT_KEYS, quickJump: "3" } }, ["jump"]],
    ["a key rebound to D wins over WASD", { key: "d" }, { wasdNavEnabled: true, shortcutKeys: { ...DEFAULT_SHORTCUT_KEYS, quickAssign: "d" } }, ["assign"]],
    ["c annotates an image", { key: "c" }, {}, ["viewer:annotate"]],
    ["c does nothing on a non-image", { key: "c" }, { selectedIsRasterImage: false }, []],
    ["Ctrl+Backspace trashes", { key: "Backspace", ctrlKey: true }, {}, ["trash"]],
    ["Delete does nothing in the trash", { key: "Delete" }, { inTrashScope: true }, []],
    ["f opens quick assign", { key: "f" }, {}, ["assign"]],
    ["F2 renames", { key: "F2" }, {}, ["rename"]],
    ["F2 does nothing on a multi-selection", { key: "F2" }, { multiCount: 3 }, []],
    ["Space opens the viewer", { key: " ", code: "Space" }, { multiCount: 3 }, ["viewer:view"]],
    ["Ctrl+E opens the quick export", { key: "e", ctrlKey: true }, {}, ["export"]],
    ["Ctrl+Shift+E opens the delivery pack", { key: "E", ctrlKey: true, shiftKey: true }, {}, ["delivery"]],
    ["Ctrl+L opens the library switcher over an overlay", { key: "l", ctrlKey: true }, { hasBlockingModal: true }, ["library"]],
    ["keys that need a target do nothing without one", { key: "f" }, { hasSelection: false }, []],
    ["keyCode 229 is left to the input method", { key: "Process", keyCode: 229 }, {}, []],
    ["a composing key is left alone", { key: "q", isComposing: true }, {}, []],
  ])("%s", (_name, key, options, expected) => {
    const { calls, prevented } = press(key, options);
    expect(calls).toEqual(expected);
    // The default is prevented exactly when an action ran.
    expect(prevented).toBe(expected.length > 0);
  });

  it("keys typed in a text field: letters type, Ctrl keys act, Escape blurs and keeps the text", () => {
    const input = document.createElement("input");
    input.value = "abc";
    document.body.append(input);
    input.focus();
    expect(press({ key: "t", target: input })).toMatchObject({ calls: [], handled: false, prevented: false });
    expect(press({ key: "?", shiftKey: true, target: input }).calls).toEqual([]);
    expect(press({ key: "t", ctrlKey: true, target: input }).calls).toEqual(["newTab"]);
    const escape = press({ key: "Escape", target: input });
    expect(escape.calls).toEqual([]);
    expect(escape.prevented).toBe(false);
    expect(document.activeElement).not.toBe(input);
    expect(input.value).toBe("abc");
    input.remove();
  });

  it("Escape over an overlay goes to the Escape chain even from a text field, without preventing", () => {
    const input = document.createElement("input");
    const result = press({ key: "Escape", target: input }, { hasBlockingModal: true });
    expect(result.calls).toEqual(["escape"]);
    expect(result.prevented).toBe(false);
  });

  it("Ctrl+C copies the asset only without a text selection", () => {
    expect(press({ key: "c", ctrlKey: true }).calls).toEqual(["copy"]);
    const p = document.createElement("p");
    p.textContent = "selected words";
    document.body.append(p);
    window.getSelection()!.selectAllChildren(p);
    const withText = press({ key: "c", ctrlKey: true });
    expect(withText).toMatchObject({ calls: [], handled: true, prevented: false });
    window.getSelection()!.removeAllRanges();
    p.remove();
    const input = document.createElement("input");
    expect(press({ key: "c", ctrlKey: true, target: input })).toMatchObject({ calls: [], handled: false, prevented: false });
  });
});
