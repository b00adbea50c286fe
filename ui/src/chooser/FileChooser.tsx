import { ArrowUp, File, Folder, FolderOpen, HardDrive, Home, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { nativeApi } from "../bridge/nativeApi.ts";
import type { LocalDirListing, LocalFsEntry } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import type { ChooserAnswer, ChooserRequest } from "./chooserHost.ts";
import {
  chooserFilters,
  filterAdmits,
  joinPath,
  rememberedFolder,
  rememberFolder,
  saveNameProblem,
  splitPath,
  startOf,
} from "./chooserRules.ts";
import "./chooser.css";

/** Lists one folder: the core's directory listing (null asks for its default folder). */
export type ListFolder = (dirPath: string | null, showHidden: boolean) => Promise<LocalDirListing>;

const listWithCore: ListFolder = (dirPath, showHidden) => nativeApi.listLocalDirectory(dirPath, showHidden);

const TITLES = { open: "打开文件", directory: "选择文件夹", save: "保存文件" } as const;
const ACCEPT_LABELS = { open: "打开", directory: "选择此文件夹", save: "保存" } as const;

function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
  return `${(bytes / 1024 / 1024 / 1024).toFixed(2)} GB`;
}

function formatDate(ms: number): string {
  return ms > 0 ? new Date(ms).toLocaleDateString() : "";
}

function isTextField(target: EventTarget): boolean {
  return target instanceof HTMLInputElement && target.type !== "checkbox";
}

export interface FileChooserProps {
  request: ChooserRequest;
  onDone(answer: ChooserAnswer): void;
  list?: ListFolder;
}

/**
 * The page's own file dialog, for the browser shell, over the core's directory listing: open
 * one or many files through the dialog's type filters, choose a folder, or save under a name
 * (asking before it replaces a file). Cancelling answers null, as the window's dialog does.
 */
