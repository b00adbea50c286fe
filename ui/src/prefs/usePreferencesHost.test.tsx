import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { emitLocalEvent, localEventListeners } from "../bridge/events.ts";
import { MENU_ACTION_EVENT } from "../events/eventNames.ts";
import { usePreferencesHost } from "./usePreferencesHost.tsx";

afterEach(() => localEventListeners.clear());

describe("preferences host", () => {
  it("menu items open the dialog on their tab, even when it was last on another; the key toggles it", async () => {
    const { result } = renderHook(() => usePreferencesHost());
    await act(async () => {});
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: "menu:library:check_health" }));
    expect([result.current.open, result.current.tab]).toEqual([true, "performance"]);
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: "menu:app:about" }));
    expect([result.current.open, result.current.tab]).toEqual([true, "about"]);
    act(() => result.current.toggle("general"));
    expect(result.current.open).toBe(false);
    act(() => result.current.toggle("general"));
    expect([result.current.open, result.current.tab]).toEqual([true, "general"]);
  });
});
