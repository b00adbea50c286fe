import { ChevronLeft, ChevronRight, Star } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { AssetListItem, ProjectRecord, UpdateAssetMetaPatchInput } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetDisplayTitle, providerLabel } from "../media/assetDisplay.ts";
import { AssetPreview } from "./AssetPreview.tsx";
import {
  initialTriageMode,
  progressPercent,
  TRIAGE_MODES,
  triageKeyAction,
  triageQueue,
  triageSiblings,
  type TriageMode,
} from "./triage.ts";
import "./catalogue.css";
import { useLocalise } from "../i18n/language.ts";

export interface TriageProps {
  assets: readonly AssetListItem[];
  projects: readonly ProjectRecord[];
  onUpdateMeta(patch: UpdateAssetMetaPatchInput): Promise<unknown>;
  onCreateProject(name: string): Promise<ProjectRecord | null>;
  onSaveAsRecipe(item: AssetListItem): Promise<unknown>;
  onClose(): void;
}

export const FLASH_MS = 950;

/** What the view changes of an asset, laid over the row it was given once the core took it. */
type TriageEdit = Partial<Pick<AssetListItem, "is_favorite" | "rating" | "is_archived" | "project_id">>;

function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el?.closest?.("input, textarea, select, [contenteditable=''], [contenteditable='true']");
}

