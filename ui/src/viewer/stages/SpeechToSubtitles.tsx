import { useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import type { WhisperStatus } from "../../bridge/records.ts";
import { describeError } from "../../errors/structuredError.ts";
import { busyWhile } from "../../notices/busyWork.ts";
import type { StageAsset } from "../stageModel.ts";
import type { StageHandlers } from "../stageTypes.ts";
import { useLocalise } from "../../i18n/language.ts";

/** t("AI 字幕", "AI Subtitles"): local speech transcription into a subtitle asset, with the one-time engine install. */
export function SpeechToSubtitles({ asset, handlers, kind }: { asset: StageAsset; handlers: StageHandlers; kind: "video" | "audio" }) {
  const t = useLocalise();
  const [missing, setMissing] = useState<WhisperStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const notify = (message: string) => handlers.notify?.(message);

  const start = async () => {
    setBusy(true);
    try {
      const status = await bridgeApi.getWhisperStatus();
      if (!status.installed) {
        setMissing(status);
        notify(
          status.python_found
            ? t("本机尚未安装 Whisper 独立环境，点击上方按钮可一键安装", "Whisper is not installed here: the button above installs it")
            : t("未检测到 Python 3.10–3.13，请先安装 Python 后一键配置 Whisper", "No Python 3.10–3.13 found: install Python, then set up Whisper with one click"),
        );
        return;
      }
      notify(kind === "video" ? t("正在使用本地 Whisper 识别语音并生成 SRT 字幕…", "Transcribing the speech into SRT subtitles with the local Whisper…") : t("正在使用本地 Whisper 转录音频为 SRT 字幕…", "Transcribing the audio into SRT subtitles with the local Whisper…"));
      const model = status.default_model || "small";
      const result = await bridgeApi.transcribeMediaAsset({ assetId: asset.id, model });
      const count = result.cue_count;
      const language = result.language;
      handlers.assetMutated?.(
        result.subtitle_asset,
        kind === "video" ? t(`已生成 ${count} 条字幕（${language}）并挂入创作脉络`, `Made ${count} subtitles (${language}) in the Creative Trail`) : t(`已生成 ${count} 条字幕（${language}）并挂入脉络`, `Made ${count} subtitles (${language}) in the lineage`),
      );
    } catch (failure) {
      notify(t(`字幕生成失败：${describeError(failure)}`, `Making subtitles failed: ${describeError(failure)}`));
    } finally {
      setBusy(false);
    }
  };

  const install = async () => {
    setBusy(true);
    notify(t("正在初始化独立 Whisper Python 环境（--only-binary）…", "Setting up a private Whisper Python environment (--only-binary)…"));
    try {
      await busyWhile("正在安装本地 Whisper 语音环境…", bridgeApi.installWhisperVenv());
      setMissing(null);
      notify(t("Whisper 环境已就绪，再次点击「AI 字幕」即可开始转录", "Whisper is ready: click “AI Subtitles” again to transcribe"));
    } catch (failure) {
      notify(t(`字幕生成失败：${describeError(failure)}`, `Making subtitles failed: ${describeError(failure)}`));
    } finally {
      setBusy(false);
    }
  };

  const version = missing?.python_version ?? "";
  return (
    <>
      <button type="button" disabled={busy} onClick={() => void start()}>
        {t("AI 字幕", "AI Subtitles")}
      </button>
      {missing && (
        <div className="stage-banner" role="status">
          本地离线 Whisper 字幕引擎尚未安装{version ? t(`（已检测到 Python ${version.replace(/^Python\s*/, "")}）`, ` (found Python ${version.replace(/^Python\s*/, "")})`) : ""}
          {missing.python_found ? (
            <button type="button" disabled={busy} onClick={() => void install()}>
              {kind === "video" ? t("一键安装本地 Whisper", "Install the Local Whisper") : t("安装 Whisper", "Install Whisper")}
            </button>
          ) : null}
        </div>
      )}
    </>
  );
}
