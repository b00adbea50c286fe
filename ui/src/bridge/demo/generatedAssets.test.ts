import { describe, expect, it } from "vitest";
import { createDemoBridge } from "./index.ts";

describe("generated demonstration assets", () => {
  it("adds assets with ids, chains and hashes of their own, older than the samples", async () => {
    const { api } = createDemoBridge({ extraAssets: 500, now: 1_750_000_000_000 });
    const overview = await api.getOverview();
    expect(overview.total_assets).toBe(525);
    const all = await api.listAssets({ limit: 1000, offset: 0 });
    const generated = all.filter((item) => String(item.id).startsWith("ast_gen_"));
    expect(generated).toHaveLength(500);
    expect(new Set(all.map((item) => item.id)).size).toBe(all.length);
    expect(generated.every((item) => item.root_asset_id === item.id && item.version_count === 1)).toBe(true);
    const oldestSample = Math.min(
      ...all.filter((item) => !String(item.id).startsWith("ast_gen_")).map((item) => item.source_created_at as number),
    );
    expect(Math.max(...generated.map((item) => item.source_created_at as number))).toBeLessThan(oldestSample);
    const details = await Promise.all([api.getAssetDetail("ast_gen_000000"), api.getAssetDetail("ast_gen_000025")]);
    expect(details[0]!.sha256).not.toBe(details[1]!.sha256);
  });

  it("finds a quoted phrase as one token", async () => {
    const { api } = createDemoBridge();
    const phrase = await api.listAssets({ search: '"主视觉 · 初稿"' });
    expect(phrase.map((item) => item.title)).toContain("青柠气泡水主视觉 · 初稿");
    expect(await api.listAssets({ search: '"初稿 · 主视觉"' })).toHaveLength(0);
  });
});
