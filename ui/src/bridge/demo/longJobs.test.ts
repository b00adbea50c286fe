import { describe, expect, it } from "vitest";
import { VAULT_EVENTS } from "../../events/eventNames.ts";
import { createDemoBridge } from "./index.ts";

// The demonstration keeps the core's contract of long imports and media tasks.
function bridge() {
  const events: Array<[string, Record<string, unknown>]> = [];
  const { api } = createDemoBridge({ jobStepMs: 0, emit: (name, payload) => events.push([name, payload as Record<string, unknown>]) });
  const of = (name: string) => events.filter(([event]) => event === name).map(([, payload]) => payload);
  return { api, of };
}

describe("the demonstration's long jobs", () => {
  it("reports each file of an import under its id and answers the count stored", async () => {
    const { api, of } = bridge();
    const paths = ["/in/a.png", "/in/.DS_Store", "/in/b.mp4"];
    await expect(api.importLocalFiles({ paths, importId: "imp-1" })).resolves.toBe(2);
    const events = of(VAULT_EVENTS.importProgress);
    expect(events.map((e) => [e.processed, e.current_name, e.done])).toEqual([
      [1, "a.png", false],
      [2, ".DS_Store", false],
      [3, "b.mp4", false],
      [3, "b.mp4", true],
    ]);
    expect(events.at(-1)).toEqual({
      import_id: "imp-1",
      processed: 3,
      total: 3,
      added: 2,
      skipped: 1,
      failed: 0,
      current_name: "b.mp4",
      done: true,
      cancelled: false,
    });
    // Without an id the import runs unseen, as before.
    await api.importLocalFiles({ paths: ["/in/c.png"] });
    expect(of(VAULT_EVENTS.importProgress)).toHaveLength(4);
  });

  it("stops a cancelled import between files, keeping what it stored, and answers without failing", async () => {
    const { api, of } = bridge();
    const paths = Array.from({ length: 50 }, (_, i) => `/in/${i}.png`);
    const running = api.importLocalFiles({ paths, importId: "imp-2" });
    await expect(api.cancelImport("imp-2")).resolves.toBe(true);
    const stored = await running;
    expect(stored).toBeLessThan(50);
    expect(of(VAULT_EVENTS.importProgress).at(-1)).toMatchObject({ done: true, cancelled: true, added: stored, processed: stored });
    // The import is over: its id is known no more.
    await expect(api.cancelImport("imp-2")).resolves.toBe(false);
  });

  it("fails an import that could not take a file, naming it, after the others", async () => {
    const { api, of } = bridge();
    await expect(api.importLocalFiles({ paths: ["/in/ok.png", "/in/render-损坏.png"], importId: "imp-3" })).rejects.toThrow(
      '1 new asset imported; 1 file not imported: render-损坏.png: the file could not be read',
    );
    expect(of(VAULT_EVENTS.importProgress).at(-1)).toMatchObject({ done: true, added: 1, failed: 1, cancelled: false });
  });

  it("runs a conversion as a media task that reports its percent and ends on a cancel", async () => {
    const { api, of } = bridge();
    await api.convertMediaAsset({ assetId: "ast_demo_teaser_video", targetFormat: "mp3", taskId: "tsk-a" });
    const done = of(VAULT_EVENTS.mediaTaskProgress);
    expect(done[0]).toMatchObject({ task_id: "tsk-a", status: "running", percent: 2 });
    expect(done.at(-1)).toMatchObject({ task_id: "tsk-a", status: "done", percent: 100 });

    const converting = api.convertMediaAsset({ assetId: "ast_demo_teaser_video", targetFormat: "wav", taskId: "tsk-b" });
    await expect(api.cancelMediaTask("tsk-b")).resolves.toBe(true);
    await expect(converting).rejects.toThrow("任务已由用户取消");
    expect(of(VAULT_EVENTS.mediaTaskProgress).at(-1)).toMatchObject({ task_id: "tsk-b", status: "cancelled" });
    await expect(api.cancelMediaTask("tsk-b")).resolves.toBe(false);
  });
});
