import type { NativeApi } from "../bridge/nativeApi.ts";
import type { AssetFilterQueryInput, AssetListPage, VaultOverviewState } from "../bridge/records.ts";
import { storedBool } from "../layout/layoutValues.ts";
import { STORAGE_KEYS } from "../prefs/storage.ts";
import { ALL_SCOPE, buildAssetFilter, DEFAULT_FILTERS, PAGE_SIZE } from "./scope.ts";

type StartupApi = Pick<NativeApi, "getOverview" | "listAssetsPage">;

interface PendingPage {
  /** The filter the page was asked with, as sent. */
  key: string;
  answer: Promise<AssetListPage>;
  /** The answer once it has come, so that the first screen can draw it without waiting a turn. */
  value?: AssetListPage;
}

let pendingOverview: Promise<VaultOverviewState> | null = null;
/** The overview read's answer once it has come (until taken with the read). */
let arrivedOverview: VaultOverviewState | undefined;
let pendingPage: PendingPage | null = null;

/**
 * The filter of the first screen: the first tab's scope "all" with the default filters and
 * the stored collapse preference, exactly as the asset list builds it.
 */
export function initialPageFilter(): AssetFilterQueryInput {
  return buildAssetFilter(
    {
      scope: ALL_SCOPE,
      appliedSearch: "",
      filters: DEFAULT_FILTERS,
      collapseLineage: storedBool(STORAGE_KEYS.collapseLineage, true),
    },
    PAGE_SIZE,
    0,
  );
}

/**
 * Sends the two reads the first screen waits for, the overview and the first gallery page,
 * before the interface has drawn anything, so that they travel together instead of one after
 * the other with the loading and first render of the interface in between. Nothing is shown
 * from them until the root takes them over: the overview on its first refresh, the page only
 * when the overview reports an open vault and the first list asked for has the same filter.
 * Both are reads; an answer nobody takes is dropped.
 */
export function startStartupReads(api: StartupApi): void {
  const filter = initialPageFilter();
  const overview = api.getOverview();
  pendingOverview = overview;
  arrivedOverview = undefined;
  overview.then(
    (value) => {
      if (pendingOverview === overview) arrivedOverview = value;
    },
    () => {},
  );
  const answer = api.listAssetsPage(filter);
  const page: PendingPage = { key: JSON.stringify(filter), answer };
  // Whoever takes them handles their failures; until then a failure is not an error.
  answer.then(
    (value) => {
      page.value = value;
    },
    () => {},
  );
  pendingPage = page;
}

/**
 * The early first page's answer when it has already come and `filter` is the one it was asked
 * with, taken once; null otherwise (the page is then left for `takeStartupPage`).
 */
export function takeArrivedStartupPage(filter: AssetFilterQueryInput): AssetListPage | null {
  const pending = pendingPage;
  if (!pending || pending.value === undefined || pending.key !== JSON.stringify(filter)) return null;
  pendingPage = null;
  return pending.value;
}

/** The overview read started with the page, once; null afterwards or when none was started. */
export function takeStartupOverview(): Promise<VaultOverviewState> | null {
  const taken = pendingOverview;
  pendingOverview = null;
  arrivedOverview = undefined;
  return taken;
}

/**
 * Resolves once both start-up reads have settled (their answers handled, so that
 * `takeArrivedStartupScreen` finds them), or after `ms`, whichever comes first; at once when
 * none is pending. The interface's code takes as long to load as the core takes to answer: the
 * answers are often in but not yet handled when it is ready, and a turn or two of waiting
 * saves drawing the workbench twice.
 */
export function startupReadsSettled(ms: number): Promise<void> {
  const reads: Promise<unknown>[] = [];
  if (pendingOverview && arrivedOverview === undefined) reads.push(pendingOverview);
  if (pendingPage && pendingPage.value === undefined) reads.push(pendingPage.answer);
  if (reads.length === 0) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    void Promise.allSettled(reads).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

/** What the interface can draw at once, read before it mounted. */
export interface StartupScreen {
  overview: VaultOverviewState;
  /** The first page of `initialPageFilter()`, when it came too and a vault is open. */
  page: AssetListPage | null;
}

/**
 * The overview (and, for an open vault, the first page) when their answers came before the
 * interface mounted, taken once: the first render is then the workbench itself instead of an
 * empty window that waits a turn for them. Null when the overview has not come; the reads are
 * then left for `takeStartupOverview` and `takeStartupPage`. A page that is of no use (no vault
 * open) is dropped.
 */
export function takeArrivedStartupScreen(): StartupScreen | null {
  const overview = arrivedOverview;
  if (overview === undefined) return null;
  pendingOverview = null;
  arrivedOverview = undefined;
  if (overview.vault_configured !== true) {
    dropStartupPage();
    return { overview, page: null };
  }
  return { overview, page: takeArrivedStartupPage(initialPageFilter()) };
}

/**
 * The first page read started with the page when `filter` is the one it was asked with, once;
 * null otherwise. A page started when no vault turned out to be open is dropped with
 * `dropStartupPage`, so that a vault opened later lists afresh.
 */
export function takeStartupPage(filter: AssetFilterQueryInput): Promise<AssetListPage> | null {
  const taken = pendingPage;
  pendingPage = null;
  if (!taken || taken.key !== JSON.stringify(filter)) return null;
  return taken.answer;
}

export function dropStartupPage(): void {
  pendingPage = null;
}
