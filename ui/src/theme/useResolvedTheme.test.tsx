import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ThemeMode } from "../prefs/preferences.ts";
import { useResolvedTheme } from "./useResolvedTheme.ts";

/** A system colour-scheme query that the test can flip. */
function fakeSystemScheme(light: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: light,
    media: "(prefers-color-scheme: light)",
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", vi.fn(() => query));
  return {
    listeners,
    set(nextLight: boolean) {
      query.matches = nextLight;
      act(() => listeners.forEach((listener) => listener()));
    },
  };
}

const root = document.documentElement;

beforeEach(() => {
  root.setAttribute("data-theme", "dark");
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("useResolvedTheme", () => {
  it("follows the system in mode 'system' until a mode is chosen", () => {
    const system = fakeSystemScheme(true);
    const { result, rerender } = renderHook(({ mode }: { mode: ThemeMode }) => useResolvedTheme(mode), {
      initialProps: { mode: "system" },
    });
    expect(root).toHaveAttribute("data-theme", "light");
    system.set(false);
    expect(result.current).toBe("dark");
    expect(root).toHaveAttribute("data-theme", "dark");

    rerender({ mode: "dark" });
    expect(system.listeners.size).toBe(0);
    system.set(true);
    expect(root).toHaveAttribute("data-theme", "dark");
  });

  it("resolves an unknown mode like 'system', and to dark without media queries", () => {
    fakeSystemScheme(true);
    const { result } = renderHook(() => useResolvedTheme("paper" as ThemeMode));
    expect(result.current).toBe("light");
    vi.stubGlobal("matchMedia", undefined);
    const bare = renderHook(() => useResolvedTheme("system"));
    expect(bare.result.current).toBe("dark");
  });

  it("holds transitions for two frames after a switch and stores the resolved theme", () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", vi.fn());
    const { rerender, unmount } = renderHook(({ mode }: { mode: ThemeMode }) => useResolvedTheme(mode), {
      initialProps: { mode: "dark" },
    });
    rerender({ mode: "light" });
    expect(root).toHaveClass("theme-switching");
    expect(localStorage.getItem("ft_theme")).toBe('"light"');
    frames.at(-1)!(0);
    expect(root).toHaveClass("theme-switching");
    frames.at(-1)!(16);
    expect(root).not.toHaveClass("theme-switching");

    rerender({ mode: "dark" });
    unmount();
    expect(root).not.toHaveClass("theme-switching");
  });
});
