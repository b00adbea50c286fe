import { Check, Minus } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { AssetListItem, VaultOverviewState } from "../bridge/records.ts";
import { assignEntries, tagCandidates, type AssignEntry, type TagCandidate } from "./quickLists.ts";
import type { AssetActions } from "./useAssetActions.ts";
import "./actions.css";
import { useLocalise } from "../i18n/language.ts";

/** Closes on a click outside the element. */
function useOutsideClose(onClose: () => void) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const outside = (event: MouseEvent) => !ref.current?.contains(event.target as Node) && onClose();
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [onClose]);
  return ref;
}

/** Arrow keys move a wrapping highlight, Enter runs it, Escape closes; nothing while composing. */
function listKeys(length: number, highlight: number, setHighlight: (n: number) => void, run: () => void, onClose: () => void) {
  return (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === "ArrowDown" && length > 0) {
      event.preventDefault();
      setHighlight((highlight + 1) % length);
    } else if (event.key === "ArrowUp" && length > 0) {
      event.preventDefault();
      setHighlight((highlight - 1 + length) % length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      run();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };
}

export interface QuickProps {
  targets: AssetListItem[];
  overview: VaultOverviewState | null;
  actions: AssetActions;
  onClose(): void;
}

/** Assigns the targets to a project or category, or to a project made on the spot. */
export function QuickAssign({ targets, overview, actions, onClose }: QuickProps) {
  const t = useLocalise();
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const running = useRef(false);
  const ref = useOutsideClose(onClose);
  const projects = overview?.projects ?? [];
  const categories = overview?.categories ?? [];
  const entries = assignEntries(query, projects, categories);
  const n = targets.length;
  const ids = targets.map((row) => row.id);

  const run = async (entry: AssignEntry | undefined) => {
    if (!entry || running.current) return;
    running.current = true;
    try {
      if (entry.kind === "create") await actions.createProjectAndAssign(entry.name, ids);
      else {
        const field = entry.kind === "project" ? "project_id" : "category_id";
        if (n === 1) {
          await actions.updateOne(
            ids[0]!,
            { [field]: entry.id },
            entry.kind === "project" ? t(`已归入项目「${entry.name}」（Ctrl+Z 可撤回）`, `Filed under project “${entry.name}” (Ctrl+Z to undo)`) : t(`已设为分类「${entry.name}」（Ctrl+Z 可撤回）`, `Set as category “${entry.name}” (Ctrl+Z to undo)`),
          );
        } else {
          await actions.batchUpdate(
            ids,
            { [field]: entry.id },
            entry.kind === "project" ? t(`已将 ${n} 项归入「${entry.name}」（Ctrl+Z 可撤回）`, `Filed ${n} items under “${entry.name}” (Ctrl+Z to undo)`) : t(`已将 ${n} 项设为「${entry.name}」（Ctrl+Z 可撤回）`, `Set ${n} items to “${entry.name}” (Ctrl+Z to undo)`),
          );
        }
      }
    } finally {
      running.current = false;
      onClose();
    }
  };

  return (
    <div ref={ref} className="quick-popover glass-popover" role="dialog" aria-label={t("快速归类", "Quick File")}>
      <div className="quick-popover__field">
        <input
          autoFocus
          value={query}
          placeholder={t(`快速归类 (${n} 项)：搜索或直接输入新项目名…`, `Quick file (${n}): search, or type a new project name…`)}
          onChange={(event) => {
            setQuery(event.target.value);
            setHighlight(0);
          }}
          onKeyDown={listKeys(entries.length, highlight, setHighlight, () => void run(entries[highlight]), onClose)}
        />
        <kbd>F</kbd>
      </div>
      <div className="quick-popover__list" role="listbox">
        {entries.map((entry, index) => (
          <div key={`${entry.group}-${entry.kind}-${entry.id}-${entry.name}`}>
            {(index === 0 || entries[index - 1]!.group !== entry.group) && <p className="menu-label">{entry.group}</p>}
            <button
              type="button"
              role="option"
              aria-selected={index === highlight}
              className="quick-popover__row"
              onMouseEnter={() => setHighlight(index)}
              onClick={() => void run(entry)}
            >
              {entry.kind === "project" && entry.id !== "" && (
                <span className="quick-popover__dot" style={{ background: entry.color || "var(--text-muted)" }} />
              )}
              <span className="quick-popover__grow">{entry.label}</span>
              <span className="quick-popover__detail">{entry.detail}</span>
            </button>
          </div>
        ))}
      </div>
      <div className="quick-popover__footer">
        <span>{t("支持 Ctrl+Z 撤销 · 若项目配置了自动标签将一并追加", "Ctrl+Z undoes · a project's auto tags are added too")}</span>
        <span>{t("Enter 确认", "Enter to confirm")}</span>
      </div>
    </div>
  );
}

/** Adds or removes tags on the targets; it stays open for one tag after another. */
export function QuickTag({ targets, overview, actions, onClose }: QuickProps) {
  const t = useLocalise();
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const [busyTag, setBusyTag] = useState<string | null>(null);
  // Tags changed here, so the counts follow before the list is read again.
  const [local, setLocal] = useState<AssetListItem[]>(targets);
  const input = useRef<HTMLInputElement>(null);
  const ref = useOutsideClose(onClose);
  const vaultTags = overview?.tags ?? [];
  const groups = overview?.tag_groups ?? [];
  const rows = tagCandidates(query, vaultTags, local);
  const n = local.length;
  const ids = local.map((row) => row.id);
  const colorOf = (tag: string) => {
    let color: string | null = null;
    for (const group of groups) if (group.tags.includes(tag)) color = group.color;
    return color;
  };

  const toggle = async (candidate: TagCandidate | undefined) => {
    if (!candidate || busyTag !== null) return;
    const name = candidate.name;
    const add = candidate.state !== "all";
    setBusyTag(name);
    try {
      let ok: boolean;
      if (n === 1) {
        const tags = local[0]!.tags;
        ok = await actions.updateOne(
          ids[0]!,
          { tags: add ? [...tags.filter((t) => t !== name), name] : tags.filter((t) => t !== name) },
          add ? t(`已添加标签 #${name}`, `Tag added: #${name}`) : t(`已移除标签 #${name}`, `Tag removed: #${name}`),
        );
      } else {
        ok = await actions.batchUpdate(ids, add ? { add_tags: [name] } : { remove_tags: [name] }, add ? t(`已为 ${n} 项添加 #${name}`, `Tag added: #${name} to ${n} items`) : t(`已从 ${n} 项移除 #${name}`, `Tag removed: #${name} from ${n} items`));
      }
      if (ok) {
        setLocal((rows0) =>
          rows0.map((row) => {
            const tags = row.tags.filter((t) => t !== name);
            return { ...row, tags: add ? [...tags, name] : tags };
          }),
        );
        if (query.trim().replace(/^#+/, "").toLowerCase() === name.toLowerCase()) setQuery("");
      }
    } finally {
      setBusyTag(null);
      input.current?.focus();
    }
  };

  return (
    <div ref={ref} className="quick-popover glass-popover" role="dialog" aria-label={t("快速打标", "Quick Tag")}>
      <div className="quick-popover__field">
        <input
          ref={input}
          autoFocus
          value={query}
          placeholder={t(`快速打标 (${n} 项)：搜索或输入新标签回车…`, `Quick tag (${n}): search, or type a new tag and Enter…`)}
          onChange={(event) => {
            setQuery(event.target.value);
            setHighlight(0);
          }}
          onKeyDown={listKeys(rows.length, highlight, setHighlight, () => void toggle(rows[highlight]), onClose)}
        />
        <button type="button" className="quick-popover__done" onClick={onClose}>
          {t("完成", "Done")}
        </button>
      </div>
      <div className="quick-popover__list" role="listbox">
        {rows.length === 0 && <p className="menu-label">{t("直接输入标签名并按回车创建", "Type a tag name and press Enter to create it")}</p>}
        {rows.map((row, index) => (
          <button
            key={`${row.isNew ? "new:" : ""}${row.name}`}
            type="button"
            role="option"
            aria-selected={index === highlight}
            className="quick-popover__row"
            disabled={busyTag === row.name}
            onMouseEnter={() => setHighlight(index)}
            onClick={() => void toggle(row)}
          >
            <span className="quick-popover__box" data-state={row.state}>
              {row.state === "all" ? <Check size={10} /> : row.state === "some" ? <Minus size={10} /> : null}
            </span>
            <span className="quick-popover__dot" style={{ background: colorOf(row.name) ?? "transparent" }} />
            <span className="quick-popover__grow">{row.isNew ? t(`创建并添加 #${row.name}`, `Create and add #${row.name}`) : `#${row.name}`}</span>
            <span className="quick-popover__detail tabular-nums">
              {row.isNew ? t("新建", "New") : row.state === "some" ? `${row.carried}/${n}` : row.vaultCount}
            </span>
          </button>
        ))}
      </div>
      <div className="quick-popover__footer">
        <span>{t("Enter 连续切换多个标签 · Ctrl+Z 可撤回", "Enter toggles tag after tag · Ctrl+Z undoes")}</span>
        <span>{t("ESC 关闭", "Esc to close")}</span>
      </div>
    </div>
  );
}
