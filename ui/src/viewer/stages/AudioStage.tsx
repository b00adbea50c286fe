import { useEffect, useRef, useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import { describeError } from "../../errors/structuredError.ts";
import { encodeWav, placeholderWaveform, waveformBars } from "../mediaLogic.ts";
import { CommonButtons, SaveBar } from "../StageParts.tsx";
import { baseName, sizeLabel, timeLabel } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { SpeechToSubtitles } from "./SpeechToSubtitles.tsx";
import { useLocalise } from "../../i18n/language.ts";

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export default function AudioStage({ asset, handlers }: StageProps) {
  const t = useLocalise();
  const item = asset.item;
  const audio = useRef<HTMLAudioElement>(null);
  const decoded = useRef<AudioBuffer | null>(null);
  const [bars, setBars] = useState<number[]>(() => placeholderWaveform(asset.id));
  const [measured, setMeasured] = useState(false);
  const [duration, setDuration] = useState((item.duration_ms ?? 0) / 1000);
  const [now, setNow] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [sel, setSel] = useState<{ start: number | null; end: number | null }>({ start: null, end: null });
  const [saving, setSaving] = useState(false);
  const notify = (message: string) => handlers.notify?.(message);
  const url = item.original_url;

  useEffect(() => {
    let live = true;
    setBars(placeholderWaveform(asset.id));
    setMeasured(false);
    if (!url || typeof AudioContext === "undefined") return;
    fetch(url)
      .then((response) => response.arrayBuffer())
      .then(async (data) => {
        if (data.byteLength < 64) return;
        const context = new AudioContext();
        try {
          const buffer = await context.decodeAudioData(data);
          if (!live) return;
          decoded.current = buffer;
          setBars(waveformBars(buffer.getChannelData(0)));
          setMeasured(true);
        } finally {
          void context.close();
        }
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [asset.id, url]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target?.closest?.("input, textarea, select") || event.isComposing) return;
      const a = audio.current;
      if (!a) return;
      if (event.key === " ") {
        event.preventDefault();
        if (a.paused) void a.play().catch(() => {});
        else a.pause();
      } else if (event.key === "ArrowLeft") a.currentTime = Math.max(0, a.currentTime - 2);
      else if (event.key === "ArrowRight") a.currentTime += 2;
      else return;
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const valid = sel.start !== null && sel.end !== null && sel.end > sel.start + 0.1;
  const save = async (mode: "overwrite" | "new_version") => {
    if (!valid) return;
    const start = sel.start!;
    const end = sel.end!;
    const range = `${timeLabel(start)}-${timeLabel(end)}`;
    setSaving(true);
    notify(t("正在裁切音频选区…", "Trimming the audio selection…"));
    try {
      const detail = await bridgeApi.trimOrConvertMediaAsset({
        assetId: asset.id,
        action: "trim",
        mode,
        startMs: start * 1000,
        endMs: end * 1000,
        editNote: t(`音频裁切 (${range})`, `Audio trim (${range})`),
      });
      handlers.assetMutated?.(detail, mode === "overwrite" ? t("已原子覆盖裁切声轨（Ctrl+Z 可撤回）", "Trimmed track overwritten (Ctrl+Z to undo)") : t(`已另存裁切声轨为 V${asset.nextVersionNum}`, `Saved the trimmed track as V${asset.nextVersionNum}`));
    } catch (failure) {
      const buffer = decoded.current;
      if (!buffer || !handlers.saveAssetEdit) {
        notify(t(`裁切失败：${describeError(failure)}`, `Trimming failed: ${describeError(failure)}`));
        return;
      }
      try {
        const channels = Array.from({ length: Math.min(2, buffer.numberOfChannels) }, (_, i) => buffer.getChannelData(i));
        const wav = encodeWav(channels, buffer.sampleRate, start, end);
        await handlers.saveAssetEdit({
          mode,
          bytesBase64: toBase64(wav),
          fileName: `${baseName(asset, "audio")}-trim.wav`,
          mimeType: "audio/wav",
          mediaType: "audio",
          editNote: t(`WebAudio PCM 裁切 (${range})`, `WebAudio PCM trim (${range})`),
        });
        notify(mode === "overwrite" ? t("已用内置 PCM 编码覆盖裁切（Ctrl+Z 可撤回）", "Trim overwritten with the built-in PCM encoder (Ctrl+Z to undo)") : t("已用内置 PCM 编码存为新版本 WAV", "Saved as a new WAV version with the built-in PCM encoder"));
      } catch (second) {
        notify(t(`裁切失败：${describeError(second)}`, `Trimming failed: ${describeError(second)}`));
      }
    } finally {
      setSaving(false);
    }
  };

  const share = async () => {
    notify(t("正在打包音频上下文到剪贴板…", "Packing the audio and its context onto the clipboard…"));
    try {
      await bridgeApi.shareAssetToAi({ assetId: asset.id, writeClipboard: true });
      notify(t("已打包音频文件与上下文到剪贴板，可直接 Ctrl+V 发给 AI", "Packed the audio file and its context onto the clipboard: paste it to the AI with Ctrl+V"));
    } catch (failure) {
      notify(t(`打包失败：${describeError(failure)}`, `Packing failed: ${describeError(failure)}`).slice(0, 77));
    }
  };

  const prompt = item.user_prompt ?? "";
  const tags = Array.isArray(item.tags) ? (item.tags as string[]) : [];
  return (
    <div className="stage stage--audio">
      <header className="stage-header">
        <span className="stage-badge">AUDIO</span>
        <span className="stage-hint">
          {timeLabel(now)} / {timeLabel(duration)}
          {measured ? t(" · PCM 实测波形", " · Measured PCM Waveform") : ""}
        </span>
        <span className="stage-spacer" />
        <CommonButtons handlers={handlers} />
      </header>
      <audio
        ref={audio}
        src={url}
        onLoadedMetadata={(e) => Number.isFinite(e.currentTarget.duration) && setDuration(e.currentTarget.duration)}
        onTimeUpdate={(e) => setNow(e.currentTarget.currentTime)}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
      />
      <div
        className="stage-wave"
        data-testid="waveform"
        onClick={(event) => {
          const rect = event.currentTarget.getBoundingClientRect();
          if (audio.current && rect.width > 0) audio.current.currentTime = ((event.clientX - rect.left) / rect.width) * duration;
        }}
      >
        {bars.map((h, i) => (
          <span key={i} style={{ height: `${h}%` }} className={duration > 0 && i / bars.length <= now / duration ? "played" : ""} />
        ))}
      </div>
      <div className="stage-toolbar">
        <button type="button" onClick={() => (audio.current?.paused ? void audio.current.play().catch(() => {}) : audio.current?.pause())}>
          {playing ? t("暂停", "Pause") : t("播放声轨", "Play Track")}
        </button>
        <button type="button" onClick={() => audio.current && (audio.current.currentTime -= 2)}>-2s</button>
        <button type="button" onClick={() => audio.current && (audio.current.currentTime += 2)}>+2s</button>
        {[0.75, 1, 1.25, 1.5, 2].map((r) => (
          <button key={r} type="button" onClick={() => audio.current && (audio.current.playbackRate = r)}>{r}×</button>
        ))}
        <button type="button" onClick={() => void share()}>{t("发给 AI", "Send to AI")}</button>
        <SpeechToSubtitles asset={asset} handlers={handlers} kind="audio" />
        <span className="stage-spacer" />
        <button type="button" onClick={() => setSel({ start: now, end: sel.end !== null && sel.end > now + 0.1 ? sel.end : null })}>{t("设起点", "Set Start")}</button>
        <button type="button" onClick={() => now > (sel.start ?? 0) + 0.1 && setSel({ start: sel.start ?? 0, end: now })}>{t("设终点", "Set End")}</button>
        <button type="button" onClick={() => setSel({ start: null, end: null })}>{t("清除", "Clear")}</button>
        {valid && <span className="stage-chip">{timeLabel(sel.start!)} → {timeLabel(sel.end!)}</span>}
        <SaveBar dirty={valid} saving={saving} compact nextVersion={asset.nextVersionNum} onSave={(mode) => void save(mode)} />
      </div>
      <aside className="stage-card">
        <strong>{t("声轨创作档案卡", "Track Card")}</strong>
        <div>{asset.fileName.split(".").pop()?.toUpperCase()} · {timeLabel(duration)} · {sizeLabel(item.file_size)} · {asset.previewMeta.audio_codec ?? ""}</div>
        <div>{t("生成提示词 / 声学脚本", "Prompt / Sound Script")}</div>
        <p>{prompt || t("该声轨暂未记录生成提示词，可在右侧检视栏补充创作备注。", "No prompt is recorded for this track: add notes in the inspector on the right.")}</p>
        {prompt && <button type="button" onClick={() => handlers.copyText?.(prompt, t("提示词", "Prompt"))}>{t("复制提示词", "Copy Prompt")}</button>}
        <div>{tags.length ? tags.join(" · ") : t("暂无风格标签", "No style tags")}</div>
        {asset.notes && <p>{t("制作备注：", "Notes: ")}{asset.notes}</p>}
      </aside>
    </div>
  );
}
