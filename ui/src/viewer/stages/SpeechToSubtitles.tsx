import { useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import type { JsonObject } from "../../bridge/records.ts";
import { describeError } from "../../errors/structuredError.ts";
import { busyWhile } from "../../notices/busyWork.ts";
import type { StageAsset } from "../stageModel.ts";
import type { StageHandlers } from "../stageTypes.ts";

/** "AI 字幕": local speech transcription into a subtitle asset, with the one-time engine install. */
export function SpeechToSubtitles({ asset, handlers, kind }: { asset: StageAsset; handlers: StageHandlers; kind: "video" | "audio" }) {
  const [missing, setMissing] = useState<JsonObject | null>(null);
  const [busy, setBusy] = useState(false);
  const notify = (message: string) => handlers.notify?.(message);

  const start = async () => {
    setBusy(true);
    try {
      const status = (await bridgeApi.getWhisperStatus()) as JsonObject;
      if (status?.installed !== true) {
        setMissing(status ?? {});
        notify(
          status?.python_found
            ? "本机尚未安装 Whisper 独立环境，点击上方按钮可一键安装"
            : "未检测到 Python 3.10–3.13，请先安装 Python 后一键配置 Whisper",
        );
        return;
      }
      notify(kind === "video" ? "正在使用本地 Whisper 识别语音并生成 SRT 字幕…" : "正在使用本地 Whisper 转录音频为 SRT 字幕…");
      const model = typeof status.default_model === "string" && status.default_model ? status.default_model : "small";
      const result = await bridgeApi.transcribeMediaAsset({ assetId: asset.id, model });
      const count = result.cue_count;
      const language = result.language;
      handlers.assetMutated?.(
        result.subtitle_asset,
        kind === "video" ? `已生成 ${count} 条字幕（${language}）并挂入创作脉络` : `已生成 ${count} 条字幕（${language}）并挂入脉络`,
      );
    } catch (failure) {
      notify(`字幕生成失败：${describeError(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const install = async () => {
    setBusy(true);
    notify("正在初始化独立 Whisper Python 环境（--only-binary）…");
    try {
      await busyWhile("正在安装本地 Whisper 语音环境…", bridgeApi.installWhisperVenv());
      setMissing(null);
      notify("Whisper 环境已就绪，再次点击「AI 字幕」即可开始转录");
    } catch (failure) {
      notify(`字幕生成失败：${describeError(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const version = typeof missing?.python_version === "string" ? missing.python_version : "";
  return (
    <>
      <button type="button" disabled={busy} onClick={() => void start()}>
        AI 字幕
      </button>
      {missing && (
        <div className="stage-banner" role="status">
          本地离线 Whisper 字幕引擎尚未安装{version ? `（已检测到 Python ${version.replace(/^Python\s*/, "")}）` : ""}
          {missing.python_found ? (
            <button type="button" disabled={busy} onClick={() => void install()}>
              {kind === "video" ? "一键安装本地 Whisper" : "安装 Whisper"}
            </button>
          ) : null}
        </div>
      )}
    </>
  );
}
