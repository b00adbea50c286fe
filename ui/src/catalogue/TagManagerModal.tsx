import { Trash2, X } from "lucide-react";
import { useEffect, useState } from "react";
import type { TagGroupRecord, TagRecord } from "../bridge/records.ts";
import {
  GROUP_COLORS,
  groupOfTag,
  newTagGroup,
  NEW_GROUP_COLORS,
  readTagGroups,
  renameTarget,
  toggleTagInGroup,
  type TagGroup,
} from "./tagGroups.ts";
import "./catalogue.css";
import { useLocalise } from "../i18n/language.ts";

export interface TagManagerProps {
  tags: readonly TagRecord[];
  tagGroups: readonly TagGroupRecord[];
  onSaveTagGroups(groups: TagGroup[]): Promise<void>;
  onRenameOrMergeTag(oldName: string, newName: string): Promise<void>;
  onClose(): void;
}

/** Groups the vault's tags into coloured groups and renames or merges tags. */
export default function TagManagerModal({ tags, tagGroups, onSaveTagGroups, onRenameOrMergeTag, onClose }: TagManagerProps) {
  const t = useLocalise();
  const groups = readTagGroups(tagGroups);
  const [selectedId, setSelectedId] = useState<string | null>(groups[0]?.id ?? null);
  const [newName, setNewName] = useState("");
  const [newColor, setNewColor] = useState(NEW_GROUP_COLORS[0]!);
  const [filter, setFilter] = useState("");
  const [renaming, setRenaming] = useState<{ tag: string; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const selected = groups.find((g) => g.id === selectedId) ?? null;

  // Escape closes the dialog; inside the rename field it only closes the row (handled there).
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  const names = new Set(tags.map((t) => t.name));

  const run = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const createGroup = () =>
    run(async () => {
      if (newName.trim() === "") return;
      const group = newTagGroup(newName, newColor, Date.now());
      await onSaveTagGroups([...groups, group]);
      setSelectedId(group.id);
      setNewName("");
    });

  const deleteGroup = (id: string) =>
    run(async () => {
      const rest = groups.filter((g) => g.id !== id);
      await onSaveTagGroups(rest);
      if (id === selectedId) setSelectedId(rest[0]?.id ?? null);
    });

  const submitRename = () => {
    if (!renaming) return;
    const next = renameTarget(renaming.tag, renaming.text);
    const old = renaming.tag;
    setRenaming(null);
    if (next !== null) void run(() => onRenameOrMergeTag(old, next));
  };

  const needle = filter.trim().toLowerCase();
  const shown = needle === "" ? tags : tags.filter((t) => t.name.toLowerCase().includes(needle));

  return (
    <div className="cat-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="cat-dialog tagm" role="dialog" aria-modal="true" aria-label={t("标签分组与治理中心", "Tag Groups and Tidying")}>
        <header className="cat-dialog__head">
          <div>
            <h2>{t("标签分组与治理中心", "Tag Groups and Tidying")}</h2>
            <p>{t("按色系分组整理标签（如「风格 / 材质 / 项目阶段」），或一键重命名与合并同义标签", "Group tags by colour (e.g. style / material / stage), or rename and merge synonyms in one step")}</p>
          </div>
          <span className="cat-spacer" />
          <button type="button" className="cat-icon-button" aria-label={t("关闭", "Close")} onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="tagm__body">
          <section className="tagm__groups">
            <h3>{t("标签分组", "Tag Groups")} ({groups.length})</h3>
            {groups.length === 0 && <p className="cat-note">{t("尚未创建分组。下方输入分组名即可按色点区分标签体系。", "No groups yet: type a group name below to tell tag families apart by colour.")}</p>}
            {groups.map((group) => (
              <div key={group.id} className="tagm__group" data-selected={group.id === selectedId}>
                <button type="button" className="tagm__group-pick" onClick={() => setSelectedId(group.id)}>
                  <span className="cat-dot" style={{ background: group.color }} />
                  <span>{group.name}</span>
                  <span className="cat-note">{group.tags.length}</span>
                </button>
                <button
                  type="button"
                  className="cat-icon-button"
                  title={t("删除分组（不会删除标签本身）", "Delete the group (the tags stay)")}
                  aria-label={t("删除分组（不会删除标签本身）", "Delete the group (the tags stay)")}
                  disabled={busy}
                  onClick={() => void deleteGroup(group.id)}
                >
                  <Trash2 size={13} />
                </button>
              </div>
            ))}
            {selected && (
              <div className="tagm__selected">
                <span>{t("分组色标", "Group colour")} · {selected.name}</span>
                <div className="tagm__colors">
                  {GROUP_COLORS.map((color) => (
                    <button
                      key={color}
                      type="button"
                      className="tagm__color"
                      aria-label={color}
                      aria-pressed={color === selected.color}
                      data-current={color === selected.color}
                      style={{ background: color }}
                      disabled={busy}
                      onClick={() =>
                        void run(() =>
                          onSaveTagGroups(groups.map((g) => (g.id === selected.id ? { ...g, color } : g))),
                        )
                      }
                    />
                  ))}
                </div>
                <p className="cat-note">{t("点击右侧任意标签前面的圆点即可归入或移出该分组。", "Click the dot before any tag on the right to put it in or take it out of this group.")}</p>
              </div>
            )}
            <form
              className="tagm__new"
              onSubmit={(event) => {
                event.preventDefault();
                void createGroup();
              }}
            >
              <input
                value={newName}
                placeholder={t("新建分组名称（如：风格、光影）…", "New group name (e.g. style, light)…")}
                onChange={(event) => setNewName(event.target.value)}
              />
              <div className="tagm__colors">
                {NEW_GROUP_COLORS.map((color) => (
                  <button
                    key={color}
                    type="button"
                    className="tagm__color"
                    aria-label={color}
                    aria-pressed={color === newColor}
                    data-current={color === newColor}
                    style={{ background: color }}
                    onClick={() => setNewColor(color)}
                  />
                ))}
              </div>
              <button type="submit" className="cat-button cat-button--primary" disabled={busy || newName.trim() === ""}>
                {t("新建", "New")}
              </button>
            </form>
          </section>
          <section className="tagm__tags">
            <div className="cat-toolbar">
              <input
                className="tagm__filter"
                value={filter}
                placeholder={t(`筛选全部 ${tags.length} 个标签…`, `Filter all ${tags.length} tags…`)}
                onChange={(event) => setFilter(event.target.value)}
              />
              {selected && <span className="cat-badge">{t(`当前分配至「${selected.name}」`, `Assigning to “${selected.name}”`)}</span>}
            </div>
            {shown.length === 0 && <p className="cat-note">{t("暂无匹配标签", "No matching tags")}</p>}
            <ul className="tagm__list">
              {shown.map((tag) => {
                const name = tag.name;
                if (renaming?.tag === name) {
                  const target = renameTarget(name, renaming.text);
                  const merging = target !== null && names.has(target);
                  return (
                    <li key={name} className="tagm__row">
                      <input
                        autoFocus
                        value={renaming.text}
                        placeholder={t("输入新标签名（若同名将自动合并）…", "New tag name (an existing name merges them)…")}
                        onChange={(event) => setRenaming({ tag: name, text: event.target.value })}
                        onKeyDown={(event) => {
                          if (event.key === "Escape") {
                            event.stopPropagation();
                            setRenaming(null);
                          } else if (event.key === "Enter") submitRename();
                        }}
                      />
                      {merging && <span className="cat-chip cat-chip--warn">{t("将合并", "Merges")}</span>}
                      <button type="button" className="cat-button cat-button--primary" disabled={busy} onClick={submitRename}>
                        {merging ? t("确认合并", "Merge") : t("保存", "Save")}
                      </button>
                      <button type="button" className="cat-button" onClick={() => setRenaming(null)}>
                        {t("取消", "Cancel")}
                      </button>
                    </li>
                  );
                }
                const holder = groupOfTag(groups, name);
                const inSelected = selected?.tags.includes(name) ?? false;
                return (
                  <li key={name} className="tagm__row" data-tag={name}>
                    {selected && (
                      <input
                        type="checkbox"
                        checked={inSelected}
                        style={{ accentColor: selected.color }}
                        title={inSelected ? t(`从「${selected.name}」移除`, `Remove from “${selected.name}”`) : t(`加入分组「${selected.name}」`, `Add to the group “${selected.name}”`)}
                        aria-label={inSelected ? t(`从「${selected.name}」移除`, `Remove from “${selected.name}”`) : t(`加入分组「${selected.name}」`, `Add to the group “${selected.name}”`)}
                        disabled={busy}
                        onChange={() => void run(() => onSaveTagGroups(toggleTagInGroup(groups, selected.id, name)))}
                      />
                    )}
                    <span className="tagm__name">#{name}</span>
                    {holder && (
                      <span className="cat-chip" style={{ color: holder.color }}>
                        {holder.name}
                      </span>
                    )}
                    <span className="cat-spacer" />
                    <span className="cat-note">{t(`${tag.asset_count} 项`, `${tag.asset_count} items`)}</span>
                    <button
                      type="button"
                      className="cat-button"
                      title={t("重命名或合并到其他标签", "Rename, or merge into another tag")}
                      disabled={busy}
                      onClick={() => setRenaming({ tag: name, text: name })}
                    >
                      {t("改名/合并", "Rename / Merge")}
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        </div>
      </div>
    </div>
  );
}
