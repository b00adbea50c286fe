import { useEffect, useMemo, useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import type { AssetListItem } from "../../bridge/records.ts";
import { describeError } from "../../errors/structuredError.ts";
import { CommonButtons, SaveBar, saveStageText, StageLoading, useSaving } from "../StageParts.tsx";
import { busyWhile } from "../../notices/busyWork.ts";
import { downloadText } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { cueAfter, parseSubtitles, parseTime, shiftCues, subtitleFormat, writeSubtitles, type Cue } from "../subtitles.ts";
import { useLocalise } from "../../i18n/language.ts";

const shown = (ms: number) => {
  const t = Math.max(0, Math.round(ms));
  const two = (n: number) => String(Math.floor(n)).padStart(2, "0");
  return `${two(t / 3_600_000)}:${two((t / 60_000) % 60)}:${two((t / 1000) % 60)}.${String(t % 1000).padStart(3, "0")}`;
};

function TimeField({ value, label, onChange }: { value: number; label: string; onChange(ms: number): void }) {
  const [draft, setDraft] = useState(shown(value));
  useEffect(() => setDraft(shown(value)), [value]);
  return (
    <input
      aria-label={label}
      className="cue-time"
      value={draft}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={() => {
        const ms = parseTime(draft);
        if (ms === null) setDraft(shown(value));
        else onChange(ms);
      }}
    />
  );
}

export default function SubtitleStage({ asset, text, handlers }: StageProps) {
  const t = useLocalise();
  const format = subtitleFormat(asset.fileName);
  const stored = useMemo(() => (text === null ? null : parseSubtitles(text, format)), [text, format]);
  const [cues, setCues] = useState<Cue[]>([]);
  const [search, setSearch] = useState("");
  const [translate, setTranslate] = useState(false);
  const [videos, setVideos] = useState<AssetListItem[] | null>(null);
  const { saving, run } = useSaving(handlers);
  const notify = (message: string) => handlers.notify?.(message);
  useEffect(() => setCues(stored ?? []), [stored]);
  if (text === null) return <StageLoading text={t("正在解析字幕时间轴…", "Reading the subtitle timeline…")} />;

  const output = writeSubtitles(cues, format);
  const dirty = stored !== null && writeSubtitles(stored, format) !== output;
  const update = (id: string, patch: Partial<Cue>) => setCues((all) => all.map((cue) => (cue.id === id ? { ...cue, ...patch } : cue)));
  const visible = cues.filter((cue) => cue.text.toLowerCase().includes(search.trim().toLowerCase()));
  const other = format === "vtt" ? "srt" : "vtt";

  const burnInto = async (videoAssetId: string) => {
    setVideos(null);
    notify(t("正在烧录硬字幕至目标视频…", "Burning the subtitles into the video…"));
    try {
      const detail = await bridgeApi.burnSubtitlesIntoVideo({ videoAssetId, subtitleAssetId: asset.id });
      notify(t("硬字幕成片已归档至血缘树", "The subtitled video is in the lineage"));
      handlers.assetMutated?.(detail, t("已将硬字幕烧录至视频并入库", "Burned the subtitles into the video and added it"));
    } catch (failure) {
      notify(t(`烧录失败：${describeError(failure)}`, `Burning failed: ${describeError(failure)}`).slice(0, 95));
    }
  };
  const burn = async () => {
    try {
      const detail = await bridgeApi.getAssetDetail(asset.id);
      const linked = detail.lineage_nodes.find((node) => node.media_type === "video");
      if (linked) return void burnInto(linked.id);
    } catch {
      // Without the lineage the user picks the video.
    }
    setVideos([]);
    const rows = await bridgeApi.listAssets({ media_type: "video", limit: 20 }).catch((): AssetListItem[] => []);
    setVideos(rows);
  };

  return (
    <div className="stage stage--subtitle">
      <header className="stage-header">
        <span className="stage-badge">{format.toUpperCase()}</span>
        <span className="stage-hint">{t(`${cues.length} 条字幕`, `${cues.length} subtitles`)}</span>
        <input className="stage-filter" placeholder={t("搜索台词定位…", "Search the lines…")} value={search} onChange={(e) => setSearch(e.target.value)} />
        <span className="stage-spacer" />
        <button type="button" onClick={() => handlers.copyText?.(cues.map((cue) => cue.text).join("\n"), t("纯文本逐字稿", "Plain Transcript"))}>{t("复制逐字稿", "Copy Transcript")}</button>
        <button type="button" onClick={() => downloadText(writeSubtitles(cues, other), `${asset.title}.${other}`)}>{t("转为 .", "To .")}{other}</button>
        <button type="button" onClick={() => void burn()}>{t("烧录硬字幕", "Burn In")}</button>
        <button type="button" onClick={() => setTranslate(!translate)}>{t("AI 翻译", "AI Translate")}</button>
        <CommonButtons handlers={handlers} />
      </header>
      <div className="stage-toolbar">
        {t("全局偏移:", "Shift all:")}
        {[-500, -100, 100, 500].map((delta) => (
          <button key={delta} type="button" onClick={() => setCues((all) => shiftCues(all, delta))}>
            {delta > 0 ? `+${delta}` : delta}ms
          </button>
        ))}
        <span className="stage-spacer" />
        <SaveBar
          dirty={dirty}
          saving={saving}
          nextVersion={asset.nextVersionNum}
          onSave={(mode) =>
            void run(async () => {
              await saveStageText(handlers, mode, output, mode === "overwrite" ? t("原地修订字幕台词与时间轴", "Edit the lines and timeline in place") : t("字幕时间轴修订版", "Revised subtitle timeline"));
              return "";
            })
          }
        />
      </div>
      {videos !== null && (
        <div className="stage-menu" role="menu" aria-label={t("选择要烧录硬字幕的库内视频", "Choose a video from the library to burn the subtitles into")}>
          <div className="stage-menu__title">{t("选择要烧录硬字幕的库内视频", "Choose a video from the library to burn the subtitles into")}</div>
          {videos.length === 0 ? <div>{t("库内暂无视频资产", "No videos in the library yet")}</div> : videos.map((row) => (
            <button key={row.id} type="button" onClick={() => void burnInto(row.id)}>{row.title || row.file_name}</button>
          ))}
        </div>
      )}
      {translate && <TranslateForm assetId={asset.id} handlers={handlers} onDone={() => setTranslate(false)} />}
      <ol className="cue-list">
        {visible.map((cue) => (
          <li key={cue.id} className="cue" data-cue-id={cue.id}>
            <span className="cue-head">#{cues.indexOf(cue) + 1} · {((cue.endMs - cue.startMs) / 1000).toFixed(1)}s</span>
            <TimeField label={t("开始", "Start")} value={cue.startMs} onChange={(ms) => update(cue.id, { startMs: ms })} />
            <TimeField label={t("结束", "End")} value={cue.endMs} onChange={(ms) => update(cue.id, { endMs: ms })} />
            <textarea aria-label={t("台词", "Line")} value={cue.text} onChange={(e) => update(cue.id, { text: e.target.value })} />
            <button
              type="button"
              title={t("在后面插入一条", "Insert a line after")}
              onClick={() =>
                setCues((all) => {
                  const at = all.findIndex((c) => c.id === cue.id);
                  return [...all.slice(0, at + 1), cueAfter(cue, `n${Date.now().toString(36)}${at}`), ...all.slice(at + 1)];
                })
              }
            >
              +
            </button>
            {cues.length > 1 && (
              <button type="button" title={t("删除", "Delete")} onClick={() => setCues((all) => all.filter((c) => c.id !== cue.id))}>
                ×
              </button>
            )}
          </li>
        ))}
      </ol>
    </div>
  );
}

function TranslateForm({ assetId, handlers, onDone }: { assetId: string; handlers: StageProps["handlers"]; onDone(): void }) {
  const t = useLocalise();
  const [language, setLanguage] = useState("English");
  const [endpoint, setEndpoint] = useState("http://127.0.0.1:11434/v1/chat/completions");
  const [model, setModel] = useState("qwen2.5:7b");
  const [apiKey, setApiKey] = useState("");
  const [mode, setMode] = useState<"bilingual" | "replace">("bilingual");
  const notify = (message: string) => handlers.notify?.(message);
  const start = async () => {
    notify(t(`正在按 40 条/批翻译为 ${language}…`, `Translating into ${language}, 40 lines at a time…`));
    try {
      // The translation gives no progress: its words stay while it runs.
      const detail = await busyWhile(
        `正在按 40 条/批翻译为 ${language}…`,
        bridgeApi.translateSubtitleAsset({
          asset_id: assetId,
          target_language: language,
          endpoint_url: endpoint,
          api_key: apiKey.trim() || null,
          model: model.trim() || "gpt-4o-mini",
          mode,
        }),
      );
      notify(t(`已生成 ${language} 译本并入库`, `Added the ${language} translation`));
      handlers.assetMutated?.(detail, t(`字幕已翻译为 ${language} 并挂入血缘`, `Subtitles translated into ${language}, in the lineage`));
      onDone();
    } catch (failure) {
      notify(t(`翻译失败：${describeError(failure)}`, `Translation failed: ${describeError(failure)}`));
    }
  };
  return (
    <div className="stage-form">
      <label>{t("目标语言", "Target language")}<input value={language} onChange={(e) => setLanguage(e.target.value)} /></label>
      <label>{t("OpenAI 兼容 / Ollama 接口", "OpenAI-compatible / Ollama endpoint")}<input value={endpoint} onChange={(e) => setEndpoint(e.target.value)} /></label>
      <label>{t("模型", "Model")}<input value={model} onChange={(e) => setModel(e.target.value)} /></label>
      <label>{t("API Key（本地 Ollama 可留空）", "API key (leave empty for a local Ollama)")}<input type="password" value={apiKey} onChange={(e) => setApiKey(e.target.value)} /></label>
      <fieldset>
        <legend>{t("输出形式", "Output")}</legend>
        <label><input type="radio" checked={mode === "bilingual"} onChange={() => setMode("bilingual")} />{t("双语对照", "Bilingual")}</label>
        <label><input type="radio" checked={mode === "replace"} onChange={() => setMode("replace")} />{t("仅译文", "Translation only")}</label>
      </fieldset>
      <button type="button" className="primary" onClick={() => void start()}>{t("开始批量翻译", "Translate All")}</button>
    </div>
  );
}
