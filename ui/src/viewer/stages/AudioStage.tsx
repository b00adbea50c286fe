import { useEffect, useRef, useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import { describeError } from "../../errors/structuredError.ts";
import { encodeWav, placeholderWaveform, waveformBars } from "../mediaLogic.ts";
import { CommonButtons, SaveBar } from "../StageParts.tsx";
import { baseName, sizeLabel, timeLabel } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { SpeechToSubtitles } from "./SpeechToSubtitles.tsx";

const str = (value: unknown) => (typeof value === "string" ? value : "");
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export default function AudioStage({ asset, handlers }: StageProps) {
  const item = asset.item;
  const audio = useRef<HTMLAudioElement>(null);
  const decoded = useRef<AudioBuffer | null>(null);
  const [bars, setBars] = useState<number[]>(() => placeholderWaveform(asset.id));
  const [measured, setMeasured] = useState(false);
  const [duration, setDuration] = useState(num(item.duration_ms) / 1000);
  const [now, setNow] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [sel, setSel] = useState<{ start: number | null; end: number | null }>({ start: null, end: null });
  const [saving, setSaving] = useState(false);
  const notify = (message: string) => handlers.notify?.(message);
  const url = str(item.original_url);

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
    notify("正在裁切音频选区…");
    try {
      const detail = await bridgeApi.trimOrConvertMediaAsset({
        assetId: asset.id,
        action: "trim",
        mode,
        startMs: start * 1000,
        endMs: end * 1000,
        editNote: `音频裁切 (${range})`,
      });
      handlers.assetMutated?.(detail, mode === "overwrite" ? "已原子覆盖裁切声轨（Ctrl+Z 可撤回）" : `已另存裁切声轨为 V${asset.nextVersionNum}`);
    } catch (failure) {
      const buffer = decoded.current;
      if (!buffer || !handlers.saveAssetEdit) {
        notify(`裁切失败：${describeError(failure)}`);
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
          editNote: `WebAudio PCM 裁切 (${range})`,
        });
        notify(mode === "overwrite" ? "已用内置 PCM 编码覆盖裁切（Ctrl+Z 可撤回）" : "已用内置 PCM 编码存为新版本 WAV");
      } catch (second) {
        notify(`裁切失败：${describeError(second)}`);
      }
    } finally {
      setSaving(false);
    }
  };

  const share = async () => {
    notify("正在打包音频上下文到剪贴板…");
    try {
      await bridgeApi.shareAssetToAi({ assetId: asset.id, writeClipboard: true });
      notify("已打包音频文件与上下文到剪贴板，可直接 Ctrl+V 发给 AI");
    } catch (failure) {
      notify(`打包失败：${describeError(failure)}`.slice(0, 77));
    }
  };

  const prompt = str(item.user_prompt);
  const tags = Array.isArray(item.tags) ? (item.tags as string[]) : [];
  return (
    <div className="stage stage--audio">
      <header className="stage-header">
        <span className="stage-badge">AUDIO</span>
        <span className="stage-hint">
          {timeLabel(now)} / {timeLabel(duration)}
          {measured ? " · PCM 实测波形" : ""}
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
          {playing ? "暂停" : "播放声轨"}
        </button>
        <button type="button" onClick={() => audio.current && (audio.current.currentTime -= 2)}>-2s</button>
        <button type="button" onClick={() => audio.current && (audio.current.currentTime += 2)}>+2s</button>
        {[0.75, 1, 1.25, 1.5, 2].map((r) => (
          <button key={r} type="button" onClick={() => audio.current && (audio.current.playbackRate = r)}>{r}×</button>
        ))}
        <button type="button" onClick={() => void share()}>发给 AI</button>
        <SpeechToSubtitles asset={asset} handlers={handlers} kind="audio" />
        <span className="stage-spacer" />
        <button type="button" onClick={() => setSel({ start: now, end: sel.end !== null && sel.end > now + 0.1 ? sel.end : null })}>设起点</button>
        <button type="button" onClick={() => now > (sel.start ?? 0) + 0.1 && setSel({ start: sel.start ?? 0, end: now })}>设终点</button>
        <button type="button" onClick={() => setSel({ start: null, end: null })}>清除</button>
        {valid && <span className="stage-chip">{timeLabel(sel.start!)} → {timeLabel(sel.end!)}</span>}
        <SaveBar dirty={valid} saving={saving} compact nextVersion={asset.nextVersionNum} onSave={(mode) => void save(mode)} />
      </div>
      <aside className="stage-card">
        <strong>声轨创作档案卡</strong>
        <div>{asset.fileName.split(".").pop()?.toUpperCase()} · {timeLabel(duration)} · {sizeLabel(num(item.file_size))} · {str(asset.previewMeta.audio_codec)}</div>
        <div>生成提示词 / 声学脚本</div>
        <p>{prompt || "该声轨暂未记录生成提示词，可在右侧检视栏补充创作备注。"}</p>
        {prompt && <button type="button" onClick={() => handlers.copyText?.(prompt, "提示词")}>复制提示词</button>}
        <div>{tags.length ? tags.join(" · ") : "暂无风格标签"}</div>
        {asset.notes && <p>制作备注：{asset.notes}</p>}
      </aside>
    </div>
  );
}
