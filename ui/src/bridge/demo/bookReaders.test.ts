import { describe, expect, it } from "vitest";
import { createDemoBridge } from "./index.ts";

describe("demonstration readers of books, archives and databases", () => {
  it("refuses archive paths that leave the archive, as the core does", async () => {
    const { api } = createDemoBridge();
    for (const path of ["/etc/passwd", "a/../b", "..\\x", ""]) {
      await expect(api.previewArchiveEntry("ast_any", path)).rejects.toThrow("非法的压缩包内部路径（已拦截路径穿越）");
    }
    await expect(api.previewArchiveEntry("ast_any", "src/app.ts")).resolves.toMatchObject({ path: "src/app.ts" });
  });

  it("numbers chapters from 1 and answers the console within its rules", async () => {
    const { api } = createDemoBridge();
    const book = (await api.readEpubBook("ast_any")) as { chapters: unknown[] };
    expect(book.chapters[0]).toMatchObject({ index: 1, id: "ch_1" });
    await expect(api.querySqliteDatabase({ assetId: "a", sql: "delete from items" })).rejects.toThrow("（已拦截：DELETE）");
    const one = (await api.querySqliteDatabase({ assetId: "a", table: "items", limit: 0 })) as { rows: unknown[] };
    expect(one).toMatchObject({ truncated: true, total_rows: 2 });
    expect(one.rows).toHaveLength(1);
  });
});
