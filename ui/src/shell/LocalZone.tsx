import { ArrowUp, Folder, FolderOpen, Home, Image, Download, FileText, Monitor, Library, Pin, Plus, X } from "lucide-react";
import type { ReactNode } from "react";
import { pickLocalized } from "../prefs/preferences.ts";
import type { LocalFolders } from "./localFolders.ts";
import { MiniButton } from "./sidebarItems.tsx";

const SHORTCUT_ICONS: Record<string, ReactNode> = {
  desktop: <Monitor size={13} />,
  downloads: <Download size={13} />,
  pictures: <Image size={13} />,
  documents: <FileText size={13} />,
  home: <Home size={13} />,
  vault: <Library size={13} />,
};

export interface LocalZoneProps {
  language: string;
  folders: LocalFolders;
  watchedPaths: ReadonlySet<string>;
  onAddPinned(): void;
}

function Row(props: { icon: ReactNode; label: string; active?: boolean; badge?: string; title?: string; onClick(): void; children?: ReactNode }) {
  return (
    <div role="button" tabIndex={0} className="side-entry" data-active={props.active === true} title={props.title ?? props.label} onClick={props.onClick} onKeyDown={(e) => e.key === "Enter" && props.onClick()}>
      <span className="side-entry__icon">{props.icon}</span>
      <span className="side-entry__label">{props.label}</span>
      {props.badge && <span className="side-badge">{props.badge}</span>}
      {props.children}
    </div>
  );
}

/** The sidebar's local-disk zone: places, pinned folders and the current folder's subfolders. */
export function LocalZone({ language, folders, watchedPaths, onAddPinned }: LocalZoneProps) {
  const en = (zh: string, english: string) => pickLocalized(language, zh, english);
  const { listing, currentPath, loading, pinned } = folders;
  const go = (path: string) => void folders.navigate(path);
  const subfolders = listing?.folders ?? [];
  const parent = listing?.parent_path ?? "";
  return (
    <>
      <h3 className="side-heading">{en("常用位置", "Quick Places")}</h3>
      {(listing?.shortcuts ?? []).map((place) => {
        const path = place.path;
        return (
          <Row
            key={path}
            icon={SHORTCUT_ICONS[place.kind] ?? <Folder size={13} />}
            label={place.label || path}
            title={path}
            active={path === currentPath}
            badge={watchedPaths.has(path) ? en("监听", "Watched") : undefined}
            onClick={() => go(path)}
          />
        );
      })}
      <h3 className="side-heading">
        {en("固定目录", "Pinned Folders")}
        <button type="button" className="side-mini" title={en("添加常用本地文件夹", "Pin local folder")} onClick={onAddPinned}>
          <Plus size={12} />
        </button>
      </h3>
      {pinned.length === 0 && (
        <button type="button" className="link-button side-link" onClick={onAddPinned}>
          {en("添加常用项目目录…", "Pin a Folder…")}
        </button>
      )}
      {pinned.map((entry) => (
        <Row key={entry.path} icon={<Pin size={13} />} label={entry.label} title={entry.path} active={entry.path === currentPath} onClick={() => go(entry.path)}>
          <span className="side-entry__hover">
            <MiniButton title={en("取消固定", "Unpin")} danger onPress={() => folders.removePinned(entry.path)}>
              <X size={11} />
            </MiniButton>
          </span>
        </Row>
      ))}
      <h3 className="side-heading">
        {en("当前子目录", "Subfolders")}
        {loading && <span className="side-spinner" aria-label={en("加载中", "Loading")} />}
      </h3>
      {parent !== "" && <Row icon={<ArrowUp size={13} />} label={en("返回上一级", "Up One Level")} title={parent} onClick={() => go(parent)} />}
      {!loading && subfolders.length === 0 && <p className="side-empty">{en("无子文件夹", "No subfolders")}</p>}
      {subfolders.map((folder) => (
        <Row key={folder.path} icon={<FolderOpen size={13} />} label={folder.name} title={folder.path} onClick={() => go(folder.path)} />
      ))}
    </>
  );
}
