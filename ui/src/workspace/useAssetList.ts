import { useCallback, useEffect, useRef, useState, type Dispatch, type RefObject } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { AssetDetail, AssetListItem, AssetListPage, ConversationGroupItem, VaultOverviewState } from "../bridge/records.ts";
import { assetMediaKind } from "../media/mediaKinds.ts";
import { afterNextPaint } from "./afterPaint.ts";
import { takeArrivedStartupPage, takeStartupPage } from "./startupReads.ts";
import { buildAssetFilter, isSpecialMode, PAGE_SIZE, type FilterInputs, type GalleryFilters } from "./scope.ts";
import type { WorkspaceAction, WorkspaceState } from "./workspaceState.ts";

export { PAGE_SIZE };
export const MEDIA_COUNT_LIMIT = 2000;

export interface AssetListState {
  items: AssetListItem[];
  totalMatched: number;
  hasMore: boolean;
  loadingMore: boolean;
}

const EMPTY_LIST: AssetListState = { items: [], totalMatched: 0, hasMore: false, loadingMore: false };

type ListApi = Pick<NativeApi, "listAssetsPage" | "listAssets" | "listConversations" | "getAssetDetail">;

export interface AssetListOptions {
  api: ListApi;
  vaultConfigured: boolean;
  workspace: WorkspaceState;
  dispatch: Dispatch<WorkspaceAction>;
  collapseLineage: boolean;
  overview: VaultOverviewState | null;
  contentRef: RefObject<HTMLElement | null>;
  /** The first page of the initial inputs, when it was read before the list existed. */
  initialPage?: AssetListPage | null;
}

function pageOf(answer: AssetListPage): { items: AssetListItem[]; total: number; hasMore: boolean } {
  return { items: answer.items, total: answer.total_matched, hasMore: answer.has_more };
}

const idOf = (item: AssetListItem) => item.id;

/** The id of a page's first item, which the list selects when it shows the page afresh. */
export function firstListedId(answer: AssetListPage): string | null {
  const [first] = pageOf(answer).items;
  return first ? idOf(first) : null;
}

/** Whether the counts of the overview describe this view exactly. */
function overviewCountsApply(inputs: FilterInputs): boolean {
  const f = inputs.filters;
  return (
    inputs.scope.mode === "all" &&
    inputs.appliedSearch === "" &&
    f.aspectFilter === "all" &&
    f.colorFilter === "all" &&
    f.colorHex === "" &&
    f.minRating === 0 &&
    !f.hasPsdOnly &&
    !f.hasAnnotationsOnly &&
    !f.untaggedOnly &&
    !inputs.collapseLineage
  );
}

function overviewMediaCounts(overview: VaultOverviewState | null): Record<string, number> {
  const counts = overview?.media_type_counts;
  return counts && typeof counts === "object" ? (counts as Record<string, number>) : {};
}

/**
 * The asset list of the active scope: first pages, further pages, re-reads,
 * the selection's detail and the per-kind counts of the modality bar.
 */
