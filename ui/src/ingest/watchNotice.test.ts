import { describe, expect, it } from "vitest";
import { queueWatchNotice } from "./useIngestViews.ts";

const notice = (folder: string, files: string[], extra: Record<string, unknown> = {}) => ({
  folder_id: folder,
  folder_path: `/drop/${folder}`,
  files: files.map((name) => ({ path: `/drop/${folder}/${name}`, name })),
  ...extra,
});

describe("queueWatchNotice", () => {
  it("keeps every folder's announcement and adds a folder's later files to its own notice", () => {
    let queue = queueWatchNotice([], notice("a", ["1.png"]));
    queue = queueWatchNotice(queue, notice("b", ["2.png"]));
    queue = queueWatchNotice(queue, notice("a", ["1.png", "3.png"], { predicted_project_id: "prj_new" }));
    expect(queue.map((n) => n.folder_id)).toEqual(["a", "b"]);
    // The later announcement's facts win; its files join the earlier ones once each.
    expect(queue[0]).toMatchObject({ predicted_project_id: "prj_new" });
    expect((queue[0]?.files as { name: string }[]).map((f) => f.name)).toEqual(["1.png", "3.png"]);
    expect((queue[1]?.files as { name: string }[]).map((f) => f.name)).toEqual(["2.png"]);
  });
});
