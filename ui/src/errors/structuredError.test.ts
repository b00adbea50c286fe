// @vitest-environment node
import { describe, expect, it } from "vitest";
import { recoveryActionLabel } from "./recoveryActions.ts";
import { parseStructuredError, stripInvokeErrorLabel } from "./structuredError.ts";

const json = (value: object) => JSON.stringify(value);

describe("parseStructuredError", () => {
  it.each([
    [
      "JSON inside a labelled status text, action from the code",
      `切换资产库失败：${json({ code: "VAULT_NOT_CONFIGURED", message: "尚未配置素材库" })}`,
      { code: "VAULT_NOT_CONFIGURED", message: "尚未配置素材库", action: "switch_vault" },
    ],
    [
      "an explicit action beats the code table",
      json({ code: "FFMPEG_MISSING", message: "找不到 ffmpeg", action: "retry" }),
      { code: "FFMPEG_MISSING", message: "找不到 ffmpeg", action: "retry" },
    ],
    [
      "blank code and message",
      json({ code: "  ", message: " " }),
      { code: "INTERNAL", message: "INTERNAL" },
    ],
    [
      "blank message falls back to the code; raw and next are trimmed, blank ones dropped",
      json({ code: " IO_FAILED ", message: "", raw: "  disk full ", next: " ", action: "" }),
      { code: "IO_FAILED", message: "IO_FAILED", raw: "disk full" },
    ],
    [
      "action guessed from the raw text",
      json({ code: "IO_FAILED", message: "写入失败", raw: "database disk image is malformed", next: "Run rebuild" }),
      { code: "IO_FAILED", message: "写入失败", raw: "database disk image is malformed", action: "rebuild_index", next: "Run rebuild" },
    ],
    [
      "a labelled text that is not JSON keeps the whole text and guesses from its words",
      "导入本地文件失败：Error: cannot open /vault/index.db",
      { code: "INTERNAL", message: "导入本地文件失败：Error: cannot open /vault/index.db", action: "rebuild_index" },
    ],
    ["a leading label in any case is removed", "ERROR : locked", { code: "INTERNAL", message: "locked" }],
    ["a label after a blank stays", " ERROR: locked", { code: "INTERNAL", message: "ERROR: locked" }],
    ["the shell's own label is removed", "ShellError: no reply", { code: "INTERNAL", message: "no reply" }],
    [
      "a JSON object whose message is not a text goes to the word rules",
      json({ code: "X", message: 5, raw: "whisper model missing" }),
      { code: "INTERNAL", message: json({ code: "X", message: 5, raw: "whisper model missing" }), action: "install_whisper" },
    ],
    ["faster_whisper", "ModuleNotFoundError: faster_whisper", { code: "INTERNAL", message: "ModuleNotFoundError: faster_whisper", action: "install_whisper" }],
    ["extension_bundle_missing wins over extension", "extension_bundle_missing", { code: "INTERNAL", message: "extension_bundle_missing", action: "repair_extension" }],
    ["bare extension", "浏览器扩展未配对", { code: "INTERNAL", message: "浏览器扩展未配对", action: "open_extension_hub" }],
    ["braces that are not JSON", "失败：{oops}", { code: "INTERNAL", message: "失败：{oops}" }],
    ["an empty text", "   ", { code: "INTERNAL", message: "Unknown error" }],
    ["a label alone", "Error:", { code: "INTERNAL", message: "Unknown error" }],
  ])("%s", (_case, input, expected) => {
    expect(parseStructuredError(input)).toStrictEqual(expected);
  });

  it.each([
    ["null", null, { code: "INTERNAL", message: "Unknown error" }],
    ["an Error carrying JSON", new Error(json({ code: "MCP_DISABLED", message: "MCP 已关闭" })), { code: "MCP_DISABLED", message: "MCP 已关闭", action: "open_agent_hub" }],
    ["an Error with a label", new Error("InvokeError: ffprobe exited 1"), { code: "INTERNAL", message: "ffprobe exited 1", action: "open_ffmpeg_help" }],
    ["a structured object", { code: "EXTENSION_OFFLINE", message: "扩展离线" }, { code: "EXTENSION_OFFLINE", message: "扩展离线", action: "open_extension_hub" }],
    ["an object with a message only", { message: "Error: boom" }, { code: "INTERNAL", message: "boom" }],
    ["any other object", { status: 500 }, { code: "INTERNAL", message: '{"status":500}' }],
    ["an empty object", {}, { code: "INTERNAL", message: "Unknown error" }],
    ["a number", 404, { code: "INTERNAL", message: "404" }],
  ])("reads %s", (_case, input, expected) => {
    expect(parseStructuredError(input)).toStrictEqual(expected);
  });

  it("does not take prototype members for code actions", () => {
    expect(parseStructuredError(json({ code: "constructor", message: "x" }))).toStrictEqual({ code: "constructor", message: "x" });
  });
});

describe("stripInvokeErrorLabel and recoveryActionLabel", () => {
  it("removes one label only", () => {
    expect(stripInvokeErrorLabel("Error: Error: twice")).toBe("Error: twice");
  });

  it.each([
    ["rebuild_index", "zh-CN", "一键重建本地索引"],
    ["rebuild_index", "en", "Rebuild Local Index"],
    ["retry", "zh", "立即重试"],
    ["reboot_everything", "zh-CN", "执行修复操作"],
    ["reboot_everything", "en", "Run Recovery Action"],
  ])("%s in %s reads %s", (action, lang, label) => {
    expect(recoveryActionLabel(action, lang)).toBe(label);
  });
});
