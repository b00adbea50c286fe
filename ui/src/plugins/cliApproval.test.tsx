// Approving plug-in command-line actions: trusted runs, the dialog's three choices, replaced
// requests, and the editor canvas a bridge script's report opens.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import { CliApprovalDialog } from "./CliApprovalDialog.tsx";
import { canvasFromOutput, type CliRunAnswer, resolveTargets, runStatusText, TRUSTED_TEXTS } from "./cliApproval.ts";
import { useCliApproval, type CliApprovalRoot } from "./useCliApproval.ts";
import { assetRow, installedPlugin, pluginManifestOf } from "../bridge/recordFixtures.ts";

const resize = { id: "resize", label: "导出 2048px", description: "长边缩放", binary: "sips", scriptPath: null, timeoutMs: null };
const makePlugin = (trusted: string[] = []) =>
  installedPlugin(pluginManifestOf({ id: "t.cli", name: "Resizer", cliActions: [resize] }), { trusted_cli_actions: trusted });
const rows: AssetListItem[] = [
  assetRow({ id: "a1", title: "First" }),
  assetRow({ id: "a2", title: "Second" }),
];

let root: CliApprovalRoot;
let execute: ReturnType<typeof vi.fn>;
let hook: ReturnType<typeof useCliApproval>;

function Harness() {
  hook = useCliApproval(root);
  return hook.pending ? (
    <CliApprovalDialog pending={hook.pending} onReject={hook.reject} onApprove={(trust) => void hook.approve(trust)} />
  ) : null;
}

beforeEach(() => {
  execute = vi.fn(async () => ({ exit_code: 0, stdout: "done", stderr: "", resolved_binary: "/usr/bin/sips" }));
  root = {
    api: { executeApprovedCliAction: execute as never },
    selected: () => rows,
    viewerAsset: () => null,
    showStatus: vi.fn(),
    afterRun: vi.fn(async () => {}),
    openCanvas: vi.fn(),
  };
  render(<Harness />);
});

describe("approval requests", () => {
  it("runs a trusted action at once with every requested id and no lasting trust", async () => {
    const answer = await act(() => hook.request({ plugin: makePlugin(["resize"]), actionId: "resize", assetIds: ["a1", "elsewhere"] }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(execute).toHaveBeenCalledWith({
      pluginId: "t.cli",
      actionId: "resize",
      assetId: "a1",
      assetIds: ["a1", "elsewhere"],
      actionParams: null,
      trustPermanently: false,
    });
    expect(answer).toMatchObject({ approved: true, exit_code: 0, resolved_binary: "/usr/bin/sips" });
    expect(root.afterRun).toHaveBeenCalled();
    expect(root.showStatus).toHaveBeenCalledWith("CLI [sips] 执行成功（导出 2048px）");
  });

  it("answers a rejection without running anything", async () => {
    let answer: CliRunAnswer | undefined;
    act(() => void hook.request({ plugin: makePlugin(), actionId: "resize" }).then((a) => (answer = a)));
    expect(screen.getByRole("dialog").textContent).toContain("First 等共 2 项");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "拒绝" })));
    expect(answer).toEqual({ approved: false, exit_code: -1, stdout: "", stderr: "User rejected CLI execution" });
    expect(execute).not.toHaveBeenCalled();
    expect(root.showStatus).toHaveBeenCalledWith("已拒绝插件调用本机工具 sips");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("runs with lasting trust only for that choice, passing only known targets", async () => {
    let answer: CliRunAnswer | undefined;
    act(() => void hook.request({ plugin: makePlugin(), actionId: "resize", assetIds: ["a2", "gone"] }).then((a) => (answer = a)));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "永久信任此动作" })));
    expect(execute).toHaveBeenCalledWith(expect.objectContaining({ assetId: "a2", assetIds: ["a2"], trustPermanently: true }));
    expect(answer).toMatchObject({ approved: true, exit_code: 0 });
    expect(root.showStatus).toHaveBeenCalledWith("已授权执行 sips（导出 2048px）并完成同步");
  });

  it("answers a replaced request as not approved, and the newer one waits", async () => {
    const answers: CliRunAnswer[] = [];
    act(() => void hook.request({ plugin: makePlugin(), actionId: "resize", assetId: "a1" }).then((a) => answers.push(a)));
    act(() => void hook.request({ plugin: makePlugin(), actionId: "resize", assetId: "a2" }).then((a) => answers.push(a)));
    await act(async () => {});
    expect(answers).toEqual([{ approved: false, exit_code: -1, stdout: "", stderr: "Replaced by a newer CLI request" }]);
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
  });

  it("never runs an undeclared action", async () => {
    const answer = await act(() => hook.request({ plugin: makePlugin(["nope"]), actionId: "nope" }));
    expect(answer).toEqual({ approved: false, exit_code: -1, stdout: "", stderr: "Undeclared CLI action" });
    expect(execute).not.toHaveBeenCalled();
    expect(root.showStatus).toHaveBeenCalledWith("插件「Resizer」未声明 CLI 动作 nope");
  });

  it("reports a failed call as run with exit code -1", async () => {
    execute.mockRejectedValueOnce(new Error("插件未启用"));
    const answer = await act(() => hook.request({ plugin: makePlugin(["resize"]), actionId: "resize" }));
    expect(answer).toEqual({ approved: true, exit_code: -1, stdout: "", stderr: "插件未启用" });
    expect(root.showStatus).toHaveBeenCalledWith("CLI 执行失败：插件未启用");
  });
});

describe("targets and reports", () => {
  it.each([
    ["named ids win", { assetIds: ["x"] }, [rows[0]!], null, ["x"], "a1"],
    ["several selected", { assetId: "a2" }, rows, null, ["a1", "a2"], "a1"],
    ["one named", { assetId: "a2" }, [rows[0]!], null, ["a2"], "a1"],
    ["only the viewer", {}, [], rows[1]!, ["a2"], "a2"],
    ["nothing", {}, [], null, [], null],
  ])("%s", (_, request, selected, viewer, ids, display) => {
    const targets = resolveTargets(request, selected, viewer);
    expect(targets.targetIds).toEqual(ids);
    expect(targets.display?.id ?? null).toBe(display);
  });

  it.each([
    ["compose on loopback", '{"ok":true,"mode":"compose","view_url":"http://127.0.0.1:5173/x"}', true],
    ["resume on localhost", 'log\n{"ok":true,"mode":"resume","view_url":"http://localhost:3000/"}\n', true],
    ["another mode", '{"ok":true,"mode":"export","view_url":"http://127.0.0.1:5173/x"}', false],
    ["an outside address", '{"ok":true,"mode":"compose","view_url":"https://example.com/x"}', false],
    ["not JSON", "{broken", false],
  ])("canvas: %s", (_, stdout, opens) => {
    expect(canvasFromOutput(stdout, "brev.open-artifact-bridge") !== null).toBe(opens);
  });

  it("shows the script's own message with its address", () => {
    const output = { exit_code: 0, stdout: 'x\n{"message":"已生成画布","view_url":"http://127.0.0.1:1/v"}', stderr: "" };
    expect(runStatusText(output, resize, TRUSTED_TEXTS)).toBe("已生成画布（http://127.0.0.1:1/v）");
    expect(runStatusText({ exit_code: 3, stdout: "", stderr: "e".repeat(200) }, resize, TRUSTED_TEXTS)).toBe(`CLI [sips] 退出码 3：${"e".repeat(120)}`);
  });
});
