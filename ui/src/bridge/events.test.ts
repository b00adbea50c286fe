import { afterEach, describe, expect, it, vi } from "vitest";
import { emitLocalEvent, listenEvent, localEventListeners } from "./events.ts";

afterEach(() => {
  localEventListeners.clear();
});

describe("listenEvent outside the native shell", () => {
  it("delivers payloads in subscription order until each subscription ends", async () => {
    const seen: string[] = [];
    const handler = (payload: unknown) => seen.push(`h:${String(payload)}`);
    const first = await listenEvent("vault://focus-asset", handler);
    const second = await listenEvent("vault://focus-asset", handler);
    await listenEvent("vault://focus-asset", (payload) => seen.push(`other:${String(payload)}`));

    emitLocalEvent("vault://focus-asset", "ast_1");
    first();
    emitLocalEvent("vault://focus-asset", "ast_2");
    second();
    first();
    emitLocalEvent("vault://focus-asset", "ast_3");

    expect(seen).toEqual(["h:ast_1", "h:ast_1", "other:ast_1", "h:ast_2", "other:ast_2", "other:ast_3"]);
    expect(localEventListeners.get("vault://focus-asset")?.size).toBe(1);
  });

  it("keeps delivering when a handler throws, and applies changes from the next emission", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    let late: (() => void) | undefined;
    await listenEvent("account://updated", () => {
      throw new Error("broken view");
    });
    await listenEvent("account://updated", (payload) => {
      seen.push(`a:${JSON.stringify(payload)}`);
      if (!late) void listenEvent("account://updated", () => seen.push("late")).then((off) => (late = off));
    });

    emitLocalEvent("account://updated", { connected: true });
    await Promise.resolve();
    emitLocalEvent("account://updated", { connected: false });

    expect(seen).toEqual(['a:{"connected":true}', 'a:{"connected":false}', "late"]);
  });
});

describe("listenEvent inside the native shell", () => {
  it("receives what the shell emits and stops after unsubscribing", async () => {
    const bridge: { invoke: () => void; emit?: (name: string, payload: unknown) => void } = { invoke: vi.fn() };
    vi.stubGlobal("__BREVONIX_INTERNALS__", bridge);
    const handler = vi.fn();
    const off = await listenEvent("menu://action", handler);

    bridge.emit?.("menu://action", { action: "menu:view:toggle_theme" });
    bridge.emit?.("vault://pair-requested", null);
    off();
    bridge.emit?.("menu://action", { action: "menu:file:import" });

    expect(handler.mock.calls).toEqual([[{ action: "menu:view:toggle_theme" }]]);
  });

  it("resolves to a harmless function when the shell refuses the hook", async () => {
    vi.stubGlobal("__BREVONIX_INTERNALS__", Object.freeze({ invoke: vi.fn() }));
    const off = await listenEvent("menu://action", vi.fn());
    expect(() => off()).not.toThrow();
  });
});
