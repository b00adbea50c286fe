import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { setInterfaceLanguage } from "./i18n/language.ts";

// The whole root mounts in several suites; on a loaded machine its first render alone can pass
// the library's one-second wait for an element, so waits give it five.
configure({ asyncUtilTimeout: 5_000 });

// jsdom has no media playback: its play() reports "not implemented" and returns nothing, where a
// browser's returns a promise that the stages wait on. A key that starts a video in a suite then
// failed, or not, depending on whether the stage had drawn its element yet.
if (typeof HTMLMediaElement !== "undefined") {
  HTMLMediaElement.prototype.play = function play() {
    return Promise.resolve();
  };
  HTMLMediaElement.prototype.pause = function pause() {};
}

afterEach(() => {
  cleanup();
  setInterfaceLanguage("zh-CN");
  // Pure-logic suites run without a DOM and so without storage.
  if (typeof localStorage !== "undefined") localStorage.clear();
});
