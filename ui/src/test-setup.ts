import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
  // Pure-logic suites run without a DOM and so without storage.
  if (typeof localStorage !== "undefined") localStorage.clear();
});
