import { describe, expect, it } from "vitest";
import { createDemoBridge } from "./index.ts";

type Detail = { item: Record<string, unknown>; notes: string | null };
const VIDEO = "ast_demo_teaser_video";

describe("demonstration media edits", () => {
  it("stores conversions, joins and new sound tracks as linked versions", async () => {
    const { api, context } = createDemoBridge({ jobStepMs: 0 });
    const mp3 = (await api.convertMediaAsset({ assetId: VIDEO, targetFormat: " MP3 " })) as Detail;
    expect(mp3.item).toMatchObject({ file_name: "teaser.mp3", media_type: "audio", title: "新品预告片 · MP3" });
    expect(mp3.notes).toBe("转码为 MP3");
    await expect(api.convertMediaAsset({ assetId: VIDEO, targetFormat: "flac" })).rejects.toThrow("不支持的目标格式：flac");

    await expect(api.concatVideoAssets({ assetIds: [VIDEO] })).rejects.toThrow("至少需要选择 2 段视频才能拼接成片");
    const joined = (await api.concatVideoAssets({ assetIds: [VIDEO, VIDEO], title: " " })) as Detail;
    expect(joined.item).toMatchObject({ file_name: "concat_2clips.mp4", title: "分镜拼接成片（2 段）" });

    const voiced = (await api.replaceVideoAudio({ videoAssetId: VIDEO, audioAssetId: String(mp3.item.id), mode: "Mix" })) as Detail;
    expect(voiced.item).toMatchObject({ file_name: "voiced_video.mp4", title: "新品预告片 · 换配音版" });
    expect(voiced.notes).toBe("混入音频：新品预告片 · MP3");
    const parents = context.vault.edges.filter((e) => e.child_asset_id === voiced.item.id).map((e) => e.parent_asset_id);
    expect(parents).toEqual([VIDEO, mp3.item.id]);
  });

  it("clamps peak buckets and filmstrip frames as the studio does", async () => {
    const { api } = createDemoBridge();
    expect(await api.extractAudioPeaks(VIDEO)).toHaveLength(80);
    expect(await api.extractAudioPeaks(VIDEO, 0)).toHaveLength(8);
    expect(await api.extractAudioPeaks(VIDEO, 1000)).toHaveLength(240);
    const frames = await api.extractVideoStripFrames(VIDEO, 40);
    expect(frames).toHaveLength(16);
    expect(frames[0]).toMatch(/^data:image\/svg\+xml/);
    expect(await api.extractVideoStripFrames(VIDEO, 1)).toHaveLength(2);
  });
});
