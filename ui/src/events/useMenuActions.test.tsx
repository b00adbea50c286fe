import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { emitLocalEvent, localEventListeners } from "../bridge/events.ts";
import { MENU_ACTION_EVENT } from "./eventNames.ts";
import { useMenuActions, type MenuActionHandlers } from "./useMenuActions.ts";

const NEW_SMART_FOLDER = "menu:file:new_smart_folder";

async function mountMenuActions(handlers: MenuActionHandlers) {
  const hook = renderHook((current: MenuActionHandlers) => useMenuActions(current), { initialProps: handlers });
  await act(async () => {}); // let the subscription resolve
  return hook;
}

const menuSubscriptions = () => localEventListeners.get(MENU_ACTION_EVENT)?.size ?? 0;

afterEach(() => {
  localEventListeners.clear();
});

describe("useMenuActions", () => {
  it("runs the handler of the item a menu action names and nothing for other payloads", async () => {
    const newSmartFolder = vi.fn();
    await mountMenuActions({ [NEW_SMART_FOLDER]: newSmartFolder });
    expect(menuSubscriptions()).toBe(1);
    const ignored: unknown[] = [
      { action: "menu:file:new_project" },
      { action: "" },
      { action: 7 },
      {},
      null,
      NEW_SMART_FOLDER,
      { action: "toString" },
    ];
    for (const payload of ignored) act(() => emitLocalEvent(MENU_ACTION_EVENT, payload));
    expect(newSmartFolder).not.toHaveBeenCalled();
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: NEW_SMART_FOLDER }));
    expect(newSmartFolder).toHaveBeenCalledTimes(1);
  });

  it("keeps one subscription across renders, runs the latest handlers and ends with the root", async () => {
    const first = vi.fn();
    const latest = vi.fn();
    const hook = await mountMenuActions({ [NEW_SMART_FOLDER]: first });
    hook.rerender({ [NEW_SMART_FOLDER]: latest });
    await act(async () => {});
    expect(menuSubscriptions()).toBe(1);
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: NEW_SMART_FOLDER }));
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledTimes(1);
    hook.unmount();
    expect(menuSubscriptions()).toBe(0);
  });

  it("drops a subscription confirmed only after the root went away", async () => {
    const handler = vi.fn();
    const hook = renderHook(() => useMenuActions({ [NEW_SMART_FOLDER]: handler }));
    hook.unmount();
    await act(async () => {});
    expect(menuSubscriptions()).toBe(0);
    emitLocalEvent(MENU_ACTION_EVENT, { action: NEW_SMART_FOLDER });
    expect(handler).not.toHaveBeenCalled();
  });
});
