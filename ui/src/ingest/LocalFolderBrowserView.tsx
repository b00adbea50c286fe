import {
  ArrowLeft,
  ArrowUp,
  Box,
  Eye,
  EyeOff,
  File,
  FileCode,
  FileText,
  Film,
  Folder,
  Image,
  Music,
  Pin,
  PinOff,
  Radar,
  RefreshCw,
  Shapes,
  Table,
  X,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type MouseEvent, type ReactNode } from "react";
import type { JsonObject } from "../bridge/records.ts";
import { ContextMenu, type MenuEntry } from "../shell/ContextMenu.tsx";
import { LocalLightbox } from "./LocalLightbox.tsx";
import {
  NO_SELECTION,
  clickSelection,
  filterEntries,
  formatBytes,
  listingEntries,
  type LocalFileEntry,
  type LocalFolderEntry,
  type Selection,
} from "./localBrowser.ts";
import "./ingest.css";
import { useLocalise } from "../i18n/language.ts";

const CARD_SIZE = { initial: 176, min: 130, max: 270 };

const KIND_ICONS: Record<string, ReactNode> = {
  image: <Image size={30} />,
  video: <Film size={30} />,
  audio: <Music size={30} />,
  svg: <Shapes size={30} />,
  document: <FileText size={30} />,
  spreadsheet: <Table size={30} />,
  code: <FileCode size={30} />,
  html: <FileCode size={30} />,
  model3d: <Box size={30} />,
};

export interface LocalFolderBrowserViewProps {
  listing: JsonObject | null;
  loading: boolean;
  error: string | null;
  showHidden: boolean;
  pinned: boolean;
  watched: boolean;
  onToggleHidden(): void;
  onNavigate(path: string): void;
  onRefresh(): void;
  onReveal(path: string): void;
  /** Imports the files; the view runs one import at a time. */
  onImport(paths: string[]): Promise<void>;
  onTogglePin(path: string): void;
  onToggleWatch(path: string): void;
  onBack(): void;
  showStatus(message: string): void;
}

type Menu = { x: number; y: number; entries: MenuEntry[] };

const typing = (target: EventTarget | null) =>
  target instanceof Element && target.closest("input, textarea, select, [contenteditable='true']") !== null;

