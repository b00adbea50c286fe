import { describe, expect, it } from "vitest";
import { formatBuildLabel } from "./version.ts";

describe("formatBuildLabel", () => {
  it.each([
    { version: "0.1.0", mode: "production", label: "Brevonix v0.1.0" },
    { version: "0.1.0", mode: "", label: "Brevonix v0.1.0" },
    { version: "v1.2.3", mode: "development", label: "Brevonix v1.2.3 (development)" },
    { version: "V1.2.3", mode: "Production", label: "Brevonix v1.2.3" },
    { version: " 2.0.0-rc.1 ", mode: " TEST ", label: "Brevonix v2.0.0-rc.1 (test)" },
    { version: "vnext", mode: "staging", label: "Brevonix vnext (staging)" },
    { version: "  ", mode: "development", label: "Brevonix unversioned (development)" },
  ])("$version / $mode -> $label", ({ version, mode, label }) => {
    expect(formatBuildLabel(version, mode)).toBe(label);
  });
});
