import type { NativeApi } from "../bridge/nativeApi.ts";
import type { LocalDirListing } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { readStoredJson, STORAGE_KEYS, writeStoredJson } from "../prefs/storage.ts";
import { useCallback, useRef, useState } from "react";

export interface PinnedDir {
  path: string;
  label: string;
}

/** The pinned folders; entries without a text path and label are dropped, anything unreadable gives none. */
export function loadPinnedDirs(): PinnedDir[] {
  const stored = readStoredJson<unknown>(STORAGE_KEYS.pinnedLocalDirs, []);
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (entry): entry is PinnedDir =>
      typeof entry === "object" && entry !== null && typeof entry.path === "string" && typeof entry.label === "string",
  );
}

/** The last segment of a path, splitting on both slash kinds. */
export function pathLabel(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;
}

/** The local-disk zone's state: the listed folder, its listing and the pinned folders. */
export function useLocalFolders(api: Pick<NativeApi, "listLocalDirectory">) {
  const [currentPath, setCurrentPath] = useState<string | null>(null);
  const [listing, setListing] = useState<LocalDirListing | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [showHidden, setShowHidden] = useState(false);
  const [pinned, setPinned] = useState<PinnedDir[]>(loadPinnedDirs);
  const latest = useRef({ currentPath, showHidden });
  latest.current = { currentPath, showHidden };
  const request = useRef(0);

  const navigate = useCallback(
    async (path?: string | null, hidden?: boolean) => {
      const target = path === undefined ? latest.current.currentPath : path;
      const seq = ++request.current;
      setLoading(true);
      try {
        const answer = await api.listLocalDirectory(target, hidden ?? latest.current.showHidden);
        if (seq !== request.current) return;
        setListing(answer);
        setCurrentPath(answer.current_path);
        setError(null);
      } catch (failure) {
        if (seq === request.current) setError(describeError(failure));
      } finally {
        if (seq === request.current) setLoading(false);
      }
    },
    [api],
  );

  const savePinned = (next: PinnedDir[]) => {
    setPinned(next);
    writeStoredJson(STORAGE_KEYS.pinnedLocalDirs, next);
  };
  const addPinned = (rawPath: string) => {
    const path = rawPath.trim();
    if (path === "" || pinned.some((entry) => entry.path === path)) return;
    savePinned([...pinned, { path, label: pathLabel(path) }]);
  };
  const removePinned = (path: string) => savePinned(pinned.filter((entry) => entry.path !== path));
  const toggleHidden = () => {
    const next = !showHidden;
    setShowHidden(next);
    return next;
  };

  return { currentPath, listing, loading, error, showHidden, toggleHidden, pinned, addPinned, removePinned, navigate };
}

export type LocalFolders = ReturnType<typeof useLocalFolders>;
