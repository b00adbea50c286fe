// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { redoLastStep, undoLastStep, type UndoHost } from "./undoRedo.ts";

function host(answer: () => Promise<unknown>) {
  const log: string[] = [];
  const value: UndoHost = {
    api: { undo: vi.fn(answer), redo: vi.fn(answer) } as unknown as UndoHost["api"],
    dismissUndo: () => log.push("dismissUndo"),
    setOverview: (overview) => log.push(`overview:${JSON.stringify(overview)}`),
    refreshAssets: async () => log.push("refreshAssets"),
    showStatus: (message) => log.push(`status:${message}`),
  };
  return { value, log };
}

describe("undo and redo", () => {
  it("adopt the overview, re-read and name the step", async () => {
    const { value, log } = host(async () => [{ total_assets: 3 }, "移入回收站"]);
    await undoLastStep(value);
    await redoLastStep(value);
    expect(log).toEqual([
      "dismissUndo",
      'overview:{"total_assets":3}',
      "refreshAssets",
      "status:已撤销：移入回收站",
      "dismissUndo",
      'overview:{"total_assets":3}',
      "refreshAssets",
      "status:已重做：移入回收站",
    ]);
  });

  it("only adopt the overview when there was nothing to undo", async () => {
    const { value, log } = host(async () => [{ total_assets: 3 }, null]);
    await undoLastStep(value);
    expect(log).toEqual(["dismissUndo", 'overview:{"total_assets":3}']);
  });

  it("report a failure", async () => {
    const { value, log } = host(() => Promise.reject("State lock poisoned"));
    await undoLastStep(value);
    expect(log).toEqual(["dismissUndo", "status:撤销失败：State lock poisoned"]);
  });
});