/** A keyboard pass over the current assets: star, rate, archive, file into a project, save a prompt. */
export default function TriageModal({ assets, projects, onUpdateMeta, onCreateProject, onSaveAsRecipe, onClose }: TriageProps) {
  const t = useLocalise();
  // The view's own edits, laid over the assets it was given.
  const [edits, setEdits] = useState<Record<string, TriageEdit>>({});
  const items = useMemo(
    () => assets.map((item) => (edits[item.id] ? { ...item, ...edits[item.id] } : item)),
    [assets, edits],
  );
  const [mode, setModeState] = useState<TriageMode>(() => initialTriageMode(assets));
  const [position, setPosition] = useState(0);
  const [finished, setFinished] = useState<ReadonlySet<string>>(new Set());
  const [counts, setCounts] = useState({ reviewed: 0, starred: 0, filed: 0, archived: 0 });
  const [wholeConversation, setWholeConversation] = useState(true);
  const [picker, setPicker] = useState(false);
  const [newProject, setNewProject] = useState<string | null>(null);
  const [flash, setFlash] = useState<string | null>(null);
  const busy = useRef(false);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const queue = triageQueue(items, mode, finished);
  const index = Math.min(position, Math.max(0, queue.length - 1));
  const current = queue[index];
  const siblings = triageSiblings(queue, current);

  useEffect(() => () => void (flashTimer.current && clearTimeout(flashTimer.current)), []);

  const showFlash = (message: string) => {
    if (flashTimer.current) clearTimeout(flashTimer.current);
    setFlash(message);
    flashTimer.current = setTimeout(() => setFlash(null), FLASH_MS);
  };
  const count = (patch: Partial<typeof counts>) =>
    setCounts((c) => ({
      reviewed: c.reviewed + (patch.reviewed ?? 0),
      starred: c.starred + (patch.starred ?? 0),
      filed: c.filed + (patch.filed ?? 0),
      archived: c.archived + (patch.archived ?? 0),
    }));
  const finish = (ids: string[]) => setFinished((set) => new Set([...set, ...ids]));
  const setMode = (next: TriageMode) => {
    setModeState(next);
    setPosition(0);
    setFinished(new Set());
  };
  const move = (step: number) => setPosition(Math.max(0, Math.min(queue.length - 1, index + step)));

  /** Runs one action unless another runs; the patch is kept locally once the core took it. */
  const act = async (work: () => Promise<string | null>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      const message = await work();
      if (message) showFlash(message);
    } catch (failure) {
      showFlash(`操作失败：${describeError(failure)}`);
    } finally {
      busy.current = false;
    }
  };
  const patch = async (item: AssetListItem, fields: TriageEdit) => {
    const id = item.id;
    await onUpdateMeta({ asset_id: id, ...fields });
    setEdits((all) => ({ ...all, [id]: { ...all[id], ...fields } }));
  };

  const toggleFavorite = (item: AssetListItem) =>
    act(async () => {
      const next = !item.is_favorite;
      await patch(item, { is_favorite: next });
      count({ reviewed: 1, starred: next ? 1 : 0 });
      return next ? t("★ 已标星收藏", "★ Added to Favourites") : t("已取消星标", "Favourite removed");
    });
  const rate = (item: AssetListItem, value: number) =>
    act(async () => {
      await patch(item, { rating: value });
      count({ reviewed: 1 });
      if (mode === "unrated" && value > 0) finish([item.id]);
      return value === 0 ? t("已清零评分", "Rating cleared") : t(`${"★".repeat(value)} 已评 ${value} 星`, `${"★".repeat(value)} Rated ${value} stars`);
    });
  const archive = (item: AssetListItem) =>
    act(async () => {
      await patch(item, { is_archived: true });
      finish([item.id]);
      count({ reviewed: 1, archived: 1 });
      return t("× 已淘汰移入回收站（Ctrl+Z 可撤回）", "× Discarded to the Trash (Ctrl+Z to undo)");
    });
  const fileInto = (item: AssetListItem, project: ProjectRecord) =>
    act(async () => {
      const targets = [item, ...(wholeConversation ? triageSiblings(queue, item) : [])];
      for (const target of targets) await patch(target, { project_id: project.id });
      count({ reviewed: targets.length, filed: targets.length });
      setPicker(false);
      if (mode === "unassigned") finish(targets.map((t) => t.id));
      else move(1);
      const name = project.name;
      return targets.length > 1 ? t(`✓ 同对话 ${targets.length} 项已归入「${name}」`, `✓ Filed under “${name}”: ${targets.length} items of the conversation`) : t(`✓ 已归入「${name}」`, `✓ Filed under “${name}”`);
    });
  const createAndFile = async (item: AssetListItem) => {
    const name = (newProject ?? "").trim();
    if (!name) return;
    const project = await onCreateProject(name).catch(() => null);
    setNewProject(null);
    if (project) await fileInto(item, project);
  };
  const saveRecipe = (item: AssetListItem) =>
    act(async () => {
      await onSaveAsRecipe(item);
      count({ reviewed: 1 });
      return t("✦ 已存为可复用提示词模板", "✦ Saved as a reusable prompt template");
    });

  const latest = useRef({ current, picker, newProject, onClose });
  latest.current = { current, picker, newProject, onClose };
  const actions = useRef({ toggleFavorite, rate, archive, saveRecipe, move });
  actions.current = { toggleFavorite, rate, archive, saveRecipe, move };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229) return;
      const { current: item, picker: pickerOpen, newProject: form } = latest.current;
      const action = triageKeyAction(event.key);
      if (!action) return;
      if (inTextField(event.target)) {
        if (action.kind !== "close") return;
        event.preventDefault();
        if (form !== null) setNewProject(null);
        else setPicker(false);
        return;
      }
      event.preventDefault();
      const run = actions.current;
      switch (action.kind) {
        case "close":
          if (pickerOpen) setPicker(false);
          else latest.current.onClose();
          return;
        case "next":
          return run.move(1);
        case "prev":
          return run.move(-1);
        case "picker":
          return setPicker((open) => !open);
      }
      if (!item) return;
      if (action.kind === "favorite") void run.toggleFavorite(item);
      else if (action.kind === "archive") void run.archive(item);
      else if (action.kind === "recipe") void run.saveRecipe(item);
      else if (action.kind === "rate") void run.rate(item, action.value);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const percent = progressPercent(counts.reviewed, queue.length);
  const rating = current?.rating ?? 0;
  const prompt = current?.user_prompt || (current?.revised_prompt ?? "");

  return (
    <div className="cat-backdrop triage-backdrop">
      <div className="cat-dialog cat-dialog--full triage" role="dialog" aria-modal="true" aria-label={t("60 秒极速速筛", "60-Second Triage")}>
        <header className="cat-dialog__head triage__head">
          <h2>{t("60 秒极速速筛", "60-Second Triage")}</h2>
          <div className="cat-segment">
            {TRIAGE_MODES.map(({ mode: m, label }) => (
              <button key={m} type="button" aria-pressed={mode === m} onClick={() => setMode(m)}>
                {label}
              </button>
            ))}
          </div>
          <span className="cat-note">{t("本轮已整理", "Sorted")} {counts.reviewed}</span>
          <span className="cat-note">{t("标星", "Favourites")} {counts.starred}</span>
          <span className="cat-note">{t("归项目", "Filed")} {counts.filed}</span>
          <span className="cat-note">{t("淘汰", "Discarded")} {counts.archived}</span>
          <span className="cat-spacer" />
          <div className="triage__progress" aria-label={t("进度", "Progress")}>
            <span style={{ width: `${percent}%` }} />
          </div>
          <span className="triage__position">
            {queue.length === 0 ? "0 / 0" : `${index + 1} / ${queue.length}`}
          </span>
          <button type="button" className="cat-button" onClick={onClose}>
            {t("完成 (Esc)", "Done (Esc)")}
          </button>
        </header>
        {!current ? (
          <div className="cat-empty triage__done">
            <h3>{t("当前队列已全部整理完毕！", "The queue is all sorted!")}</h3>
            <p>
              {t(
                `本轮共整理 ${counts.reviewed} 项 · 标星 ${counts.starred} 项 · 归入项目 ${counts.filed} 项 · 淘汰 ${counts.archived} 项`,
                `Sorted ${counts.reviewed} · favourites ${counts.starred} · filed ${counts.filed} · discarded ${counts.archived}`,
              )}
            </p>
            {mode !== "all" && (
              <button type="button" className="cat-button" onClick={() => setMode("all")}>
                {t("切换到全部视图继续浏览", "Browse everything")}
              </button>
            )}
            <button type="button" className="cat-button cat-button--primary" onClick={onClose}>
              {t("返回工作台", "Back to the Workbench")}
            </button>
          </div>
        ) : (
          <div className="triage__body">
            <section className="triage__stage">
              <button type="button" className="cat-icon-button" title={t("上一项 (←)", "Previous (←)")} aria-label={t("上一项 (←)", "Previous (←)")} onClick={() => move(-1)}>
                <ChevronLeft size={20} />
              </button>
              <figure className="triage__figure" data-asset-id={current.id}>
                <div className="triage__media">
                  <AssetPreview asset={current} />
                </div>
                <figcaption>
                  <strong>{assetDisplayTitle(current as Parameters<typeof assetDisplayTitle>[0])}</strong>
                  <span className="cat-note">
                    {providerLabel(current.provider)}
                    {(current.width ?? 0) > 0 && ` · ${current.width}×${current.height ?? 0}`}
                    {current.conversation_title && t(` · 对话：${current.conversation_title}`, ` · Conversation: ${current.conversation_title}`)}
                    {siblings.length > 0 && t(` · 同对话还有 ${siblings.length} 项`, ` · ${siblings.length} more in the conversation`)}
                  </span>
                </figcaption>
                <div className="triage__actions">
                  <button type="button" className="cat-button cat-button--danger" onClick={() => void archive(current)}>
                    {t("淘汰 (X)", "Discard (X)")}
                  </button>
                  <button type="button" className="cat-button" onClick={() => void toggleFavorite(current)}>
                    {current.is_favorite === true ? t("已标星 (S)", "Favourite (S)") : t("标星 (S)", "Favourite (S)")}
                  </button>
                  <span className="triage__stars">
                    {[1, 2, 3, 4, 5].map((value) => (
                      <button
                        key={value}
                        type="button"
                        className="cat-icon-button"
                        data-on={value <= rating}
                        title={t(`评为 ${value} 星 (按 ${value})`, `Rate ${value} stars (press ${value})`)}
                        aria-label={t(`评为 ${value} 星 (按 ${value})`, `Rate ${value} stars (press ${value})`)}
                        onClick={() => void rate(current, value === rating ? 0 : value)}
                      >
                        <Star size={16} />
                      </button>
                    ))}
                  </span>
                  <button type="button" className="cat-button" onClick={() => void saveRecipe(current)}>
                    {t("存为提示词模板 (R)", "Save as Prompt Template (R)")}
                  </button>
                  <button type="button" className="cat-button" onClick={() => move(1)}>
                    {t("跳过下一项 (Space)", "Skip (Space)")}
                  </button>
                </div>
              </figure>
              <button
                type="button"
                className="cat-icon-button"
                title={t("下一项 (→ / Space)", "Next (→ / Space)")}
                aria-label={t("下一项 (→ / Space)", "Next (→ / Space)")}
                onClick={() => move(1)}
              >
                <ChevronRight size={20} />
              </button>
            </section>
            <aside className="triage__side">
              <div className="cat-toolbar">
                <button type="button" className="cat-button" aria-expanded={picker} onClick={() => setPicker((o) => !o)}>
                  {t("一键归入项目 (P)", "File under a Project (P)")}
                </button>
                <span className="cat-spacer" />
                <button type="button" className="cat-button" onClick={() => setNewProject("")}>
                  {t("新建", "New")}
                </button>
              </div>
              {siblings.length > 0 && (
                <label className="triage__switch">
                  <input
                    type="checkbox"
                    checked={wholeConversation}
                    onChange={(event) => setWholeConversation(event.target.checked)}
                  />
                  {t(`同对话整组归入（共 ${siblings.length + 1} 项一步归齐）`, `File the whole conversation (${siblings.length + 1} items at once)`)}
                </label>
              )}
              {newProject !== null && (
                <form
                  className="cat-inline-form"
                  onSubmit={(event) => {
                    event.preventDefault();
                    void createAndFile(current);
                  }}
                >
                  <input
                    autoFocus
                    value={newProject}
                    placeholder={t("项目名称，回车即归入…", "Project name, Enter files it…")}
                    onChange={(event) => setNewProject(event.target.value)}
                  />
                  <button type="submit" className="cat-button cat-button--primary" disabled={newProject.trim() === ""}>
                    {t("归入", "File")}
                  </button>
                </form>
              )}
              {(picker || newProject === null) && (
                <ul className="triage__projects" data-open={picker}>
                  {projects.length === 0 && <li className="cat-note">{t("暂无项目，点右上角「新建」即可立刻开始整组归类。", "No projects yet: click “New” at the top right to start filing.")}</li>}
                  {projects.map((project) => (
                    <li key={project.id}>
                      <button type="button" onClick={() => void fileInto(current, project)}>
                        <span className="cat-dot" style={{ background: project.color || "#2ea3a8" }} />
                        <span>{project.name}</span>
                        <span className="cat-note">{project.asset_count}</span>
                      </button>
                    </li>
                  ))}
                </ul>
              )}
              <h4>{t("提示词摘要", "Prompt Summary")}</h4>
              <p className="triage__prompt">{prompt || "—"}</p>
            </aside>
          </div>
        )}
        {flash && (
          <div className="triage__flash" role="status">
            {flash}
          </div>
        )}
      </div>
    </div>
  );
}
