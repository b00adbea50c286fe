import { Star, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { AssetDetail, AssetListItem, JsonObject } from "../bridge/records.ts";
import type { ProjectNode } from "../shell/projectTree.ts";
import { annotationsOf } from "./annotations.ts";
import { projectPath, projectTreeOrder } from "./projectOrder.ts";
import { num, strings, tagColor, text, type InspectorHost } from "./types.ts";

interface Props {
  item: AssetListItem;
  detail: AssetDetail;
  projects: JsonObject[];
  categories: JsonObject[];
  tagGroups: JsonObject[];
  host: InspectorHost;
  onUpdate(fields: JsonObject): void;
}

/** The asset's own project list: `project_ids` without repeats, else its single project. */
export function assetProjectIds(item: AssetListItem): string[] {
  const ids = [...new Set(strings(item.project_ids).filter((id) => id !== ""))];
  if (ids.length > 0) return ids;
  return text(item.project_id) ? [text(item.project_id)] : [];
}

function ProjectPicker({
  projects,
  chosen,
  onToggle,
  onClose,
}: {
  projects: ProjectNode[];
  chosen: string[];
  onToggle(id: string): void;
  onClose(): void;
}) {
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
    <div ref={ref} className="inspector-popover glass-popover" role="dialog" aria-label="选择项目">
      <div className="inspector-popover__head">
        <span>可同时勾选多个项目 / 子项目</span>
        <span className="tabular-nums">{chosen.length} 已选</span>
      </div>
      {projects.length === 0 && <p className="inspector-muted">暂无项目，请在左侧栏新建项目空间</p>}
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
  const [picker, setPicker] = useState(false);
  const [tagDraft, setTagDraft] = useState("");
  const nodes = projects as unknown as ProjectNode[];
  const chosen = assetProjectIds(item);
  const rating = num(item.rating);
  const tags = strings(item.tags);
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
    <section className="inspector-section" aria-label="归属与标签">
      <div className="inspector-row">
        <span className="inspector-label">
          归属项目 (F){chosen.length > 1 ? ` · 多属 ${chosen.length} 项` : ""}
        </span>
        <span className="inspector-anchor">
          <button type="button" className="link-button" onClick={() => setPicker((open) => !open)}>
            {chosen.length > 0 ? "添加 / 调整" : "分配项目"}
          </button>
          {picker && <ProjectPicker projects={nodes} chosen={chosen} onToggle={toggleProject} onClose={() => setPicker(false)} />}
        </span>
      </div>
      <div className="inspector-chips">
        {chosen.length === 0 && (
          <button type="button" className="inspector-chip inspector-chip--empty" onClick={() => setPicker(true)}>
            未分配项目 · 点击归入
          </button>
        )}
        {chosen.map((id) => {
          const project = nodes.find((p) => p.id === id);
          const name = project?.name ?? id;
          return (
            <span key={id} className="inspector-chip" title={projectPath(nodes, id)}>
              <span className="inspector-dot" style={{ background: project?.color || "var(--text-muted)" }} />
              {name}
              <button type="button" className="inspector-chip__remove" aria-label={`移出项目 ${name}`} onClick={() => toggleProject(id)}>
                <X size={11} />
              </button>
            </span>
          );
        })}
      </div>

      <label className="inspector-field">
        <span className="inspector-label">资产类别</span>
        <select value={text(item.category_id)} onChange={(event) => onUpdate({ category_id: event.target.value })}>
          <option value="">未分类</option>
          {categories.map((category) => (
            <option key={text(category.id)} value={text(category.id)}>
              {text(category.name)}
            </option>
          ))}
        </select>
      </label>

      <div className="inspector-field">
        <span className="inspector-label">评级 (0–5)</span>
        <span className="inspector-stars" role="group" aria-label="评级">
          {[1, 2, 3, 4, 5].map((n) => (
            <button
              key={n}
              type="button"
              aria-label={`评为 ${n} 星`}
              aria-pressed={n <= rating}
              className="inspector-star"
              onClick={() => onUpdate({ rating: rating === n ? 0 : n })}
            >
              <Star size={15} fill={n <= rating ? "currentColor" : "none"} />
            </button>
          ))}
        </span>
      </div>

      <div className="inspector-chips" aria-label="标签">
        {tags.map((tag) => (
          <span key={tag} className="inspector-chip" style={{ borderColor: tagColor(tagGroups, tag) ?? undefined }}>
            #{tag}
            <button
              type="button"
              className="inspector-chip__remove"
              aria-label={`移除标签 ${tag}`}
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
        placeholder="添加标签，按回车确认 (快捷键 T)…"
        onChange={(event) => setTagDraft(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.nativeEvent.isComposing) addTag();
        }}
      />

      {annotations.length > 0 && (
        <div className="inspector-annotations">
          <div className="inspector-row">
            <span className="inspector-label">局部框选标注 ({annotations.length})</span>
            {host.onOpenViewer && (
              <button type="button" className="link-button" onClick={() => host.onOpenViewer?.("annotate")}>
                编辑标注
              </button>
            )}
          </div>
          <ol>
            {annotations.map((box, index) => (
              <li key={index}>{box.text || "优化细节并消除瑕疵"}</li>
            ))}
          </ol>
          <button type="button" className="inspector-button inspector-button--wide" onClick={() => host.onSendAnnotationsToRemix(detail)}>
            按标注合成指令发回 AI 改图
          </button>
        </div>
      )}
    </section>
  );
}
