import { Star, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { AssetDetail, AssetListItem, CategoryRecord, ProjectRecord, TagGroupRecord } from "../bridge/records.ts";
import type { AssetFields } from "../actions/index.ts";
import { annotationsOf } from "./annotations.ts";
import { projectPath, projectTreeOrder } from "./projectOrder.ts";
import { tagColor, type InspectorHost } from "./types.ts";
import { useLocalise } from "../i18n/language.ts";

interface Props {
  item: AssetListItem;
  detail: AssetDetail;
  projects: ProjectRecord[];
  categories: CategoryRecord[];
  tagGroups: TagGroupRecord[];
  host: InspectorHost;
  onUpdate(fields: AssetFields): void;
}

/** The asset's own project list: `project_ids` without repeats, else its single project. */
export function assetProjectIds(item: AssetListItem): string[] {
  const ids = [...new Set(item.project_ids.filter((id) => id !== ""))];
  if (ids.length > 0) return ids;
  return item.project_id ? [item.project_id] : [];
}

function ProjectPicker({
  projects,
  chosen,
  onToggle,
  onClose,
}: {
  projects: ProjectRecord[];
  chosen: string[];
  onToggle(id: string): void;
  onClose(): void;
}) {
  const t = useLocalise();
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const outside = (event: MouseEvent) => !ref.current?.contains(event.target as Node) && onClose();
    const escape = (event: KeyboardEvent) => event.key === "Escape" && onClose();
    document.addEventListener("mousedown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [onClose]);
  return (
    <div ref={ref} className="inspector-popover glass-popover" role="dialog" aria-label={t("选择项目", "Choose projects")}>
      <div className="inspector-popover__head">
        <span>{t("可同时勾选多个项目 / 子项目", "Tick several projects or sub-projects")}</span>
        <span className="tabular-nums">{t(`${chosen.length} 已选`, `${chosen.length} chosen`)}</span>
      </div>
      {projects.length === 0 && <p className="inspector-muted">{t("暂无项目，请在左侧栏新建项目空间", "No projects yet: add one in the sidebar")}</p>}
      {projectTreeOrder(projects).map(({ project, depth }) => (
        <button
          key={project.id}
          type="button"
          role="menuitemcheckbox"
          aria-checked={chosen.includes(project.id)}
          className="menu-item"
          style={{ paddingLeft: 10 + 14 * Math.min(depth, 4) }}
          onClick={() => onToggle(project.id)}
        >
          <span className="inspector-check">{chosen.includes(project.id) ? "✓" : ""}</span>
          <span className="inspector-dot" style={{ background: project.color || "var(--text-muted)" }} />
          <span className="inspector-grow">{project.name}</span>
          <span className="inspector-muted tabular-nums">{project.asset_count ?? 0}</span>
        </button>
      ))}
    </div>
  );
}

/** Projects, category, rating, tags and annotations of one asset. */
export function OrganisationPanel({ item, detail, projects, categories, tagGroups, host, onUpdate }: Props) {
  const t = useLocalise();
  const [picker, setPicker] = useState(false);
  const [tagDraft, setTagDraft] = useState("");
  const nodes = projects;
  const chosen = assetProjectIds(item);
  const rating = item.rating;
  const tags = item.tags;
  const annotations = annotationsOf(detail.annotations);

  const toggleProject = (id: string) => {
    const next = chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id];
    onUpdate({ project_ids: next, project_id: next[0] ?? "" });
  };
  const addTag = () => {
    const name = tagDraft.trim().replace(/^#+/, "");
    setTagDraft("");
    if (name === "" || tags.includes(name)) return;
    onUpdate({ tags: [...tags, name] });
  };

  return (
    <section className="inspector-section" aria-label={t("归属与标签", "Projects & Tags")}>
      <div className="inspector-row">
        <span className="inspector-label">
          {t("归属项目 (F)", "Projects (F)")}{chosen.length > 1 ? t(` · 多属 ${chosen.length} 项`, ` · ${chosen.length} projects`) : ""}
        </span>
        <span className="inspector-anchor">
          <button type="button" className="link-button" onClick={() => setPicker((open) => !open)}>
            {chosen.length > 0 ? t("添加 / 调整", "Add / Change") : t("分配项目", "Assign Project")}
          </button>
          {picker && <ProjectPicker projects={nodes} chosen={chosen} onToggle={toggleProject} onClose={() => setPicker(false)} />}
        </span>
      </div>
      <div className="inspector-chips">
        {chosen.length === 0 && (
          <button type="button" className="inspector-chip inspector-chip--empty" onClick={() => setPicker(true)}>
            {t("未分配项目 · 点击归入", "No project · click to assign")}
          </button>
        )}
        {chosen.map((id) => {
          const project = nodes.find((p) => p.id === id);
          const name = project?.name ?? id;
          return (
            <span key={id} className="inspector-chip" title={projectPath(nodes, id)}>
              <span className="inspector-dot" style={{ background: project?.color || "var(--text-muted)" }} />
              {name}
              <button type="button" className="inspector-chip__remove" aria-label={t(`移出项目 ${name}`, `Remove from project ${name}`)} onClick={() => toggleProject(id)}>
                <X size={11} />
              </button>
            </span>
          );
        })}
      </div>

      <label className="inspector-field">
        <span className="inspector-label">{t("资产类别", "Category")}</span>
        <select value={item.category_id ?? ""} onChange={(event) => onUpdate({ category_id: event.target.value })}>
          <option value="">{t("未分类", "Uncategorised")}</option>
          {categories.map((category) => (
            <option key={category.id} value={category.id}>
              {category.name}
            </option>
          ))}
        </select>
      </label>

      <div className="inspector-field">
        <span className="inspector-label">{t("评级 (0–5)", "Rating (0–5)")}</span>
        <span className="inspector-stars" role="group" aria-label={t("评级", "Rating")}>
          {[1, 2, 3, 4, 5].map((n) => (
            <button
              key={n}
              type="button"
              aria-label={t(`评为 ${n} 星`, `Rate ${n} stars`)}
              aria-pressed={n <= rating}
              className="inspector-star"
              onClick={() => onUpdate({ rating: rating === n ? 0 : n })}
            >
              <Star size={15} fill={n <= rating ? "currentColor" : "none"} />
            </button>
          ))}
        </span>
      </div>

      <div className="inspector-chips" aria-label={t("标签", "Tags")}>
        {tags.map((tag) => (
          <span key={tag} className="inspector-chip" style={{ borderColor: tagColor(tagGroups, tag) ?? undefined }}>
            #{tag}
            <button
              type="button"
              className="inspector-chip__remove"
              aria-label={t(`移除标签 ${tag}`, `Remove tag ${tag}`)}
              onClick={() => onUpdate({ tags: tags.filter((t) => t !== tag) })}
            >
              <X size={11} />
            </button>
          </span>
        ))}
      </div>
      <input
        className="inspector-input"
        value={tagDraft}
        placeholder={t("添加标签，按回车确认 (快捷键 T)…", "Add a tag, then Enter (shortcut T)…")}
        onChange={(event) => setTagDraft(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.nativeEvent.isComposing) addTag();
        }}
      />

      {annotations.length > 0 && (
        <div className="inspector-annotations">
          <div className="inspector-row">
            <span className="inspector-label">{t("局部框选标注", "Region Annotations")} ({annotations.length})</span>
            {host.onOpenViewer && (
              <button type="button" className="link-button" onClick={() => host.onOpenViewer?.("annotate")}>
                {t("编辑标注", "Edit Annotations")}
              </button>
            )}
          </div>
          <ol>
            {annotations.map((box, index) => (
              <li key={index}>{box.text || t("优化细节并消除瑕疵", "Refine the details and remove flaws")}</li>
            ))}
          </ol>
          <button type="button" className="inspector-button inspector-button--wide" onClick={() => host.onSendAnnotationsToRemix(detail)}>
            {t("按标注合成指令发回 AI 改图", "Send the Annotations Back to the AI")}
          </button>
        </div>
      )}
    </section>
  );
}