/** A browser over the user's own folders: preview files, import the chosen ones, pin and watch folders. */
export default function LocalFolderBrowserView(props: LocalFolderBrowserViewProps) {
  const t = useLocalise();
  const { listing, loading, error, onImport, onReveal, onNavigate, showStatus } = props;
  const [filter, setFilter] = useState("");
  const [mediaOnly, setMediaOnly] = useState(false);
  const [cardSize, setCardSize] = useState(CARD_SIZE.initial);
  const [selection, setSelection] = useState<Selection>(NO_SELECTION);
  const [lightbox, setLightbox] = useState<string | null>(null);
  const [failed, setFailed] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<Menu | null>(null);
  const [importing, setImporting] = useState(false);

  const currentPath = typeof listing?.current_path === "string" ? listing.current_path : "";
  const parentPath = typeof listing?.parent_path === "string" ? listing.parent_path : null;
  const breadcrumbs = Array.isArray(listing?.breadcrumbs) ? (listing.breadcrumbs as unknown[]) : [];
  const entries = useMemo(() => listingEntries(listing), [listing]);
  const shown = useMemo(() => filterEntries(entries, filter, mediaOnly), [entries, filter, mediaOnly]);
  const shownPaths = useMemo(() => shown.files.map((file) => file.path), [shown]);
  const previewables = shown.files.filter((file) => file.previewable && file.previewUrl);

  useEffect(() => {
    setSelection(NO_SELECTION);
    setFailed(new Set());
    setLightbox(null);
  }, [currentPath]);

  const runImport = useCallback(
    async (paths: string[]) => {
      if (importing || paths.length === 0) return;
      setImporting(true);
      try {
        await onImport(paths);
      } finally {
        setImporting(false);
      }
    },
    [importing, onImport],
  );

  const openFile = (file: LocalFileEntry) => {
    if (file.previewable && file.previewUrl) setLightbox(file.path);
    else onReveal(file.path);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (lightbox !== null || typing(event.target)) return;
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "a") {
        event.preventDefault();
        setSelection({ paths: new Set(shownPaths), anchor: shownPaths[0] ?? null });
      } else if (event.key === " " && selection.paths.size === 1) {
        const file = shown.files.find((f) => selection.paths.has(f.path));
        if (file?.previewable && file.previewUrl) {
          event.preventDefault();
          setLightbox(file.path);
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [lightbox, selection, shown, shownPaths]);

  const step = (delta: number) => {
    const at = previewables.findIndex((file) => file.path === lightbox);
    if (previewables.length === 0) return;
    setLightbox(previewables[(at + delta + previewables.length) % previewables.length]!.path);
  };

  const fileMenu = (event: MouseEvent, file: LocalFileEntry) => {
    event.preventDefault();
    const group = selection.paths.has(file.path) ? [...selection.paths] : [file.path];
    const entriesOf: MenuEntry[] = [];
    if (file.previewable && file.previewUrl) entriesOf.push({ id: "preview", label: t("原地大图预览", "Preview Here"), run: () => setLightbox(file.path) });
    entriesOf.push(
      {
        id: "import",
        label: group.length > 1 ? t(`导入选中的 ${group.length} 个文件到翠隼`, `Import the ${group.length} Selected Files`) : t("导入到翠隼资产库", "Import to the Library"),
        run: () => void runImport(group),
      },
      { id: "reveal", label: t("在文件管理器中显示源文件", "Show the File in File Manager"), run: () => onReveal(file.path) },
      {
        id: "copy",
        label: t("复制完整文件路径", "Copy the Full Path"),
        run: () =>
          void navigator.clipboard?.writeText(file.path).then(
            () => showStatus(t("已复制文件路径", "Copied the file path")),
            () => {},
          ),
      },
    );
    setMenu({ x: event.clientX, y: event.clientY, entries: entriesOf });
  };

  const folderMenu = (event: MouseEvent, folder: LocalFolderEntry) => {
    event.preventDefault();
    setMenu({
      x: event.clientX,
      y: event.clientY,
      entries: [
        { id: "open", label: t("打开文件夹", "Open Folder"), run: () => onNavigate(folder.path) },
        { id: "pin", label: t("固定到左侧常用目录", "Pin to the Sidebar"), run: () => props.onTogglePin(folder.path) },
        { id: "reveal", label: t("在文件管理器中显示", "Show in File Manager"), run: () => onReveal(folder.path) },
      ],
    });
  };

  const filterActive = filter.trim() !== "" || mediaOnly;
  const lightboxFile = shown.files.find((file) => file.path === lightbox) ?? null;
  const empty = shown.folders.length === 0 && shown.files.length === 0;

  let body: ReactNode;
  if (error) {
    body = (
      <div className="local-browser__message" role="alert">
        <p>{error}</p>
        <button type="button" className="small-primary" onClick={props.onRefresh}>
          {t("重试", "Retry")}
        </button>
      </div>
    );
  } else if (loading && listing === null) {
    body = <p className="local-browser__message">{t("正在读取本地目录…", "Reading the folder…")}</p>;
  } else if (empty) {
    body = <p className="local-browser__message">{filterActive ? t("没有匹配筛选条件的文件", "No file matches the filter") : t("当前文件夹为空", "This folder is empty")}</p>;
  } else {
    body = (
      <div className="local-grid" style={{ gridTemplateColumns: `repeat(auto-fill, minmax(${cardSize}px, 1fr))` }}>
        {shown.folders.map((folder) => (
          <button
            key={folder.path}
            type="button"
            className="local-card local-card--folder"
            title={folder.path}
            onClick={(event) => event.stopPropagation()}
            onDoubleClick={() => onNavigate(folder.path)}
            onContextMenu={(event) => folderMenu(event, folder)}
          >
            <span className="local-card__thumb">
              <Folder size={34} />
            </span>
            <span className="local-card__name">{folder.name}</span>
          </button>
        ))}
        {shown.files.map((file) => (
          <button
            key={file.path}
            type="button"
            className="local-card"
            data-selected={selection.paths.has(file.path)}
            aria-pressed={selection.paths.has(file.path)}
            title={file.path}
            onClick={(event) => {
              event.stopPropagation();
              setSelection(
                clickSelection(shownPaths, selection, file.path, {
                  shift: event.shiftKey,
                  toggle: event.metaKey || event.ctrlKey,
                }),
              );
            }}
            onDoubleClick={() => openFile(file)}
            onContextMenu={(event) => fileMenu(event, file)}
          >
            <span className="local-card__thumb" style={{ height: Math.round(cardSize * 0.72) }}>
              {file.previewUrl && !failed.has(file.path) ? (
                <img
                  src={file.previewUrl}
                  alt=""
                  loading="lazy"
                  onError={() => setFailed((prev) => new Set(prev).add(file.path))}
                />
              ) : (
                (KIND_ICONS[file.mediaType] ?? <File size={30} />)
              )}
              <span className="local-card__ext">{file.ext.toUpperCase() || "FILE"}</span>
            </span>
            <span className="local-card__name">{file.name}</span>
            <span className="local-card__meta">{formatBytes(file.size)}</span>
          </button>
        ))}
      </div>
    );
  }

  return (
    <>
    <div className="local-browser" onClick={() => setSelection(NO_SELECTION)}>
      <header className="local-browser__head" onClick={(event) => event.stopPropagation()}>
        <div className="local-browser__path">
          <button type="button" className="icon-button" title={t("返回素材库", "Back to the Library")} aria-label={t("返回素材库", "Back to the Library")} onClick={props.onBack}>
            <ArrowLeft size={14} />
          </button>
          <button
            type="button"
            className="icon-button"
            title={t("上一级", "Up")}
            aria-label={t("上一级", "Up")}
            disabled={parentPath === null}
            onClick={() => parentPath !== null && onNavigate(parentPath)}
          >
            <ArrowUp size={14} />
          </button>
          <nav className="local-browser__crumbs" aria-label={t("路径", "Path")}>
            {breadcrumbs.map((crumb, i) => {
              const [label, path] = Array.isArray(crumb) ? crumb.map(String) : ["", ""];
              return (
                <button key={`${i}-${path}`} type="button" className="link-button" onClick={() => onNavigate(path ?? "")}>
                  {label}
                </button>
              );
            })}
          </nav>
          <span className="local-browser__counts">
            {t(`${shown.folders.length} 个文件夹 · ${shown.files.length} 个文件`, `${shown.folders.length} folders · ${shown.files.length} files`)}
          </span>
        </div>
        <div className="local-browser__tools">
          <input
            className="local-browser__filter"
            type="search"
            aria-label={t("筛选文件", "Filter files")}
            placeholder={t("筛选文件名或扩展名…", "Filter by name or extension…")}
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
          />
          <button type="button" className="seg-button" data-active={mediaOnly} aria-pressed={mediaOnly} onClick={() => setMediaOnly(!mediaOnly)}>
            {t("仅看素材", "Media Only")}
          </button>
          <button type="button" className="icon-button" title={props.showHidden ? t("隐藏隐藏文件", "Hide Hidden Files") : t("显示隐藏文件", "Show Hidden Files")} aria-pressed={props.showHidden} onClick={props.onToggleHidden}>
            {props.showHidden ? <EyeOff size={14} /> : <Eye size={14} />}
          </button>
          <button type="button" className="icon-button" title={t("刷新", "Refresh")} aria-label={t("刷新", "Refresh")} onClick={props.onRefresh}>
            <RefreshCw size={14} />
          </button>
          <button type="button" className="seg-button" data-active={props.pinned} disabled={currentPath === ""} onClick={() => props.onTogglePin(currentPath)}>
            {props.pinned ? <PinOff size={12} /> : <Pin size={12} />} {props.pinned ? t("取消固定", "Unpin") : t("固定到左侧", "Pin to Sidebar")}
          </button>
          <button type="button" className="seg-button" data-active={props.watched} disabled={currentPath === ""} onClick={() => props.onToggleWatch(currentPath)}>
            <Radar size={12} /> {props.watched ? t("关闭中转监听", "Stop Watching") : t("设为中转监听", "Watch as a Drop Folder")}
          </button>
          <input
            type="range"
            aria-label={t("卡片大小", "Card size")}
            min={CARD_SIZE.min}
            max={CARD_SIZE.max}
            value={cardSize}
            onChange={(event) => setCardSize(Number(event.target.value))}
          />
        </div>
        {selection.paths.size > 0 && (
          <div className="local-browser__selection" role="status">
            <span>{t(`已选 ${selection.paths.size} 个文件`, `${selection.paths.size} files selected`)}</span>
            <button type="button" className="small-primary" disabled={importing} onClick={() => void runImport([...selection.paths])}>
              {t("导入选中到翠隼", "Import the Selected")} ({selection.paths.size})
            </button>
            <button type="button" className="icon-button" aria-label={t("清除选择", "Clear Selection")} onClick={() => setSelection(NO_SELECTION)}>
              <X size={13} />
            </button>
          </div>
        )}
      </header>
      <div className="local-browser__body">{body}</div>
    </div>
      {lightboxFile && (
        <LocalLightbox
          file={lightboxFile}
          onPrev={() => step(-1)}
          onNext={() => step(1)}
          onClose={() => setLightbox(null)}
          onReveal={onReveal}
          onImport={(paths) => void runImport(paths)}
        />
      )}
      {menu && <ContextMenu x={menu.x} y={menu.y} width={220} entries={menu.entries} onClose={() => setMenu(null)} />}
    </>
  );
}
