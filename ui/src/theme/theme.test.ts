import { afterEach, describe, expect, it } from "vitest";
import { fontPlatform, setFontPlatform } from "./theme.ts";

describe("font platform", () => {
  afterEach(() => document.documentElement.removeAttribute("data-platform"));

  it.each([
    ["Chromium on Linux", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36", "linux"],
    ["the desktop window's web view", "Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15", "linux"],
    ["Firefox on Linux", "Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0", "linux"],
    ["Android", "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Mobile Safari/537.36", null],
    ["macOS", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15", null],
    ["Windows", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36", null],
  ])("%s", (_name, userAgent, expected) => {
    expect(fontPlatform(userAgent)).toBe(expected);
    setFontPlatform(userAgent);
    expect(document.documentElement.getAttribute("data-platform")).toBe(expected);
  });
});