export function useAssetList({
  api,
  vaultConfigured,
  workspace,
  dispatch,
  collapseLineage,
  overview,
  contentRef,
  initialPage = null,
}: AssetListOptions) {
  const [list, setList] = useState<AssetListState>(() => {
    if (!initialPage) return EMPTY_LIST;
    const page = pageOf(initialPage);
    return { items: page.items, totalMatched: page.total, hasMore: page.hasMore, loadingMore: false };
  });
  const [conversations, setConversations] = useState<ConversationGroupItem[]>([]);
  const [detail, setDetail] = useState<AssetDetail | null>(null);
  const [multiSelection, setMultiSelection] = useState<string[]>([]);
  const [mediaTypeCounts, setMediaTypeCounts] = useState<Record<string, number>>({});
  const [trailsRefresh, setTrailsRefresh] = useState(0);

  const { scope, selectedId } = workspace.live;
  const filters: GalleryFilters = workspace.live;
  const inputs: FilterInputs = { scope, appliedSearch: workspace.appliedSearch, filters, collapseLineage };

  // Callbacks read the latest values through these, so their identity stays put.
  const latest = useRef({ inputs, list, selectedId, overview });
  latest.current = { inputs, list, selectedId, overview };
  // Every first-page load or re-read starts a new generation; older answers are dropped.
  const generation = useRef(0);
  const loadingMore = useRef(false);
  // Settles when the latest first page has landed (or failed): the reads that are not
  // needed for the first screen wait for it, so that they do not compete with it.
  const firstPage = useRef<Promise<void>>(Promise.resolve());
  const [firstPageSettled, setFirstPageSettled] = useState(initialPage !== null);

  const selectFirstUnlessListed = useCallback(
    (items: AssetListItem[]) => {
      const current = latest.current.selectedId;
      if (current !== null && items.some((item) => idOf(item) === current)) return;
      dispatch({ type: "setSelectedId", id: items.length > 0 ? idOf(items[0]!) : null });
    },
    [dispatch],
  );
  const showFirstPage = useCallback(
    (answer: AssetListPage) => {
      const page = pageOf(answer);
      setList({ items: page.items, totalMatched: page.total, hasMore: page.hasMore, loadingMore: false });
      selectFirstUnlessListed(page.items);
    },
    [selectFirstUnlessListed],
  );
  // The filter of a first page listed before its effect ran (the initial page, or see
  // `adoptStartupPage`).
  const [initialKey] = useState(() => (initialPage ? JSON.stringify(buildAssetFilter(inputs, PAGE_SIZE, 0)) : null));
  const adopted = useRef<string | null>(initialKey);

  /**
   * Lists the page read at start, when it has come and matches the current inputs, in the
   * same update as the caller's (the root sets the overview that opens the workbench with it):
   * the workbench is then drawn once, with its cards, instead of once without and again.
   */
  const adoptStartupPage = useCallback(() => {
    const filter = buildAssetFilter(latest.current.inputs, PAGE_SIZE, 0);
    const arrived = takeArrivedStartupPage(filter);
    if (!arrived) return;
    adopted.current = JSON.stringify(filter);
    showFirstPage(arrived);
    setFirstPageSettled(true);
  }, [showFirstPage]);

  const readDetail = useCallback(
    async (id: string | null) => {
      if (id === null) {
        setDetail(null);
        return true;
      }
      try {
        const next = await api.getAssetDetail(id);
        if (latest.current.selectedId === id) setDetail(next);
        return true;
      } catch {
        if (latest.current.selectedId === id) setDetail(null);
        return false;
      }
    },
    [api],
  );

  const {
    mediaTypeFilter,
    aspectFilter,
    colorFilter,
    colorHex,
    sortBy,
    minRating,
    hasPsdOnly,
    hasAnnotationsOnly,
    untaggedOnly,
  } = filters;

  // First page whenever the scope (even an equal one newly set), the search or a filter changes.
  useEffect(() => {
    if (!vaultConfigured) return;
    const current = latest.current.inputs;
    setMultiSelection([]);
    contentRef.current?.scrollTo?.({ top: 0 });
    const mode = current.scope.mode;
    const gen = ++generation.current;
    // Views without asset pages have no first page to wait for.
    if (mode === "conversations" || isSpecialMode(mode)) setFirstPageSettled(true);
    if (mode === "conversations") {
      api.listConversations().then(
        (rows) => gen === generation.current && setConversations(Array.isArray(rows) ? rows : []),
        () => {},
      );
      return;
    }
    if (mode === "trails") {
      setTrailsRefresh((n) => n + 1);
      return;
    }
    if (isSpecialMode(mode)) return;
    const filter = buildAssetFilter(current, PAGE_SIZE, 0);
    const adoptedKey = adopted.current;
    adopted.current = null;
    if (adoptedKey === JSON.stringify(filter)) {
      firstPage.current = Promise.resolve();
      return;
    }
    // The page read sent with the page itself answers the first list when it asked the same;
    // should it have failed, the list is asked for once more.
    const early = takeStartupPage(filter);
    firstPage.current = (early ? early.catch(() => api.listAssetsPage(filter)) : api.listAssetsPage(filter))
      .then(
        (answer) => {
          if (gen === generation.current) showFirstPage(answer);
        },
        // A failed read leaves the previous list.
        () => {},
      )
      .finally(() => setFirstPageSettled(true));
  }, [
    api,
    contentRef,
    showFirstPage,
    vaultConfigured,
    scope,
    workspace.appliedSearch,
    mediaTypeFilter,
    aspectFilter,
    colorFilter,
    colorHex,
    sortBy,
    minRating,
    hasPsdOnly,
    hasAnnotationsOnly,
    untaggedOnly,
    collapseLineage,
  ]);

  // Per-kind counts for the modality bar.
  const countGeneration = useRef(0);
  useEffect(() => {
    if (!vaultConfigured) return;
    const current = latest.current.inputs;
    if (isSpecialMode(current.scope.mode)) return;
    const gen = ++countGeneration.current;
    const fallback = overviewMediaCounts(latest.current.overview);
    if (overviewCountsApply(current) && latest.current.overview?.media_type_counts) {
      setMediaTypeCounts(fallback);
      return;
    }
    // The counts wait until the first page has landed and painted: they list up to 2,000
    // rows and would otherwise hold back the page the user is waiting for.
    const count = () =>
      api.listAssets(buildAssetFilter(current, MEDIA_COUNT_LIMIT, 0, { withMediaType: false })).then(
      (rows) => {
        if (gen !== countGeneration.current) return;
        const counts: Record<string, number> = {};
        for (const row of Array.isArray(rows) ? rows : []) {
          const kind = assetMediaKind(row.media_type as string, row.mime_type as string, row.file_name as string);
          counts[kind] = (counts[kind] ?? 0) + 1;
        }
        setMediaTypeCounts(counts);
      },
      () => gen === countGeneration.current && setMediaTypeCounts(fallback),
    );
    let cancelled = false;
    let cancelCount = () => {};
    void firstPage.current.then(() => {
      if (!cancelled) cancelCount = afterNextPaint(() => void count());
    });
    return () => {
      cancelled = true;
      cancelCount();
    };
  }, [
    api,
    vaultConfigured,
    scope,
    workspace.appliedSearch,
    aspectFilter,
    colorFilter,
    colorHex,
    minRating,
    hasPsdOnly,
    hasAnnotationsOnly,
    untaggedOnly,
    collapseLineage,
    overview?.media_type_counts,
  ]);

  // The detail follows the selection.
  useEffect(() => {
    if (!vaultConfigured) return;
    void readDetail(selectedId);
  }, [readDetail, selectedId, vaultConfigured]);

  // A page is being read or drawn until a list without it pending is on screen: the next page
  // starts from the length of that list.
  useEffect(() => {
    if (!list.loadingMore) loadingMore.current = false;
  }, [list]);

  const loadMore = useCallback(() => {
    const { inputs: current, list: shown } = latest.current;
    if (loadingMore.current || !shown.hasMore || isSpecialMode(current.scope.mode)) return;
    loadingMore.current = true;
    const gen = generation.current;
    setList((prev) => ({ ...prev, loadingMore: true }));
    api.listAssetsPage(buildAssetFilter(current, PAGE_SIZE, shown.items.length)).then(
      (answer) => {
        // A first page started meanwhile owns the list now.
        if (gen !== generation.current) {
          loadingMore.current = false;
          return;
        }
        const page = pageOf(answer);
        // The next page waits until this one is drawn (see the effect above).
        setList((prev) => {
          const known = new Set(prev.items.map(idOf));
          const fresh = page.items.filter((item) => !known.has(idOf(item)));
          return { items: [...prev.items, ...fresh], totalMatched: page.total, hasMore: page.hasMore, loadingMore: false };
        });
      },
      () => {
        loadingMore.current = false;
        setList((prev) => ({ ...prev, loadingMore: false }));
      },
    );
  }, [api]);

  const refreshAssets = useCallback(
    async (focusAssetId?: string | null) => {
      const { inputs: current, list: shown } = latest.current;
      const mode = current.scope.mode;
      if (mode === "conversations") {
        const rows = await api.listConversations();
        setConversations(Array.isArray(rows) ? rows : []);
        return;
      }
      if (mode === "trails") {
        setTrailsRefresh((n) => n + 1);
        if (focusAssetId && focusAssetId !== latest.current.selectedId) {
          latest.current.selectedId = focusAssetId;
          dispatch({ type: "setSelectedId", id: focusAssetId });
        }
        await readDetail(latest.current.selectedId);
        return;
      }
      if (isSpecialMode(mode)) return;
      const gen = ++generation.current;
      const answer = await api.listAssetsPage(
        buildAssetFilter(current, Math.max(PAGE_SIZE, shown.items.length), 0),
      );
      if (gen !== generation.current) return;
      const page = pageOf(answer);
      setList({ items: page.items, totalMatched: page.total, hasMore: page.hasMore, loadingMore: false });
      const select = (id: string | null) => {
        latest.current.selectedId = id;
        dispatch({ type: "setSelectedId", id });
      };
      if (focusAssetId && focusAssetId !== latest.current.selectedId) select(focusAssetId);
      const selected = latest.current.selectedId;
      if (selected === null) {
        select(page.items.length > 0 ? idOf(page.items[0]!) : null);
        if (page.items.length === 0) setDetail(null);
        return;
      }
      if (!(await readDetail(selected))) select(page.items.length > 0 ? idOf(page.items[0]!) : null);
    },
    [api, dispatch, readDetail],
  );

  return {
    list,
    firstPageSettled,
    conversations,
    detail,
    multiSelection,
    setMultiSelection,
    mediaTypeCounts,
    trailsRefresh,
    loadMore,
    refreshAssets,
    adoptStartupPage,
  };
}
