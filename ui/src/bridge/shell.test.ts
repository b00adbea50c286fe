import { afterEach, describe, expect, it, vi } from "vitest";
import { isBrowserShell, isNativeShell } from "./shell.ts";

afterEach(() => {
  vi.unstubAllGlobals();
  window.history.replaceState(null, "", "/");
});

describe("isNativeShell", () => {
  it.each([
    { globals: [], query: "", native: false },
    { globals: ["__BREVONIX_INTERNALS__"], query: "", native: true },
    { globals: ["__BREVONIX__"], query: "", native: true },
    { globals: ["__BREVONIX_INTERNALS__", "__BREVONIX__"], query: "?demo=1", native: false },
    { globals: ["__BREVONIX_INTERNALS__"], query: "?view=grid&mock=1", native: false },
    { globals: ["__BREVONIX_INTERNALS__"], query: "?demo=0", native: true },
    { globals: ["__BREVONIX_INTERNALS__"], query: "?mock=true", native: true },
    { globals: [], query: "?demo=0", native: false },
  ])("globals $globals with query '$query' → $native", ({ globals, query, native }) => {
    for (const name of globals) vi.stubGlobal(name, {});
    window.history.replaceState(null, "", `/${query}`);
    expect(isNativeShell()).toBe(native);
  });

  it("is false where there is no window", () => {
    vi.stubGlobal("window", undefined);
    expect(isNativeShell()).toBe(false);
  });
});

describe("isBrowserShell", () => {
  it.each([
    { shell: { ready: true, shell: "browser" }, query: "", browser: true },
    { shell: { ready: true, shell: "window" }, query: "", browser: false },
    { shell: { ready: true }, query: "", browser: false },
    { shell: null, query: "", browser: false },
    { shell: { ready: true, shell: "browser" }, query: "?demo=1", browser: false },
  ])("$shell with query '$query' → $browser", ({ shell, query, browser }) => {
    vi.stubGlobal("__BREVONIX_INTERNALS__", {});
    vi.stubGlobal("__BREVONIX__", shell);
    window.history.replaceState(null, "", `/${query}`);
    expect(isBrowserShell()).toBe(browser);
  });
});
