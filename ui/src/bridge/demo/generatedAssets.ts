import { clone } from "./helpers.ts";
import { vaultFilePath } from "./sampleVault.ts";
import type { DemoAsset } from "./types.ts";

const HOUR = 3_600_000;

/**
 * `count` more assets made from the sample ones: new ids, each its own lineage
 * chain, one every 37 minutes back from the oldest sample. They reuse the
 * sample media, so a large library can be browsed without any file of its own.
 */
export function generatedAssets(samples: readonly DemoAsset[], count: number, loadedAt: number): DemoAsset[] {
  const sources = samples.filter((asset) => !asset.item.is_archived);
  if (sources.length === 0 || count <= 0) return [];
  const oldest = Math.min(...sources.map((asset) => asset.item.source_created_at));
  return Array.from({ length: count }, (_, n) => {
    const source = sources[n % sources.length]!;
    const id = `ast_gen_${String(n).padStart(6, "0")}`;
    // Copied field by field: a deep copy of 20,000 records would dominate the page's start.
    const item = {
      ...source.item,
      tags: [...source.item.tags],
      project_ids: [...source.item.project_ids],
      publish_records: source.item.publish_records.map((record) => ({ ...record })),
      // Shared: edits replace an asset's preview facts, they never change them in place.
      preview_meta: source.item.preview_meta,
      id,
      root_asset_id: id,
      title: `${source.item.title ?? source.item.file_name ?? "作品"} #${n + 1}`,
      batch_id: null,
      batch_size: 0,
      is_cover: true,
      source_created_at: Math.min(oldest, loadedAt) - (n + 1) * 0.62 * HOUR,
      version_count: 1,
    };
    return {
      ...source,
      item,
      palette: [...source.palette],
      ...(source.annotations ? { annotations: clone(source.annotations) } : {}),
      ...(source.stage_overlay ? { stage_overlay: clone(source.stage_overlay) } : {}),
      // Unique per asset and cheap to make for tens of thousands of them.
      sha256: `${source.sha256.slice(0, 56)}${n.toString(16).padStart(8, "0")}`,
      file_abs_path: vaultFilePath(id, item.file_name),
    };
  });
}
