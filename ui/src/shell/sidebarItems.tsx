import { ChevronDown, ChevronRight } from "lucide-react";
import { useState, type DragEvent, type MouseEvent, type ReactNode } from "react";
import { ASSET_DRAG_TYPE } from "../gallery/AssetCard.tsx";
import { draggedAssetIds, isAssetDrag } from "../gallery/assetDrag.ts";
import type { ProjectNode } from "./projectTree.ts";
import { useLocalise } from "../i18n/language.ts";

/** Building blocks of the sidebar: entries, collapsible sections, inline name fields and the project form. */

export const PROJECT_SWATCHES = ["#5eb3b8", "#dfa944", "#e06c65", "#7cb874", "#9c82d6", "#d9825b", "#6a9ae2", "#b4432e"];

/** Automatic tags as typed: split on commas (ASCII or full-width) and white space, empty pieces dropped. */
export function splitAutoTags(text: string): string[] {
  return text.split(/[,，\s]+/u).filter((tag) => tag !== "");
}


export interface ProjectUpdate {
  projectId: string;
  name: string;
  color: string;
  autoTags: string[];
  description: string;
}

interface EntryProps {
  icon: ReactNode;
  label: string;
  count?: ReactNode;
  active: boolean;
  title?: string;
  indent?: number;
  onClick(): void;
  onMiddleClick?(): void;
  onContextMenu?(event: MouseEvent): void;
  /** Buttons shown while the pointer is over the row, in place of the count. */
  hoverActions?: ReactNode;
  /** A row that takes gallery cards dropped on it. */
  drop?: { marked: boolean; onOver(): void; onLeave(): void; onDrop(ids: string[]): void };
  children?: ReactNode;
}

export function Entry({
  icon,
  label,
  count,
  active,
  title,
  indent = 0,
  onClick,
  onMiddleClick,
  onContextMenu,
  hoverActions,
  drop,
  children,
}: EntryProps) {
  // The hover buttons are made when the pointer first comes over the row, then kept: a long
  // sidebar draws without them.
  const [actionsMade, setActionsMade] = useState(false);
  return (
    <div
      role="button"
      tabIndex={0}
      className="side-entry"
      data-active={active}
      data-drop-target={drop?.marked === true || undefined}
      title={title ?? label}
      onDragOver={
        drop &&
        ((event: DragEvent) => {
          if (!isAssetDrag(event.dataTransfer?.types)) return;
          event.preventDefault();
          drop.onOver();
        })
      }
      onDragLeave={drop?.onLeave}
      onDrop={
        drop &&
        ((event: DragEvent) => {
          if (!isAssetDrag(event.dataTransfer?.types)) return;
          event.preventDefault();
          drop.onDrop(draggedAssetIds(event.dataTransfer.getData(ASSET_DRAG_TYPE)));
        })
      }
      style={indent ? { paddingLeft: 10 + indent } : undefined}
      onClick={onClick}
      onKeyDown={(event) => event.key === "Enter" && onClick()}
      onContextMenu={
        onContextMenu &&
        ((event: MouseEvent) => {
          event.preventDefault();
          event.stopPropagation();
          onContextMenu(event);
        })
      }
      onMouseDown={(event: MouseEvent) => {
        if (event.button === 1 && onMiddleClick) {
          event.preventDefault();
          onMiddleClick();
        }
      }}
      onMouseEnter={hoverActions && !actionsMade ? () => setActionsMade(true) : undefined}
    >
      <span className="side-entry__icon">{icon}</span>
      <span className="side-entry__label">{label}</span>
      {children}
      {actionsMade && hoverActions && <span className="side-entry__hover">{hoverActions}</span>}
      {count !== undefined && count !== null && <span className="side-entry__count tabular-nums">{count}</span>}
    </div>
  );
}

interface SectionProps {
  title: string;
  count?: number;
  open: boolean;
  onToggle(): void;
  actions?: ReactNode;
  children: ReactNode;
}

