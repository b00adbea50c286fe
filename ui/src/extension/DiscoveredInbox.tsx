import { Check, Copy, ExternalLink, FileText, Globe, Image, Loader2, Music, Video, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { DiscoveredResource, ProjectRecord } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { providerLabel } from "../media/assetDisplay.ts";
import {
  inModality,
  isFetching,
  isSaved,
  isSelectable,
  MODALITY_TABS,
  modalityCounts,
  modalityOf,
  pick,
  pruneSelection,
  relativeTime,
  type DiscoveredModality,
  type Lang,
} from "./extensionModel.ts";
import type { ExtensionPanel } from "./useExtensionPanel.ts";
import { useCopied } from "./useCopied.ts";

/** How long a dismissed entry fades before it leaves the list. */
export const DISMISS_FADE_MS = 180;

type InboxActions = Pick<
  ExtensionPanel,
  | "onIngestDiscovered"
  | "onBatchIngestDiscovered"
  | "onDismissDiscovered"
  | "onClearDiscovered"
  | "onJumpToAsset"
  | "onOpenExternalUrl"
>;

export interface DiscoveredInboxProps extends InboxActions {
  lang: Lang;
  discovered: DiscoveredResource[];
  projects: ProjectRecord[];
  now: number;
  onFailure(message: string): void;
}

const MODALITY_ICONS = { image: Image, video: Video, document: FileText, web_vector: Globe, audio_code: Music } as const;

function EntryPreview({ entry }: { entry: DiscoveredResource }) {
  const [broken, setBroken] = useState(false);
  const url = entry.preview_url ?? "";
  if (url && !broken) {
    return <img className="discovered-entry__preview" src={url} alt="" loading="lazy" onError={() => setBroken(true)} />;
  }
  const Icon = MODALITY_ICONS[modalityOf(entry.media_type)];
  return (
    <div className="discovered-entry__preview discovered-entry__preview--kind" data-testid="preview-fallback">
      <Icon size={18} aria-hidden="true" />
      <span>{(entry.media_type || "file").toUpperCase()}</span>
    </div>
  );
}

/** The extension's discoveries: by modality, each savable alone or in a batch. */
export function DiscoveredInbox(props: DiscoveredInboxProps) {
  const { lang, discovered, projects, now } = props;
  const [tab, setTab] = useState<DiscoveredModality>("all");
  const [selected, setSelected] = useState<string[]>([]);
  const [projectId, setProjectId] = useState("");
  const [saving, setSaving] = useState<ReadonlySet<string>>(new Set());
  const [fading, setFading] = useState<ReadonlySet<string>>(new Set());
  const [batchBusy, setBatchBusy] = useState(false);
  const { copiedKey, copy } = useCopied();
  const fadeTimers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  useEffect(() => () => fadeTimers.current.forEach(clearTimeout), []);

  // Ids that are no longer unsaved entries leave the selection whenever the list changes.
  useEffect(() => setSelected((current) => {
    const kept = pruneSelection(current, discovered);
    return kept.length === current.length ? current : kept;
  }), [discovered]);

  const counts = useMemo(() => modalityCounts(discovered), [discovered]);
  const visible = discovered.filter((entry) => inModality(entry, tab));
  const visibleOpen = visible.filter(isSelectable).map((entry) => entry.id);
  const allPicked = visibleOpen.length > 0 && visibleOpen.every((id) => selected.includes(id));
  const target = projectId || null;

  const toggle = (id: string) =>
    setSelected((current) => (current.includes(id) ? current.filter((x) => x !== id) : [...current, id]));
  const saveOne = async (id: string) => {
    setSaving((s) => new Set(s).add(id));
    try {
      await props.onIngestDiscovered(id, target);
    } catch {
      // the root has shown the failure
    } finally {
      setSaving((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
    }
  };
  const saveBatch = async () => {
    if (selected.length === 0 || batchBusy) return;
    setBatchBusy(true);
    try {
      await props.onBatchIngestDiscovered(selected, target);
      setSelected([]);
    } finally {
      setBatchBusy(false);
    }
  };
  const dismiss = (id: string) => {
    setFading((s) => new Set(s).add(id));
    fadeTimers.current.push(
      setTimeout(() => {
        props.onDismissDiscovered(id).catch((failure: unknown) => {
          setFading((s) => {
            const next = new Set(s);
            next.delete(id);
            return next;
          });
          props.onFailure(describeError(failure));
        });
      }, DISMISS_FADE_MS),
    );
  };

  return (
    <section className="ext-card glass-pane discovered-inbox" aria-label={pick(lang, "浏览器里发现的资源", "Discovered in Browser")}>
      <header className="ext-card__head">
        <h3>
          {pick(lang, "浏览器里发现的资源", "Discovered in Browser")}
          <span className="ext-count tabular-nums">{discovered.length}</span>
        </h3>
      </header>
      <div className="discovered-tabs" role="tablist">
        {MODALITY_TABS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            role="tab"
            aria-selected={tab === entry.id}
            className="discovered-tab"
            onClick={() => setTab(entry.id)}
          >
            {pick(lang, entry.zh, entry.en)} <span className="tabular-nums">{counts[entry.id]}</span>
          </button>
        ))}
      </div>
      <div className="discovered-toolbar">
        <button
          type="button"
          className="link-button"
          disabled={visibleOpen.length === 0}
          onClick={() =>
            setSelected((current) =>
              allPicked
                ? current.filter((id) => !visibleOpen.includes(id))
                : [...current, ...visibleOpen.filter((id) => !current.includes(id))],
            )
          }
        >
          {allPicked ? pick(lang, "取消全选", "Unselect All") : pick(lang, "全选未入库", "Select Unsaved")}
        </button>
        <select
          aria-label={pick(lang, "归入项目", "Target project")}
          value={projectId}
          onChange={(event) => setProjectId(event.target.value)}
        >
          <option value="">{pick(lang, "归入：未指定项目", "Project: Unassigned")}</option>
          {projects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.name}
            </option>
          ))}
        </select>
        <button
          type="button"
          className="small-primary"
          disabled={selected.length === 0 || batchBusy}
          onClick={() => void saveBatch()}
        >
          {pick(lang, "批量入库", "Batch Save")} ({selected.length})
        </button>
        <button
          type="button"
          className="link-button"
          disabled={discovered.length === 0}
          onClick={() => props.onClearDiscovered(false).catch((failure: unknown) => props.onFailure(describeError(failure)))}
        >
          {pick(lang, "清空待选", "Clear Pending")}
        </button>
      </div>
      {visible.length === 0 ? (
        <p className="ext-empty">
          {discovered.length === 0
            ? pick(lang, "发现箱暂时空空如也", "No discovered resources yet")
            : pick(lang, "当前模态分类下暂无待选资源", "No resources in this modality filter")}
        </p>
      ) : (
        <ul className="discovered-list">
          {visible.map((entry) => {
            const id = entry.id;
            const saved = isSaved(entry);
            const busy = isFetching(entry) || saving.has(id);
            const title = entry.title || entry.file_name || entry.url;
            const meta = [
              entry.meta_summary,
              providerLabel(entry.provider || null),
              relativeTime(entry.discovered_at, now, lang),
              entry.page_title ?? "",
            ].filter((part) => part !== "");
            return (
              <li
                key={id}
                className="discovered-entry"
                data-discovered-id={id}
                data-fading={fading.has(id) || undefined}
              >
                <input
                  type="checkbox"
                  aria-label={title}
                  checked={selected.includes(id)}
                  disabled={saved || busy}
                  onChange={() => toggle(id)}
                />
                <EntryPreview entry={entry} />
                <div className="discovered-entry__body">
                  <strong className="discovered-entry__title">{title}</strong>
                  {entry.prompt_hint && <span className="discovered-entry__prompt">“{entry.prompt_hint}”</span>}
                  <small className="discovered-entry__meta">{meta.join(" · ")}</small>
                  {entry.fetch_status === "failed" && (
                    <small className="discovered-entry__error">
                      {pick(lang, "拉取失败：", "Fetch failed: ")}
                      {entry.fetch_error}
                    </small>
                  )}
                </div>
                <div className="discovered-entry__actions">
                  {saved ? (
                    <button type="button" className="link-button" onClick={() => props.onJumpToAsset(entry.ingested_asset_id ?? "")}>
                      <Check size={12} aria-hidden="true" /> {pick(lang, "已入库 · 去查看", "Saved · View")}
                    </button>
                  ) : busy ? (
                    <span className="discovered-entry__busy">
                      <Loader2 size={12} className="notice-spin" aria-hidden="true" /> {pick(lang, "扩展拉取中…", "Fetching…")}
                    </span>
                  ) : (
                    <>
                      <button type="button" className="small-primary" onClick={() => void saveOne(id)}>
                        {pick(lang, "入库", "Save")}
                      </button>
                      <button type="button" className="link-button" onClick={() => void copy(`url:${id}`, entry.url)}>
                        <Copy size={12} aria-hidden="true" />{" "}
                        {copiedKey === `url:${id}` ? pick(lang, "已复制", "Copied") : pick(lang, "复制链接", "Copy")}
                      </button>
                      {entry.page_url && (
                        <button
                          type="button"
                          className="icon-button"
                          title={pick(lang, "打开来源页面", "Open source page")}
                          aria-label={pick(lang, "打开来源页面", "Open source page")}
                          onClick={() =>
                            props.onOpenExternalUrl(entry.page_url ?? "").catch((failure: unknown) => props.onFailure(describeError(failure)))
                          }
                        >
                          <ExternalLink size={13} aria-hidden="true" />
                        </button>
                      )}
                      <button type="button" className="link-button" onClick={() => dismiss(id)}>
                        <X size={12} aria-hidden="true" /> {pick(lang, "不要了", "Dismiss")}
                      </button>
                    </>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
