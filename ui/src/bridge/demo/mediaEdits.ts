import type { DemoContext } from "./context.ts";
import { versionOf } from "./derivedVersions.ts";
import { newId, nonBlank } from "./helpers.ts";
import { runDemoMediaTask } from "./longJobs.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";
import type { AssetListItem, DemoAsset } from "./types.ts";
import { assetDetail, findAsset, refreshVersionCounts } from "./vaultModel.ts";

/** The conversion targets with the type of their result. */
const TARGETS: Record<string, { mime: string; media: string }> = {
  mp4: { mime: "video/mp4", media: "video" },
  mov: { mime: "video/quicktime", media: "video" },
  webm: { mime: "video/webm", media: "video" },
  mp3: { mime: "audio/mpeg", media: "audio" },
  wav: { mime: "audio/wav", media: "audio" },
  m4a: { mime: "audio/mp4", media: "audio" },
};

/** Containers that take the source's video stream unchanged (the codec is assumed to fit). */
const REMUX: Record<string, string[]> = { mp4: ["mov", "mkv", "m4v"], mov: ["mp4", "m4v"], webm: ["mkv"] };

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

function stemOf(fileName: string | null, fallback: string): string {
  const dot = fileName ? fileName.lastIndexOf(".") : -1;
  return fileName && dot >= 0 ? fileName.slice(0, dot) : fallback;
}

function extensionOf(fileName: string | null): string {
  const dot = fileName ? fileName.lastIndexOf(".") : -1;
  return fileName && dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : "";
}

/** A filmstrip still: a small picture tinted by its position, like the frames of a clip. */
function stripFrame(index: number, count: number): string {
  const hue = Math.round((index / count) * 300);
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="180" height="102"><rect width="180" height="102" fill="hsl(${hue},55%,42%)"/><circle cx="${30 + (120 * index) / Math.max(1, count - 1)}" cy="51" r="18" fill="hsl(${hue},70%,72%)"/></svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

/** The media editors' jobs: each result is a new version, as the studio stores it. */
export function mediaEditMethods(ctx: DemoContext) {
  const vault = () => ctx.vault;
  const require = (assetId: unknown, message: string) => {
    const asset = findAsset(vault(), assetId);
    if (!asset) throw new Error(message);
    return asset;
  };
  const store = (source: DemoAsset, fields: Partial<AssetListItem>, notes: string, parents: DemoAsset[] = []) => {
    refreshVersionCounts(vault());
    const version = versionOf(source, newId("ast_media"), { origin_type: "local_edit", ...fields });
    version.notes = notes;
    vault().assets.unshift(version);
    const edge = version.item.media_type === source.item.media_type && parents.length === 0 ? "local_edit" : "cross_modal_derive";
    for (const parent of [source, ...parents]) {
      const exists = vault().edges.some((e) => e.parent_asset_id === parent.item.id && e.child_asset_id === version.item.id);
      if (!exists) vault().edges.push({ parent_asset_id: parent.item.id, child_asset_id: version.item.id, edge_type: edge });
    }
    return assetDetail(vault(), version.item.id);
  };

  return {
    convertMediaAsset: async ({ assetId, targetFormat, taskId }) => {
      const source = require(assetId, `Asset not found: ${String(assetId)}`);
      const target = targetFormat.trim().toLowerCase();
      const kind = TARGETS[target];
      if (!kind) throw new Error(`不支持的目标格式：${target}`);
      const stem = stemOf(source.item.file_name, "media");
      const label = target.toUpperCase();
      const remux = (REMUX[target] ?? []).includes(extensionOf(source.item.file_name));
      await runDemoMediaTask(ctx, { kind: "convert", stageLabel: `转码为 ${label}`, assetId, taskId, steps: 40 });
      return store(
        source,
        {
          file_name: `${stem}.${target}`,
          mime_type: kind.mime,
          media_type: kind.media,
          title: `${source.item.title || stem} · ${label}`,
        },
        remux ? `无损重封装为 ${label}` : `转码为 ${label}`,
      );
    },

    concatVideoAssets: async ({ assetIds, title }) => {
      if (assetIds.length < 2) throw new Error("至少需要选择 2 段视频才能拼接成片");
      const clips = assetIds.map((id) => require(id, `视频资产不存在：${id}`));
      const [first, ...rest] = clips;
      if (!first) throw new Error("至少需要选择 2 段视频才能拼接成片");
      const duration = clips.reduce((sum, clip) => sum + (clip.item.duration_ms ?? 5000), 0);
      return store(
        first,
        {
          file_name: `concat_${clips.length}clips.mp4`,
          mime_type: "video/mp4",
          media_type: "video",
          duration_ms: duration,
          title: nonBlank(title)?.trim() ?? `分镜拼接成片（${clips.length} 段）`,
        },
        `拼接 ${clips.length} 段视频（无损直拼）`,
        rest,
      );
    },

    replaceVideoAudio: async ({ videoAssetId, audioAssetId, mode }) => {
      const video = require(videoAssetId, `Asset not found: ${videoAssetId}`);
      const audio = require(audioAssetId, `Asset not found: ${audioAssetId}`);
      const mix = typeof mode === "string" && mode.toLowerCase() === "mix";
      return store(
        video,
        {
          file_name: "voiced_video.mp4",
          mime_type: "video/mp4",
          media_type: "video",
          title: `${video.item.title || video.item.id} · 换配音版`,
        },
        `${mix ? "混入" : "替换"}音频：${audio.item.title || audio.item.id}`,
        [audio],
      );
    },

    extractAudioPeaks: async (assetId, buckets = 80) => {
      require(assetId, `资产不存在：${assetId}`);
      const n = clamp(buckets ?? 80, 8, 240);
      return Array.from({ length: n }, (_, i) => Math.round((0.25 + 0.6 * Math.abs(Math.sin(0.35 * i))) * 100) / 100);
    },

    extractVideoStripFrames: async (assetId, count = 8) => {
      require(assetId, `资产不存在：${assetId}`);
      const n = clamp(count ?? 8, 2, 16);
      return Array.from({ length: n }, (_, i) => stripFrame(i, n));
    },
  } satisfies DemoMethodGroup;
}
