import { describe, expect, it, vi } from "vitest";
import { openPluginWindow } from "./pluginWindows.ts";

function fakeWindow(href: string | (() => string)) {
  const location = {} as { href: string };
  Object.defineProperty(location, "href", {
    get: typeof href === "function" ? href : () => href,
    set: vi.fn(),
    configurable: true,
  });
  return { location, opener: {} as unknown, focus: vi.fn() };
}

const request = { label: "plugin-a-b", url: "http://127.0.0.1:4/plugins/a.b/index.html?token=t&theme=dark", width: 900, height: 540 };

describe("openPluginWindow", () => {
  it("loads the page into a new named window and cuts its opener", () => {
    const w = fakeWindow("about:blank");
    const setHref = vi.spyOn(w.location, "href", "set");
    const open = vi.fn(() => w as unknown as Window);
    expect(openPluginWindow(request, { open })).toBe(true);
    expect(open).toHaveBeenCalledWith("", "plugin-a-b", "popup,width=900,height=540");
    expect(setHref).toHaveBeenCalledWith(request.url);
    expect(w.opener).toBeNull();
    expect(w.focus).toHaveBeenCalled();
  });

  it("only focuses a window that already shows the plug-in", () => {
    const w = fakeWindow(() => {
      throw new DOMException("cross-origin", "SecurityError");
    });
    const setHref = vi.spyOn(w.location, "href", "set");
    expect(openPluginWindow(request, { open: () => w as unknown as Window })).toBe(true);
    expect(setHref).not.toHaveBeenCalled();
    expect(w.focus).toHaveBeenCalled();
  });

  it("reports a blocked popup", () => {
    expect(openPluginWindow(request, { open: () => null })).toBe(false);
  });
});
