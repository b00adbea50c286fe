import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import type { AssetListItem } from "../../bridge/records.ts";
import { describeError } from "../../errors/structuredError.ts";
import { initialVideoSource, posterUrl, previewLink, scrubTime, setLoopEnd, setLoopStart, trimSpan } from "../mediaLogic.ts";
import { CommonButtons } from "../StageParts.tsx";
import { downloadBlob, timeLabel } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { CoverWorkshop } from "./CoverWorkshop.tsx";
import { SpeechToSubtitles } from "./SpeechToSubtitles.tsx";
import { tr } from "../../i18n/language.ts";

const typing = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));

const CONVERT_TARGETS: Array<[string, string]> = [
  ["mp4", tr("优先无损封装", "Lossless Remux First")],
  ["mov", tr("优先无损封装", "Lossless Remux First")],
  ["webm", tr("重编码", "Re-encode")],
  ["mp3", tr("重编码", "Re-encode")],
  ["wav", tr("重编码", "Re-encode")],
];

export default function VideoStage({ asset, handlers }: StageProps) {
  const item = asset.item;
  const fps = asset.previewMeta.fps && asset.previewMeta.fps > 0 ? asset.previewMeta.fps : 30;
  const original = item.original_url;
  const start = initialVideoSource(asset.fileName, original);
  const [src, setSrc] = useState(start.url);
  const [sourceState, setSourceState] = useState<"original" | "compat_loading" | "compat_ready" | "error">(start.state);
  const video = useRef<HTMLVideoElement>(null);
  const [duration, setDuration] = useState((item.duration_ms ?? 0) / 1000);
  const [now, setNow] = useState(0);
  const [a, setA] = useState<number | null>(null);
  const [b, setB] = useState<number | null>(null);
  const [strip, setStrip] = useState<string[]>([]);
  const [busy, setBusy] = useState<string | null>(null);
  const [menu, setMenu] = useState<"convert" | "audio" | null>(null);
  const [audioChoices, setAudioChoices] = useState<AssetListItem[] | null>(null);
  const [audioMode, setAudioMode] = useState<"replace" | "mix">("replace");
  const [cover, setCover] = useState(false);
  const [noteOpen, setNoteOpen] = useState(false);
  const [note, setNote] = useState("");
  const [rate, setRate] = useState(1);
  const notify = (message: string) => handlers.notify?.(message);
  const poster = posterUrl(item.thumb_url);
  const loop = useRef({ a, b });
  loop.current = { a, b };
  // A right-button press on the picture: where it began, whether it is still held and whether it
  // has scrubbed. Its context menu is dropped (shells open that menu on the press or on release).
  const scrub = useRef<{ x: number; y: number; time: number; moved: boolean; held: boolean } | null>(null);
  const [scrubLabel, setScrubLabel] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    bridgeApi.extractVideoStripFrames(asset.id, 8).then(
      (frames) => live && setStrip(Array.isArray(frames) ? frames.slice(0, 8) : []),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [asset.id]);

  const current = () => video.current?.currentTime ?? now;
  const seek = (t: number) => {
    const v = video.current;
    if (!v) return;
    v.currentTime = Math.max(0, Math.min(t, Number.isFinite(v.duration) ? v.duration : t));
    setNow(v.currentTime);
  };

  const markA = useCallback(() => {
    const t = video.current?.currentTime ?? 0;
    const next = setLoopStart(t, loop.current.b);
    setA(next.a);
    setB(next.b);
    notify(tr(`A-B 循环起点 A = ${timeLabel(t)}`, `A-B loop start A = ${timeLabel(t)}`));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const markB = useCallback(() => {
    const t = video.current?.currentTime ?? 0;
    const next = setLoopEnd(t, loop.current.a);
    if (!next) return;
    setA(next.a);
    setB(next.b);
    notify(tr(`A-B 循环：${timeLabel(next.a)} → ${timeLabel(next.b)}`, `A-B loop: ${timeLabel(next.a)} → ${timeLabel(next.b)}`));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const clearLoop = () => {
    setA(null);
    setB(null);
    notify(tr("已取消 A-B 片段循环", "A-B loop off"));
  };

  useEffect(() => {
    if (cover) return;
    const onKey = (event: KeyboardEvent) => {
      if (typing(event.target) || event.isComposing) return;
      const v = video.current;
      if (!v) return;
      if (event.key === " ") {
        event.preventDefault();
        if (v.paused) void v.play().catch(() => {});
        else v.pause();
      } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
        event.preventDefault();
        const sign = event.key === "ArrowLeft" ? -1 : 1;
        if (event.shiftKey) seek(v.currentTime + 2 * sign);
        else {
          v.pause();
          seek(v.currentTime + sign / fps);
        }
      } else if (event.key === "[") markA();
      else if (event.key === "]") markB();
      else if (event.key === "\\") clearLoop();
      else return;
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cover, fps, markA, markB]);

  const onTime = () => {
    const v = video.current;
    if (!v) return;
    const { a: la, b: lb } = loop.current;
    if (la !== null && lb !== null && v.currentTime >= lb) v.currentTime = la;
    setNow(v.currentTime);
  };

  const onScrubStart = (event: ReactPointerEvent) => {
    if (event.button !== 2 || !video.current) return;
    scrub.current = { x: event.clientX, y: event.clientY, time: video.current.currentTime, moved: false, held: true };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onScrubMove = (event: ReactPointerEvent) => {
    const drag = scrub.current;
    const v = video.current;
    if (!drag?.held || !v) return;
    const total = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : duration;
    const t = scrubTime(drag.time, event.clientX - drag.x, event.clientY - drag.y, total);
    if (t === null) return;
    drag.moved = true;
    v.pause();
    seek(t);
    setScrubLabel(tr(`右键刷帧 · ${timeLabel(t)} / ${timeLabel(total)}`, `Right-drag scrub · ${timeLabel(t)} / ${timeLabel(total)}`));
  };
  const onScrubEnd = () => {
    if (!scrub.current) return;
    scrub.current.held = false;
    setScrubLabel(null);
    // A release after a plain right click (no drag) leaves the menu of a later click alone.
    if (!scrub.current.moved) scrub.current = null;
  };
  const onContextMenu = (event: ReactMouseEvent) => {
    if (!scrub.current) return;
    event.preventDefault();
    if (!scrub.current.held) scrub.current = null;
  };

  const onError = () => {
    if (sourceState === "original") {
      const preview = previewLink(original);
      if (preview) {
        setSrc(preview);
        setSourceState("compat_loading");
        return;
      }
    }
    setSourceState("error");
  };

  const span = trimSpan(a, b, duration);
  const validLoop = span.fromLoop;
  const run = async (label: string, work: () => Promise<void>, failurePrefix: string, cut = 88) => {
    setBusy(label);
    notify(label);
    try {
      await work();
    } catch (failure) {
      notify(`${failurePrefix}${describeError(failure)}`.slice(0, failurePrefix.length + cut));
    } finally {
      setBusy(null);
    }
  };

  const trim = (action: "trim" | "gif" | "extract_audio", mode: "overwrite" | "new_version") => {
    if (span.end - span.start <= 0.05) {
      notify(tr("请先按 [ 和 ] 设定有效 A-B 片段区间", "Set an A-B range with [ and ] first"));
      return;
    }
    const range = `${timeLabel(span.start)}-${timeLabel(span.end)}`;
    const [label, editNote] =
      action === "gif"
        ? [tr("正在用本机 ffmpeg 渲染调色板 GIF…", "Rendering a palette GIF with the local ffmpeg…"), tr(`A-B 片段导出 GIF (${range})`, `A-B clip to GIF (${range})`)]
        : action === "extract_audio"
          ? [tr("正在抽离视频音频轨…", "Extracting the audio track…"), tr("从视频抽离音频轨", "Audio track from the video")]
          : [tr("正在无损裁切 A-B 视频片段…", "Trimming the A-B clip losslessly…"), tr(`A-B 视频裁切 (${range})`, `A-B video trim (${range})`)];
    void run(
      label,
      async () => {
        const detail = await bridgeApi.trimOrConvertMediaAsset({
          assetId: asset.id,
          action,
          mode,
          startMs: span.start * 1000,
          endMs: span.end * 1000,
          editNote,
        });
        const done =
          action === "gif"
            ? tr("已生成高清 GIF 并挂入血缘树", "Made a high-quality GIF in the lineage")
            : action === "extract_audio"
              ? tr("已抽离音频轨并挂入血缘树", "Extracted the audio track into the lineage")
              : mode === "overwrite"
                ? tr("已原子覆盖裁切视频（Ctrl+Z 可撤回）", "Trimmed video overwritten (Ctrl+Z to undo)")
                : tr("已裁切为新版本视频并入库", "Trimmed into a new video version");
        handlers.assetMutated?.(action === "trim" ? detail : null, done);
      },
      "",
    );
  };

  const convert = (target: string) => {
    setMenu(null);
    void run(
      tr(`正在智能转码为 ${target.toUpperCase()}…`, `Transcoding to ${target.toUpperCase()}…`),
      async () => {
        await bridgeApi.convertMediaAsset({ assetId: asset.id, targetFormat: target });
        handlers.assetMutated?.(null, tr(`已转码为 ${target.toUpperCase()} 并挂入创作脉络`, `Transcoded to ${target.toUpperCase()} in the Creative Trail`));
      },
      tr("转码失败：", "Transcoding failed: "),
      80,
    );
  };

  const openAudioMenu = () => {
    setMenu(menu === "audio" ? null : "audio");
    setAudioChoices(null);
    bridgeApi.listAssets({ media_type: "audio", limit: 30 }).then(
      (rows) => setAudioChoices(rows),
      (failure: unknown) => notify(tr(`换配音失败：${describeError(failure)}`, `Replacing the soundtrack failed: ${describeError(failure)}`)),
    );
  };
  const replaceAudio = (audioAssetId: string) => {
    setMenu(null);
    void run(
      audioMode === "mix" ? tr("正在混音合成新视频…", "Mixing into a new video…") : tr("正在无损替换音轨…", "Replacing the audio track losslessly…"),
      async () => {
        await bridgeApi.replaceVideoAudio({ videoAssetId: asset.id, audioAssetId, mode: audioMode });
        handlers.assetMutated?.(
          null,
          audioMode === "mix" ? tr("已混音生成新版本视频（保留双亲血缘）", "Mixed into a new video version (both parents kept in the lineage)") : tr("已替换音轨生成新版本视频（保留双亲血缘）", "Replaced the audio in a new video version (both parents kept in the lineage)"),
        );
      },
      tr("换配音失败：", "Replacing the soundtrack failed: "),
      400,
    );
  };

  const shareToAi = () =>
    void run(
      tr("正在抽取关键帧并打包 AI 上下文…", "Extracting key frames and packing the AI context…"),
      async () => {
        const result = await bridgeApi.shareAssetToAi({ assetId: asset.id, maxFrames: 6, writeClipboard: true });
        const frames = result.frame_paths.length;
        notify(
          frames > 0
            ? tr(`已打包 ${frames} 帧关键帧与上下文到剪贴板，可直接 Ctrl+V 发给 AI`, `Packed ${frames} key frames and the context onto the clipboard: paste them to the AI with Ctrl+V`)
            : tr("已打包素材文件与上下文到剪贴板，可直接 Ctrl+V 发给 AI", "Packed the file and its context onto the clipboard: paste it to the AI with Ctrl+V"),
        );
      },
      tr("打包失败：", "Packing failed: "),
      72,
    );

  const grabFrame = (): { dataUrl: string; canvas: HTMLCanvasElement } | null => {
    const v = video.current;
    if (!v || v.readyState < 2) {
      notify(tr("请等待视频画面加载完成后再截帧", "Wait for the video to load before taking a still"));
      return null;
    }
    const canvas = document.createElement("canvas");
    canvas.width = v.videoWidth || item.width || 1280;
    canvas.height = v.videoHeight || item.height || 720;
    try {
      canvas.getContext("2d")?.drawImage(v, 0, 0, canvas.width, canvas.height);
      return { dataUrl: canvas.toDataURL("image/png"), canvas };
    } catch {
      notify(tr("当前视频源受跨域策略限制，无法直接读取像素帧", "This video's origin keeps its frames from being read"));
      return null;
    }
  };

  const still = async () => {
    const frame = grabFrame();
    if (!frame) return;
    const t = Math.round(current() * 100) / 100;
    if (handlers.extractVideoFrame) {
      await handlers.extractVideoFrame(frame.dataUrl, t, false).catch((failure: unknown) => notify(describeError(failure)));
      notify(tr(`已截取 ${timeLabel(t)} 静帧并入库`, `Saved the still at ${timeLabel(t)}`));
    } else {
      frame.canvas.toBlob((blob) => blob && downloadBlob(blob, `${asset.title}-frame-${t}s.png`));
      notify(tr(`已下载 ${timeLabel(t)} 高清帧 PNG`, `Downloaded the frame at ${timeLabel(t)} as PNG`));
    }
  };

  const timecodeNote = async (andSend: boolean) => {
    const t = current();
    const ms = Math.round(t * 1000);
    try {
      const existing = (await bridgeApi.getAssetDetail(asset.id)).annotations;
      const created = Date.now();
      const annotation = { id: `ann_${created.toString(36)}`, x: 0, y: 0, w: 0, h: 0, text: note.trim(), created_at: created, timestamp_ms: ms, status: "open" };
      await bridgeApi.updateAssetMeta({ asset_id: asset.id, annotations: [...existing, annotation] });
      if (andSend) {
        const queued = await bridgeApi.enqueueAgentReview({ assetId: asset.id, annotationIds: [annotation.id] });
        if (queued.prompt_block) await navigator.clipboard?.writeText(queued.prompt_block).catch(() => {});
        notify(tr(`已在 ${t.toFixed(2)}s 打点并派发至 AI 审改队列（同时已复制提示词）`, `Marked ${t.toFixed(2)}s and sent it to the AI review queue (the prompt is on the clipboard too)`));
      } else {
        notify(tr(`已在 ${t.toFixed(1)}s 记录时码批注`, `Noted a time-code annotation at ${t.toFixed(1)}s`));
      }
      setNote("");
      setNoteOpen(false);
    } catch (failure) {
      notify(tr(`视频打点批注失败：${describeError(failure)}`, `Annotating the video failed: ${describeError(failure)}`));
    }
  };

  const width = item.width ?? 0;
  const height = item.height ?? 0;
  return (
    <div className="stage stage--video">
      <header className="stage-header">
        <span className="stage-badge">VIDEO</span>
        <span className="stage-hint">
          {width > 0 && height > 0 ? `${width}×${height} · ` : ""}
          {fps}fps · {tr("Space 播放 · ←/→ 逐帧 · 右键拖动刷进度 · [/] A-B循环", "Space plays · ←/→ steps a frame · right-drag scrubs · [/] A-B loop")}
        </span>
        {a !== null && b !== null && (
          <button type="button" className="stage-chip" onClick={clearLoop}>
            A-B {timeLabel(a)}→{timeLabel(b)} ×
          </button>
        )}
        <span className="stage-spacer" />
        <CommonButtons handlers={handlers} />
      </header>
      <div
        className="stage-video-wrap"
        data-testid="video-scrub-area"
        onPointerDown={onScrubStart}
        onPointerMove={onScrubMove}
        onPointerUp={onScrubEnd}
        onPointerCancel={onScrubEnd}
        onContextMenu={onContextMenu}
      >
        {scrubLabel && <div className="stage-scrub-label" role="status">{scrubLabel}</div>}
        {sourceState === "error" ? (
          <div className="stage-error" role="alert">
            <strong>{tr("当前视频编码暂无法在内置窗口直接解码播放", "This video's codec cannot play in the built-in window")}</strong>
            <p>{tr("文件：", "File: ")}{asset.fileName}{tr("（可能是非常规封装或本机缺少 ffmpeg）", " (an unusual container, or ffmpeg is missing here)")}</p>
            <div className="stage-error__actions">
              {handlers.openExternally && <button type="button" onClick={handlers.openExternally}>{tr("用系统播放器打开", "Open in the System Player")}</button>}
              <button
                type="button"
                onClick={() => {
                  setSrc(original);
                  setSourceState("original");
                }}
              >
                {tr("重试播放", "Try Again")}
              </button>
            </div>
          </div>
        ) : (
          <>
            {sourceState === "compat_loading" && <div className="stage-loading">{tr("正在自动转码为高兼容 H.264 预览流（首次稍候片刻）…", "Making a compatible H.264 preview (the first time takes a moment)…")}</div>}
            <video
              ref={video}
              data-testid="stage-video"
              src={src}
              poster={poster ?? undefined}
              controls
              loop
              playsInline
              crossOrigin="anonymous"
              onLoadedMetadata={(event) => {
                const d = event.currentTarget.duration;
                if (Number.isFinite(d) && d > 0) setDuration(d);
                if (sourceState === "compat_loading") setSourceState("compat_ready");
              }}
              onTimeUpdate={onTime}
              onError={onError}
            />
          </>
        )}
      </div>
      {strip.length > 0 && (
        <div className="stage-filmstrip">
          {strip.map((url, i) => {
            const t = ((i + 0.5) / strip.length) * duration;
            return (
              <button key={url + i} type="button" title={tr(`跳转至 ${timeLabel(t)}`, `Go to ${timeLabel(t)}`)} onClick={() => seek(t)}>
                <img src={url} alt="" />
              </button>
            );
          })}
        </div>
      )}
      <div className="stage-toolbar">
        <span className="stage-time">{timeLabel(now)} / {timeLabel(duration)}</span>
        {[0.5, 1, 1.5, 2].map((r) => (
          <button
            key={r}
            type="button"
            aria-pressed={rate === r}
            onClick={() => {
              setRate(r);
              if (video.current) video.current.playbackRate = r;
            }}
          >
            {r}×
          </button>
        ))}
        <span className="stage-spacer" />
        {validLoop ? (
          <>
            <button type="button" disabled={busy !== null} title={tr(`按 A-B 区间裁切并另存为 V${asset.nextVersionNum}`, `Trim to the A-B range and save as V${asset.nextVersionNum}`)} onClick={() => trim("trim", "new_version")}>
              {tr("裁切 A-B 存新版", "Trim A-B to New Version")}
            </button>
            <button type="button" disabled={busy !== null} title={tr("原子覆盖当前视频文件（已留快照，Ctrl+Z 可撤回）", "Overwrite this video in one step (a snapshot is kept, Ctrl+Z undoes it)")} onClick={() => trim("trim", "overwrite")}>
              {tr("覆盖裁切", "Trim in Place")}
            </button>
          </>
        ) : (
          <button type="button" disabled={busy !== null} title={tr("先按 [ / ] 标定 A-B 区间，再裁切另存新版", "Mark an A-B range with [ / ] first, then trim to a new version")} onClick={() => trim("trim", "new_version")}>
            {tr("裁切存新版", "Trim to New Version")}
          </button>
        )}
        <button type="button" disabled={busy !== null} onClick={() => trim("gif", "new_version")}>{tr("转 GIF", "To GIF")}</button>
        <button type="button" disabled={busy !== null} onClick={() => trim("extract_audio", "new_version")}>{tr("抽音轨", "Extract Audio")}</button>
        <button type="button" disabled={busy !== null} onClick={() => setMenu(menu === "convert" ? null : "convert")}>{tr("智能转码", "Transcode")}</button>
        <button type="button" disabled={busy !== null} onClick={openAudioMenu}>{tr("换配音", "Replace Soundtrack")}</button>
        <button type="button" disabled={busy !== null} onClick={shareToAi}>{tr("发给 AI", "Send to AI")}</button>
        <SpeechToSubtitles asset={asset} handlers={handlers} kind="video" />
        <button type="button" onClick={() => void still()}>{tr("截取静帧", "Take Still")}</button>
        <button
          type="button"
          onClick={() => {
            video.current?.pause();
            setNoteOpen(true);
          }}
        >
          {tr("此帧批注", "Annotate Frame")}
        </button>
        <button type="button" onClick={() => setCover(true)}>{tr("做爆款封面", "Make a Cover")}</button>
      </div>
      {menu === "convert" && (
        <div className="stage-menu" role="menu">
          {CONVERT_TARGETS.map(([target, hint]) => (
            <button key={target} type="button" role="menuitem" onClick={() => convert(target)}>
              {target.toUpperCase()} <small>{hint}</small>
            </button>
          ))}
        </div>
      )}
      {menu === "audio" && (
        <div className="stage-menu" role="menu" aria-label={tr("选择库内音轨合成视频", "Choose a track from the library for the video")}>
          <div className="stage-menu__title">{tr("选择库内音轨合成视频", "Choose a track from the library for the video")}</div>
          <div className="stage-menu__row">
            <button type="button" aria-pressed={audioMode === "replace"} onClick={() => setAudioMode("replace")}>{tr("替换", "Replace")}</button>
            <button type="button" aria-pressed={audioMode === "mix"} onClick={() => setAudioMode("mix")}>{tr("混音", "Mix")}</button>
          </div>
          {audioChoices === null ? (
            <div>{tr("加载音频列表…", "Loading the audio list…")}</div>
          ) : audioChoices.length === 0 ? (
            <div>{tr("库内暂无音频资产，请先导入或从视频抽离音轨", "No audio in the library yet: import some or extract a track from a video")}</div>
          ) : (
            audioChoices.map((row) => (
              <button key={row.id} type="button" role="menuitem" onClick={() => replaceAudio(row.id)}>
                {row.title || row.file_name}
              </button>
            ))
          )}
        </div>
      )}
      {noteOpen && (
        <div className="stage-note">
          <label>
            @{timeLabel(now)}
            <input
              autoFocus
              value={note}
              placeholder={tr("输入当前帧的修改意见（如：此处字幕加大、镜头切换放慢）…", "Note what to change at this frame (e.g. bigger subtitles here, a slower cut)…")}
              onChange={(event) => setNote(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") void timecodeNote(true);
                if (event.key === "Escape") setNoteOpen(false);
              }}
            />
          </label>
          <button type="button" onClick={() => void timecodeNote(false)}>{tr("仅打点", "Mark Only")}</button>
          <button type="button" onClick={() => void timecodeNote(true)}>{tr("打点并发给 AI 返工", "Mark and Send to the AI")}</button>
        </div>
      )}
      {cover && (
        <CoverWorkshop
          asset={asset}
          handlers={handlers}
          video={video.current}
          poster={poster}
          time={current()}
          onClose={() => setCover(false)}
        />
      )}
      {busy && <div className="stage-busy">{busy}</div>}
    </div>
  );
}
