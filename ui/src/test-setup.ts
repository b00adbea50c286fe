import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { setInterfaceLanguage } from "./i18n/language.ts";

// The whole root mounts in several suites; on a loaded machine its first render alone can pass
// the library's one-second wait for an element, so waits give it five.
configure({ asyncUtilTimeout: 5_000 });

afterEach(() => {
  cleanup();
  setInterfaceLanguage("zh-CN");
  // Pure-logic suites run without a DOM and so without storage.
  if (typeof localStorage !== "undefined") localStorage.clear();
});
