// Audio and video edits in headless Chromium, against the real studio.
//
//   node tests/e2e/media-edits.mjs <brevonix> <home> <clip a> <clip b> <song>
//
// `home` is a private BREVONIX_HOME whose vault holds two matching two-second clips
// scene.final.mp4 (titled 发布会) and b.mp4, and a three-second song.m4a titled 配乐.
//
// Checks that, through the page's bridge:
// - a trim becomes the child scene.final_trim.mp4 titled "发布会 · 片段 0s-1s", and its progress
//   reaches the page as "vault://media-task-progress" events ending in "done";
// - a too-short span answers the span message;
// - the clip converts to MOV by a stream copy, and "flac" is refused;
// - the two clips join losslessly into concat_2clips.mp4, a version of the first;
// - the song replaces the clip's sound in voiced_video.mp4;
// - the waveform gives the clamped bucket count of levels, the filmstrip JPEG data URLs.
// Exits non-zero on any failure.

import { existsSync } from "node:fs";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 180_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home, clipA, clipB, song] = process.argv.slice(2);
  expect(program && home && clipA && clipB && song, "usage: media-edits.mjs <brevonix> <home> <a> <b> <song>");
  await withStudioPage(program, home, async ({ page, invoke, errorOf }) => {
    const trimmed = await invoke("cmd_trim_or_convert_media_asset", {
      request: { asset_id: clipA, action: "trim", mode: "new_version", start_ms: 0, end_ms: 1200, title: null, edit_note: null, set_as_cover: null },
      taskId: "tsk_e2e_trim",
    });
    expect(trimmed.file_name === "scene.final_trim.mp4", `trim file ${trimmed.file_name}`);
    expect(trimmed.item.title === "发布会 · 片段 0s-1s", `trim title ${trimmed.item.title}`);
    expect(trimmed.item.root_asset_id === clipA && existsSync(trimmed.file_abs_path), "the trim is not a stored child of the clip");

    const short = await errorOf("cmd_trim_or_convert_media_asset", {
      request: { asset_id: clipA, action: "gif", mode: "new_version", start_ms: 100, end_ms: 150 },
      taskId: null,
    });
    expect(short.endsWith("裁切区间无效：结束时间必须大于开始时间至少 0.05 秒"), `short span answered ${short}`);

    const mov = await invoke("cmd_convert_media_asset", { assetId: clipA, targetFormat: "MOV", taskId: null });
    expect(mov.file_name === "scene.final.mov" && mov.mime_type === "video/quicktime", `converted ${mov.file_name} ${mov.mime_type}`);
    expect(mov.item.user_prompt === "无损重封装为 MOV", `conversion note ${mov.item.user_prompt}`);
    const flac = await errorOf("cmd_convert_media_asset", { assetId: clipA, targetFormat: "flac", taskId: null });
    expect(flac.endsWith("不支持的目标格式：flac"), `flac answered ${flac}`);

    const joined = await invoke("cmd_concat_video_assets", { assetIds: [clipA, clipB], title: null, taskId: "tsk_e2e_join" });
    expect(joined.file_name === "concat_2clips.mp4" && joined.item.user_prompt === "拼接 2 段视频（无损直拼）", `joined ${JSON.stringify(joined.item)}`);
    // The join is a version of the first clip (the link to the second is checked by the native tests).
    expect(joined.item.root_asset_id === clipA, `join root ${joined.item.root_asset_id}`);

    const voiced = await invoke("cmd_replace_video_audio", { videoAssetId: clipA, audioAssetId: song, mode: null, taskId: null });
    expect(voiced.file_name === "voiced_video.mp4" && voiced.item.title === "发布会 · 换配音版", `voiced ${JSON.stringify(voiced.item)}`);
    expect(voiced.item.user_prompt === "替换音频：配乐", `voiced note ${voiced.item.user_prompt}`);

    const peaks = await invoke("cmd_extract_audio_peaks", { assetId: song, buckets: 1000 });
    expect(peaks.length === 240 && peaks.every((p) => p > 0 && p <= 1), `peaks ${peaks.length}`);
    const frames = await invoke("cmd_extract_video_strip_frames", { assetId: clipA, count: 3 });
    expect(frames.length === 3 && frames.every((f) => f.startsWith("data:image/jpeg;base64,")), `frames ${frames.length}`);

    // Events come over the server's event stream and may trail the last command's answer.
    await page.waitForFunction(
      (id) => window.__seenEvents.some((e) => e.name === "vault://assets-updated" && JSON.stringify(e.payload).includes(id)),
      voiced.item.id,
      { timeout: 15_000 },
    );
    const events = await page.evaluate(() => window.__seenEvents);
    const trimEvents = events.filter((e) => e.name === "vault://media-task-progress" && e.payload.task_id === "tsk_e2e_trim");
    expect(trimEvents.length >= 2 && trimEvents[0].payload.status === "running", `trim events ${JSON.stringify(trimEvents)}`);
    const done = trimEvents.at(-1).payload;
    expect(done.status === "done" && done.asset_id === trimmed.item.id && done.stage_label === "处理完成并已入库", `trim end ${JSON.stringify(done)}`);
    const updated = events.filter((e) => e.name === "vault://assets-updated").map((e) => e.payload);
    const expected = [trimmed.item.id, mov.item.id, joined.item.id, voiced.item.id];
    expect(JSON.stringify(updated) === JSON.stringify(expected), `assets-updated ${JSON.stringify(updated)}`);
  }, { stepTimeoutMs: 60_000, recordEvents: true });
  console.log("media edits e2e: trim, conversion, join, new sound track, peaks and filmstrip through the bridge");
}

runWithDeadline("media-edits", OVERALL_TIMEOUT_MS, run);