export function FileChooser({ request, onDone, list = listWithCore }: FileChooserProps) {
  const { mode, options } = request;
  const multiple = mode === "open" && options.multiple === true;
  const filters = useMemo(() => chooserFilters(options.filters), [options.filters]);
  const start = useMemo(() => startOf(mode, options.defaultPath, rememberedFolder()), [mode, options.defaultPath]);
  const [filterIndex, setFilterIndex] = useState(0);
  const [listing, setListing] = useState<LocalDirListing | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [showHidden, setShowHidden] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [cursor, setCursor] = useState(0);
  const [anchor, setAnchor] = useState(0);
  const [pathText, setPathText] = useState("");
  const [name, setName] = useState(start.name);
  const [confirming, setConfirming] = useState<string | null>(null);
  const loads = useRef(0);
  // Counts the user's edits of the path field: a listing that arrives after the user typed
  // there leaves the typed path alone.
  const pathEdits = useRef(0);
  const listRef = useRef<HTMLDivElement | null>(null);
  const nameRef = useRef<HTMLInputElement | null>(null);

  /** Shows `dir`; resolves with its listing, or null (saying why unless `quiet`). */
  const load = useCallback(
    async (dir: string | null, hidden: boolean, quiet = false): Promise<LocalDirListing | null> => {
      const mine = ++loads.current;
      const editsBefore = pathEdits.current;
      setLoading(true);
      try {
        const next = await list(dir, hidden);
        if (mine !== loads.current) return null;
        setListing(next);
        setProblem(null);
        setSelected([]);
        setCursor(0);
        setAnchor(0);
        if (pathEdits.current === editsBefore) setPathText(next.current_path);
        return next;
      } catch (failure) {
        if (mine === loads.current && !quiet) setProblem(describeError(failure));
        return null;
      } finally {
        if (mine === loads.current) setLoading(false);
      }
    },
    [list],
  );

  useEffect(() => {
    void (async () => {
      // A remembered or given folder that is gone gives way to the listing's default, unless
      // the user went elsewhere meanwhile (a newer listing then answers instead of this one).
      const first = load(start.folder, false, start.folder !== null);
      const mine = loads.current;
      if ((await first) === null && start.folder !== null && loads.current === mine) {
        await load(null, false);
      }
    })();
    // The start is read once, when the chooser opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (mode === "save") nameRef.current?.focus();
    else listRef.current?.focus();
  }, [mode]);

  const filter = filters[filterIndex];
  const entries = useMemo<LocalFsEntry[]>(() => {
    if (!listing) return [];
    const files = mode === "directory" ? [] : listing.files.filter((f) => filterAdmits(filter, f.ext));
    return [...listing.folders, ...files];
  }, [listing, mode, filter]);

  useEffect(() => {
    const row = listRef.current?.querySelector<HTMLElement>(`[data-index="${cursor}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [cursor]);

  const finish = (answer: ChooserAnswer, folder: string | null) => {
    if (answer !== null && folder) rememberFolder(folder);
    onDone(answer);
  };
  const cancel = () => onDone(null);

  const saveInto = (into: LocalDirListing, typed: string) => {
    const why = saveNameProblem(typed);
    if (why) {
      setProblem(why);
      return;
    }
    const leaf = typed.trim();
    const folder = into.folders.find((f) => f.name === leaf);
    if (folder) {
      // A folder's name opens the folder, as in the window's dialog.
      setName("");
      void load(folder.path, showHidden);
      return;
    }
    const target = joinPath(into.current_path, leaf);
    if (into.files.some((f) => f.name === leaf)) setConfirming(target);
    else finish(target, into.current_path);
  };

  const accept = () => {
    if (!listing) return;
    if (mode === "save") {
      saveInto(listing, name);
      return;
    }
    const atCursor = entries[cursor];
    if (mode === "directory") {
      const folder = listing.folders.find((f) => selected.includes(f.path));
      finish(folder ? folder.path : listing.current_path, listing.current_path);
      return;
    }
    let chosen = entries.filter((e) => !e.is_dir && selected.includes(e.path)).map((e) => e.path);
    if (chosen.length === 0 && atCursor && !atCursor.is_dir) chosen = [atCursor.path];
    if (chosen.length === 0) {
      if (atCursor?.is_dir) void load(atCursor.path, showHidden);
      return;
    }
    finish(multiple ? chosen : (chosen[0] ?? null), listing.current_path);
  };

  /** A typed path: a folder opens; a file is chosen (open) or named (save); a new folder is chosen. */
  const goTyped = async () => {
    const typed = pathText.trim();
    if (typed === "") return;
    const target = typed.startsWith("/") ? typed : joinPath(listing?.current_path ?? "/", typed);
    if (await load(target, showHidden, true)) return;
    const { folder, name: leaf } = splitPath(target);
    const parent = folder === "" ? null : await load(folder, showHidden, true);
    if (!parent) {
      setProblem(`找不到：${target}`);
      return;
    }
    if (mode === "directory") {
      // A new name in a folder that exists: the caller makes the folder (a new vault, a
      // plug-in template), as the window's folder dialog lets one name it.
      if (saveNameProblem(leaf) === null && !parent.files.some((f) => f.name === leaf)) finish(target, parent.current_path);
      else setProblem(`不是文件夹：${target}`);
      return;
    }
    if (mode === "save") {
      setName(leaf);
      saveInto(parent, leaf);
      return;
    }
    const file = parent.files.find((f) => f.name === leaf);
    if (!file) setProblem(`找不到文件：${target}`);
    else finish(multiple ? [file.path] : file.path, parent.current_path);
  };

  const choose = (index: number, event: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }) => {
    const entry = entries[index];
    if (!entry) return;
    setCursor(index);
    if (entry.is_dir && mode !== "directory") return;
    if (!entry.is_dir && mode === "save") {
      setName(entry.name);
      return;
    }
    if (multiple && event.shiftKey) {
      const [from, to] = anchor <= index ? [anchor, index] : [index, anchor];
      setSelected(entries.slice(from, to + 1).filter((e) => !e.is_dir).map((e) => e.path));
      return;
    }
    setAnchor(index);
    if (multiple && (event.ctrlKey || event.metaKey)) {
      setSelected((prev) => (prev.includes(entry.path) ? prev.filter((p) => p !== entry.path) : [...prev, entry.path]));
      return;
    }
    setSelected([entry.path]);
  };

  const activate = (entry: LocalFsEntry) => {
    if (entry.is_dir) {
      void load(entry.path, showHidden);
    } else if (mode === "save") {
      setName(entry.name);
      if (listing) saveInto(listing, entry.name);
    } else if (listing) {
      finish(multiple ? [entry.path] : entry.path, listing.current_path);
    }
  };

  const up = () => {
    if (listing?.parent_path) void load(listing.parent_path, showHidden);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // The window's own keys stay quiet while the chooser is open.
    event.stopPropagation();
    if (event.nativeEvent.isComposing) return;
    const inText = isTextField(event.target);
    if (event.key === "Escape") {
      event.preventDefault();
      if (confirming) setConfirming(null);
      else cancel();
      return;
    }
    if (confirming) return;
    if (event.key === "Enter") {
      if (event.target instanceof HTMLButtonElement || event.target instanceof HTMLSelectElement) return;
      event.preventDefault();
      if (event.target instanceof HTMLInputElement && event.target.dataset.role === "path") void goTyped();
      else if (inText) accept();
      else {
        // Enter opens the folder at the cursor; Ctrl+Enter takes what is chosen (in a folder
        // chooser, the folder shown).
        const entry = entries[cursor];
        if (entry?.is_dir && !(event.ctrlKey || event.metaKey)) void load(entry.path, showHidden);
        else accept();
      }
      return;
    }
    if (inText) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (event.altKey && event.key === "ArrowUp") {
        up();
        return;
      }
      if (entries.length === 0) return;
      const next = Math.max(0, Math.min(entries.length - 1, cursor + (event.key === "ArrowDown" ? 1 : -1)));
      choose(next, { ctrlKey: false, metaKey: false, shiftKey: event.shiftKey });
      return;
    }
    if (event.key === "Backspace") {
      event.preventDefault();
      up();
    }
  };

  const onRowClick = (index: number) => (event: MouseEvent) => choose(index, event);
  const title = options.title?.trim() || TITLES[mode];
  const shortcuts = listing?.shortcuts ?? [];
  const chosenCount = selected.length;
  // Open takes the chosen files, else the file or folder at the cursor: in an empty folder
  // there is nothing to take.
  const canAccept = listing !== null && (mode !== "open" || entries[cursor] !== undefined || selected.length > 0);

  return (
    <div className="file-chooser-backdrop" onMouseDown={(event) => event.target === event.currentTarget && cancel()}>
      <div
        className="file-chooser modal-dialog glass-popover"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-mode={mode}
        data-current={listing?.current_path}
        onKeyDown={onKeyDown}
      >
        <header className="file-chooser__head modal-dialog__head">
          <FolderOpen size={15} aria-hidden="true" />
          <h2>{title}</h2>
          <button type="button" className="icon-button" aria-label="关闭" onClick={cancel}>
            <X size={14} />
          </button>
        </header>
        <div className="file-chooser__bar">
          <button
            type="button"
            className="icon-button"
            aria-label="上一级文件夹"
            disabled={!listing?.parent_path}
            onClick={up}
          >
            <ArrowUp size={14} />
          </button>
          <input
            className="file-chooser__path"
            aria-label="路径"
            data-role="path"
            spellCheck={false}
            value={pathText}
            onChange={(event) => {
              pathEdits.current += 1;
              setPathText(event.target.value);
            }}
          />
        </div>
        <nav className="file-chooser__crumbs" aria-label="路径层级">
          {(listing?.breadcrumbs ?? []).map(([label, path], i) => (
            <button key={path ?? i} type="button" className="link-button" onClick={() => path && void load(path, showHidden)}>
              {label}
            </button>
          ))}
        </nav>
        <div className="file-chooser__body">
          <aside className="file-chooser__places" aria-label="位置">
            {shortcuts.map((s) => (
              <button
                key={s.id}
                type="button"
                className="file-chooser__place"
                data-active={listing?.current_path === s.path}
                onClick={() => void load(s.path, showHidden)}
              >
                {s.kind === "vault" ? <HardDrive size={13} /> : s.kind === "home" ? <Home size={13} /> : <Folder size={13} />}
                <span>{s.label}</span>
              </button>
            ))}
          </aside>
          <div
            ref={listRef}
            className="file-chooser__list"
            role="listbox"
            tabIndex={0}
            aria-label="文件夹内容"
            aria-multiselectable={multiple || undefined}
            aria-busy={loading || undefined}
          >
            {listing && entries.length === 0 && !loading && <p className="file-chooser__empty">此文件夹中没有可选的项目</p>}
            {entries.map((entry, index) => (
              <div
                key={entry.path}
                role="option"
                className="file-chooser__row"
                data-index={index}
                data-path={entry.path}
                data-cursor={index === cursor || undefined}
                aria-selected={selected.includes(entry.path)}
                onClick={onRowClick(index)}
                onDoubleClick={() => activate(entry)}
              >
                {entry.is_dir ? <Folder size={14} aria-hidden="true" /> : <File size={14} aria-hidden="true" />}
                <span className="file-chooser__name">{entry.name}</span>
                <span className="file-chooser__size">{entry.is_dir ? "" : formatSize(entry.size)}</span>
                <span className="file-chooser__date">{formatDate(entry.modified_ms)}</span>
              </div>
            ))}
          </div>
        </div>
        <footer className="file-chooser__foot">
          {mode === "save" && (
            <label className="file-chooser__name-field">
              <span>文件名</span>
              <input
                ref={nameRef}
                aria-label="文件名"
                spellCheck={false}
                value={name}
                onChange={(event) => {
                  setName(event.target.value);
                  setProblem(null);
                }}
              />
            </label>
          )}
          {filters.length > 0 && (
            <select
              aria-label="文件类型"
              value={filterIndex}
              onChange={(event) => {
                setFilterIndex(Number(event.target.value));
                setSelected([]);
                setCursor(0);
              }}
            >
              {filters.map((f, i) => (
                <option key={`${f.name}-${i}`} value={i}>
                  {f.name}
                </option>
              ))}
            </select>
          )}
          <label className="file-chooser__hidden">
            <input
              type="checkbox"
              checked={showHidden}
              onChange={(event) => {
                setShowHidden(event.target.checked);
                void load(listing?.current_path ?? start.folder, event.target.checked);
              }}
            />
            <span>显示隐藏文件</span>
          </label>
          <p className="file-chooser__message" role={problem ? "alert" : undefined}>
            {problem ?? (multiple && chosenCount > 0 ? `已选 ${chosenCount} 个文件` : "")}
          </p>
          <button type="button" className="seg-button" onClick={cancel}>
            取消
          </button>
          <button type="button" className="small-primary" disabled={!canAccept} onClick={accept}>
            {ACCEPT_LABELS[mode]}
          </button>
        </footer>
        {confirming && (
          <div className="file-chooser__confirm" role="alertdialog" aria-label="替换文件">
            <p>「{splitPath(confirming).name}」已存在。要替换它吗？</p>
            <div>
              <button type="button" className="seg-button" onClick={() => setConfirming(null)}>
                取消
              </button>
              <button
                type="button"
                className="small-primary"
                autoFocus
                onClick={() => finish(confirming, splitPath(confirming).folder)}
              >
                替换
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
