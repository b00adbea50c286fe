// @vitest-environment node
import { describe, expect, it } from "vitest";
import { recoveryActionLabel } from "./recoveryActions.ts";
import { describeError, parseStructuredError, stripInvokeErrorLabel } from "./structuredError.ts";

const json = (value: object) => JSON.stringify(value);
const UNKNOWN_ZH = "发生了未知错误，这一步没有完成。请再试一次；若仍然出现，请复制诊断信息反馈给我们。";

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
      { code: "INTERNAL", message: UNKNOWN_ZH, raw: json({ code: "X", message: 5, raw: "whisper model missing" }), action: "install_whisper" },
    ],
    ["faster_whisper", "ModuleNotFoundError: faster_whisper", { code: "INTERNAL", message: "ModuleNotFoundError: faster_whisper", action: "install_whisper" }],
    ["extension_bundle_missing wins over extension", "extension_bundle_missing", { code: "INTERNAL", message: "extension_bundle_missing", action: "repair_extension" }],
    ["bare extension", "浏览器扩展未配对", { code: "INTERNAL", message: "浏览器扩展未配对", action: "open_extension_hub" }],
    ["braces that are not JSON", "失败：{oops}", { code: "INTERNAL", message: "失败：{oops}" }],
    ["an empty text", "   ", { code: "INTERNAL", message: UNKNOWN_ZH, raw: "Unknown error" }],
    ["a label alone", "Error:", { code: "INTERNAL", message: UNKNOWN_ZH, raw: "Unknown error" }],
  ])("%s", (_case, input, expected) => {
    expect(parseStructuredError(input)).toStrictEqual(expected);
  });

  it.each([
    ["null", null, { code: "INTERNAL", message: UNKNOWN_ZH, raw: "Unknown error" }],
    ["an Error carrying JSON", new Error(json({ code: "MCP_DISABLED", message: "MCP 已关闭" })), { code: "MCP_DISABLED", message: "MCP 已关闭", action: "open_agent_hub" }],
    ["an Error with a label", new Error("InvokeError: ffprobe exited 1"), { code: "INTERNAL", message: "ffprobe exited 1", action: "open_ffmpeg_help" }],
    ["a structured object", { code: "EXTENSION_OFFLINE", message: "扩展离线" }, { code: "EXTENSION_OFFLINE", message: "扩展离线", action: "open_extension_hub" }],
    ["an object with a message only", { message: "Error: boom" }, { code: "INTERNAL", message: "boom" }],
    [
      "an object with a status only",
      { status: 500 },
      { code: "INTERNAL", message: "对方服务内部出错，这次请求没有完成。请稍后再试；若一直如此，请确认该服务运行正常。", raw: '{"status":500}' },
    ],
    ["an empty object", {}, { code: "INTERNAL", message: UNKNOWN_ZH, raw: "Unknown error" }],
    ["a status number", 404, { code: "INTERNAL", message: "对方服务上找不到要访问的内容。请确认地址或对象仍然存在后再试。", raw: "HTTP 404" }],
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

describe("describeError says failures in words", () => {
  const structured = json({ code: "INTERNAL", message: "Eagle 未运行或端口不对", raw: "curl: (7) Failed to connect" });
  it.each([
    ["a structured error's JSON gives its message", structured, "zh-CN", "Eagle 未运行或端口不对"],
    [
      "a structured error nested in another's message",
      json({ code: "INTERNAL", message: `推送失败：${json({ code: "NETWORK_BLOCKED", message: "对方地址被拦截" })}` }),
      "zh-CN",
      "推送失败：对方地址被拦截",
    ],
    ["JSON with an error field inside a text", 'Eagle 返回：{"status":"error","error":"Item not found"}', "en", "Eagle 返回：Item not found"],
    ["std::bad_alloc", "std::bad_alloc", "zh-CN", "内存不足，这一步没有完成。请关闭占用内存较多的程序，或分批处理后再试。"],
    [
      "std::bad_alloc in English",
      new Error("std::bad_alloc"),
      "en",
      "Out of memory, so this step did not finish. Close programs that use a lot of memory, or work in smaller batches, then try again.",
    ],
    ["HTTP 400", "翻译接口返回 HTTP 400", "zh-CN", "对方服务拒绝了这次请求：发送的内容不符合它的要求。请检查填写的内容后再试。"],
    ["HTTP 413 keeps its context", "上传失败：HTTP 413", "zh-CN", "上传失败：发送的内容太大，对方服务不接受。请换用较小的文件，或分批发送。"],
    [
      "HTTP 500 in English",
      "Download returned HTTP 500 Internal Server Error",
      "en",
      "The service had an internal error and did not finish the request. Try again later; if it keeps happening, check that the service is running.",
    ],
    ["an HTTP status in a structured message", json({ code: "IO_FAILED", message: "HTTP 404" }), "zh-CN", "对方服务上找不到要访问的内容。请确认地址或对象仍然存在后再试。"],
    ["a timeout", "Operation timed out after 30000 milliseconds", "zh-CN", "等待对方回应超时。请检查网络连接，或稍后再试。"],
    ["a refused connection", "connect ECONNREFUSED 127.0.0.1:41595", "zh-CN", "无法连接到对方服务（连接被拒绝）。请确认它已经启动、地址和端口无误，然后再试。"],
    [
      "the studio's link lost",
      "ShellError: the connection to the studio was lost",
      "en",
      "The connection to Brevonix was lost, so this step may not have finished. Make sure the program is still running; the page reconnects by itself, then try again.",
    ],
    ["an argument fault of the core", "invalid args `paths` for command `cmd_x`: type must be array", "zh-CN", "程序内部出错，这一步没有完成。请再试一次；若仍然出现，请复制诊断信息反馈给我们。"],
    [
      "a library's lead-in is no context",
      "filesystem error: cannot open file: No such file or directory [/home/me/a.png]",
      "zh-CN",
      "找不到这个文件或文件夹，它可能已被移动或删除。请确认位置后再试。",
    ],
    [
      "the core's import summary, each file's reason in words",
      '2 new assets imported; 2 files not imported: "a.psd": std::bad_alloc; "b.png": Permission denied',
      "zh-CN",
      '已导入 2 项；2 个文件未能导入："a.psd": 内存不足，这一步没有完成。请关闭占用内存较多的程序，或分批处理后再试。；"b.png": 没有权限读写这个文件或文件夹。请检查它的权限后再试。',
    ],
    ["plain words stay as they are", "素材已在回收站中", "zh-CN", "素材已在回收站中"],
    ["plain words lose only the label", "Error: 文件名不能为空", "en", "文件名不能为空"],
  ])("%s", (_case, input, language, words) => {
    expect(describeError(input, language)).toBe(words);
  });

  it("never gives JSON or a technical text, in either language", () => {
    const shapes: unknown[] = [{}, { status: 413 }, { detail: { message: "HTTP 502" } }, [1, 2], 7, undefined, "{}", '{"a":1}'];
    for (const language of ["zh-CN", "en"]) {
      for (const shape of shapes) {
        const words = describeError(shape, language);
        expect(words).not.toMatch(/[{}[\]]|HTTP \d|\bstd::|Unknown error/);
        expect(words.length).toBeGreaterThan(0);
      }
    }
  });

  it("lets the error card find the described failure's code, action and diagnostics in the status text", () => {
    const failure = json({ code: "VAULT_NOT_CONFIGURED", message: "当前尚未打开本地资产库", raw: "no vault.json" });
    const status = `推送 Eagle 失败：${describeError(failure, "zh-CN")}`;
    expect(status).toBe("推送 Eagle 失败：当前尚未打开本地资产库");
    expect(parseStructuredError(status)).toStrictEqual({
      code: "VAULT_NOT_CONFIGURED",
      message: status,
      raw: "no vault.json",
      action: "switch_vault",
    });
    // A technical text keeps itself for the diagnostics.
    const memory = `导入失败：${describeError("std::bad_alloc", "zh-CN")}`;
    expect(parseStructuredError(memory).raw).toBe("std::bad_alloc");
  });
});