// A small action inside a sidebar row; the click stays with the button, not the row.
export function MiniButton({ title, danger, onPress, children }: { title: string; danger?: boolean; onPress(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={danger ? "side-mini side-mini--danger" : "side-mini"}
      title={title}
      onClick={(event: MouseEvent) => {
        event.stopPropagation();
        onPress();
      }}
    >
      {children}
    </button>
  );
}

export function Section({ title, count, open, onToggle, actions, children }: SectionProps) {
  return (
    <section className="side-section">
      <header className="side-section__head">
        <button type="button" className="side-section__toggle" aria-expanded={open} onClick={onToggle}>
          {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
          <span>{title}</span>
          {count !== undefined && <span className="side-section__count tabular-nums">{count}</span>}
        </button>
        {actions}
      </header>
      {open && <div className="side-section__body">{children}</div>}
    </section>
  );
}

export function NameField(props: { placeholder: string; onSubmit(name: string): void; onClose(): void }) {
  return (
    <input
      className="side-field"
      autoFocus
      placeholder={props.placeholder}
      onKeyDown={(event) => {
        if (event.key === "Escape") props.onClose();
        if (event.key === "Enter") {
          const name = event.currentTarget.value.trim();
          if (name !== "") props.onSubmit(name);
          props.onClose();
        }
      }}
      onBlur={props.onClose}
    />
  );
}

export function ProjectForm({ project, onSave, onClose }: { project: ProjectNode; onSave: (update: ProjectUpdate) => void; onClose(): void }) {
  const t = useLocalise();
  const [name, setName] = useState(project.name);
  const [color, setColor] = useState(project.color || PROJECT_SWATCHES[0]!);
  const [tags, setTags] = useState((project.auto_tags ?? []).join(", "));
  const [description, setDescription] = useState(project.description ?? "");
  return (
    <form
      className="project-form"
      onKeyDown={(event) => event.key === "Escape" && onClose()}
      onSubmit={(event) => {
        event.preventDefault();
        if (name.trim() === "") return;
        onSave({ projectId: project.id, name: name.trim(), color, autoTags: splitAutoTags(tags), description: description.trim() });
        onClose();
      }}
    >
      <strong>{t("编辑项目 &amp; 自动标签", "Edit Project &amp; Auto Tags")}</strong>
      <input className="side-field" aria-label={t("项目名称", "Project name")} value={name} onChange={(e) => setName(e.target.value)} autoFocus />
      <div className="project-form__swatches" role="radiogroup" aria-label={t("项目颜色", "Project colour")}>
        {PROJECT_SWATCHES.map((swatch) => (
          <button
            key={swatch}
            type="button"
            role="radio"
            aria-checked={color === swatch}
            aria-label={swatch}
            className="color-swatch"
            data-active={color === swatch}
            style={{ background: swatch }}
            onClick={() => setColor(swatch)}
          />
        ))}
      </div>
      <label>
        {t("归入此项目时自动追加标签（逗号分隔）：", "Tags added when filing under this project (comma-separated):")}
        <input className="side-field" placeholder={t("如：小红书, 待精修", "e.g. rednote, to retouch")} value={tags} onChange={(e) => setTags(e.target.value)} />
      </label>
      <label>
        {t("项目说明（兼容 Eagle 文件夹备注）：", "Description (as Eagle folder notes):")}
        <input
          className="side-field"
          placeholder={t("可选说明…", "Optional description…")}
          value={description}
          onChange={(e) => setDescription(e.target.value)}
        />
      </label>
      <div className="side-form__buttons">
        <button type="button" className="link-button" onClick={onClose}>
          {t("取消", "Cancel")}
        </button>
        <button type="submit" className="small-primary">
          {t("保存设置", "Save")}
        </button>
      </div>
    </form>
  );
}

/** The left navigation: library header, fixed scopes, kinds, smart folders, projects, categories, providers, tags. */
