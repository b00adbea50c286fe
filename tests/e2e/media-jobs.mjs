// Media jobs in headless Chromium, against the real studio.
//
//   node tests/e2e/media-jobs.mjs <brevonix> <home> <clip asset id> <subtitle asset id>
//
// `home` is a private BREVONIX_HOME whose vault holds a one-second clip talk.final.mp4 titled
// 发布会 and a two-cue subtitle talk.srt; its "whisper-venv" holds the stand-in speech package
// (the model "slow" takes 30 seconds) and no pip.
//
// Checks that, through the page's bridge:
// - the status reports the environment installed and Debian's ffmpeg with its subtitles filter;
// - the install runs up to pip and answers pip's failure;
// - the clip is transcribed into talk.final.en.srt with two cues, and progress events reach
//   the page's task list;
// - the subtitle is burnt into talk.final_subbed.mp4, a child of the clip;
// - the subtitle is translated through a chat-completions server run here into a child
//   talk.german.srt holding the translated lines;
// - a running transcription, shown in the task list, is cancelled with the list's cancel
//   button and answers "语音转写已由用户取消"; a second cancel of the same id answers false.
// Exits non-zero on any failure.

import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 180_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// Answers every numbered line as "[N] DE-N", last line first.
function startChatServer() {
  const requests = [];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const parsed = JSON.parse(body);
      requests.push(parsed);
      const lines = parsed.messages[1].content.split("\n");
      const reply = lines.map((_, i) => `[${i + 1}] DE-${i + 1}`).reverse().join("\n");
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: reply } }] }));
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ server, requests })));
}

async function run() {
  const [program, home, clipId, subtitleId] = process.argv.slice(2);
  expect(program && home && clipId && subtitleId, "usage: media-jobs.mjs <brevonix> <home> <clip> <subtitle>");
  const chat = await startChatServer();
  try {
    await withStudioPage(program, home, async ({ page, invoke, errorOf }) => {
      const status = await invoke("cmd_get_whisper_status", {});
      expect(status.installed === true && status.ffmpeg_has_subtitles_filter === true, `status ${JSON.stringify(status)}`);
      expect(status.venv_dir.endsWith("/whisper-venv") && status.default_model === "small", `status ${JSON.stringify(status)}`);

      const install = await errorOf("cmd_install_whisper_venv", { taskId: null });
      expect(install.includes("安装 faster-whisper 失败："), `the install answered ${install}`);

      const transcript = await invoke("cmd_transcribe_media_asset", { assetId: clipId, model: null, language: null, taskId: "tsk_e2e_talk" });
      expect(transcript.cue_count === 2 && transcript.language === "en", `transcript ${JSON.stringify(transcript)}`);
      expect(transcript.subtitle_asset.file_name === "talk.final.en.srt", `file ${transcript.subtitle_asset.file_name}`);
      expect(transcript.parent_transcript_updated === true, "the clip's transcript was not written");
      expect(existsSync(transcript.subtitle_asset.file_abs_path), "the subtitle file is missing");

      const burned = await invoke("cmd_burn_subtitles_into_video", { videoAssetId: clipId, subtitleAssetId: subtitleId, taskId: null });
      expect(burned.file_name === "talk.final_subbed.mp4" && burned.item.root_asset_id === clipId, `burned ${JSON.stringify(burned.item)}`);
      expect(existsSync(burned.file_abs_path), "the burned video is missing");

      const url = `http://127.0.0.1:${chat.server.address().port}/v1/chat/completions`;
      const translated = await invoke("cmd_translate_subtitle_asset", {
        request: { asset_id: subtitleId, target_language: "German", endpoint_url: url, api_key: null, model: "local", mode: "replace" },
      });
      expect(translated.file_name === "talk.german.srt", `translated ${translated.file_name}`);
      const text = readFileSync(translated.file_abs_path, "utf8");
      expect(text.includes("\nDE-1\n") && text.includes("\nDE-2\n") && !text.includes("hello"), `translated text ${text}`);
      expect(chat.requests.length === 1 && chat.requests[0].temperature === 0.2, `requests ${JSON.stringify(chat.requests)}`);

      // A transcription that takes long, cancelled while its worker runs.
      const slow = errorOf("cmd_transcribe_media_asset", { assetId: clipId, model: "slow", language: "en", taskId: "tsk_e2e_slow" });
      // The task list's own cancel button, once the worker is recognising.
      const card = page.locator(".notice-card", { hasText: "正在逐段识别语音生成时间轴" });
      await card.getByRole("button", { name: "取消" }).click();
      const answer = await slow;
      expect(answer.endsWith("语音转写已由用户取消"), `the cancelled transcription answered ${answer}`);
      expect((await invoke("cmd_cancel_media_task", { taskId: "tsk_e2e_slow" })) === false, "a finished task was cancelled again");
    }, { stepTimeoutMs: 60_000 });
  } finally {
    chat.server.close();
  }
  console.log("media jobs e2e: status, install, transcription, burn-in, translation and a cancel through the bridge");
}

runWithDeadline("media-jobs", OVERALL_TIMEOUT_MS, run);
