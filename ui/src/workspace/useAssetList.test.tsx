import { act, renderHook, waitFor } from "@testing-library/react";
import { useReducer, useRef } from "react";
import { describe, expect, it } from "vitest";
import { assetDetailOf, assetRow } from "../bridge/recordFixtures.ts";
import type { AssetFilterQueryInput, AssetListPage } from "../bridge/records.ts";
import { useAssetList } from "./useAssetList.ts";
import { initialWorkspace, workspaceReducer } from "./workspaceState.ts";

const TOTAL = 450;
const rows = Array.from({ length: TOTAL }, (_, i) => assetRow({ id: `ast_${i}`, media_type: "image" }));

/** A list command over 450 assets; each answer can be held back to reorder replies. */
function pagedApi() {
  const requests: AssetFilterQueryInput[] = [];
  const held: Array<() => void> = [];
  let hold = false;
  const answer = (filter: AssetFilterQueryInput): AssetListPage => {
    const offset = filter.offset as number;
    const limit = filter.limit as number;
    const items = rows.slice(offset, offset + limit);
    return { items, total_matched: TOTAL, has_more: offset + items.length < TOTAL };
  };
  const countReads: AssetFilterQueryInput[] = [];
  const api = {
    listAssetsPage: (filter: AssetFilterQueryInput) => {
      requests.push(filter);
      if (!hold) return Promise.resolve(answer(filter));
      return new Promise<AssetListPage>((resolve) => held.push(() => resolve(answer(filter))));
    },
    listAssets: async (filter: AssetFilterQueryInput) => {
      countReads.push(filter);
      return rows.slice(0, 3);
    },
    listConversations: async () => [],
    getAssetDetail: async (id: string) => assetDetailOf(assetRow({ id })),
  };
  return { api, requests, held, countReads, setHold: (on: boolean) => (hold = on) };
}

function useHarness(api: ReturnType<typeof pagedApi>["api"]) {
  const [workspace, dispatch] = useReducer(workspaceReducer, undefined, initialWorkspace);
  const contentRef = useRef<HTMLElement>(null);
  const list = useAssetList({
    api,
    vaultConfigured: true,
    workspace,
    dispatch,
    collapseLineage: true,
    overview: null,
    contentRef,
  });
  return { ...list, workspace, dispatch };
}

describe("asset list paging", () => {
  it("pages through 450 assets as 200, 200 and 50, then asks no more; a reload keeps what was scrolled in", async () => {
    const { api, requests } = pagedApi();
    const { result } = renderHook(() => useHarness(api));
    await waitFor(() => expect(result.current.list.items).toHaveLength(200));
    expect(result.current.workspace.live.selectedId).toBe("ast_0");
    for (const expected of [400, 450]) {
      act(() => result.current.loadMore());
      // A second ask while one is running is refused.
      act(() => result.current.loadMore());
      await waitFor(() => expect(result.current.list.items).toHaveLength(expected));
    }
    expect(result.current.list.hasMore).toBe(false);
    act(() => result.current.loadMore());
    expect(requests.map((r) => [r.limit, r.offset])).toEqual([
      [200, 0],
      [200, 200],
      [200, 400],
    ]);
    await act(() => result.current.refreshAssets("ast_300"));
    expect(requests.at(-1)).toMatchObject({ limit: 450, offset: 0 });
    expect(result.current.workspace.live.selectedId).toBe("ast_300");
  });

  it("asks for no page again while the one that arrived is still being drawn", async () => {
    const { api, requests, held, setHold } = pagedApi();
    const { result } = renderHook(() => useHarness(api));
    await waitFor(() => expect(result.current.list.items).toHaveLength(200));
    setHold(true);
    act(() => result.current.loadMore());
    await waitFor(() => expect(held).toHaveLength(1));
    // The answer lands; before the longer list is drawn, the grid asks again.
    held[0]!();
    for (let i = 0; i < 5; i++) await Promise.resolve();
    expect(result.current.list.items).toHaveLength(200);
    act(() => result.current.loadMore());
    await waitFor(() => expect(result.current.list.items).toHaveLength(400));
    expect(requests.map((r) => r.offset)).toEqual([0, 200]);
  });

  it("reads the per-kind counts only once the first page has landed", async () => {
    const { api, held, countReads, setHold } = pagedApi();
    setHold(true);
    const { result } = renderHook(() => useHarness(api));
    await waitFor(() => expect(held).toHaveLength(1));
    // Frames and timers pass; the counts keep waiting for the page.
    await act(() => new Promise((resolve) => setTimeout(resolve, 60)));
    expect(countReads).toHaveLength(0);
    expect(result.current.firstPageSettled).toBe(false);
    await act(async () => held[0]!());
    expect(result.current.firstPageSettled).toBe(true);
    await waitFor(() => expect(result.current.mediaTypeCounts).toEqual({ image: 3 }));
    expect(countReads).toHaveLength(1);
  });

  it("drops a page that arrives after a newer first page started", async () => {
    const { api, requests, held, setHold } = pagedApi();
    const { result } = renderHook(() => useHarness(api));
    await waitFor(() => expect(result.current.list.items).toHaveLength(200));
    setHold(true);
    act(() => result.current.loadMore());
    act(() => result.current.dispatch({ type: "setScope", scope: { mode: "favorites" } }));
    await waitFor(() => expect(held).toHaveLength(2));
    // The favourites page answers first, the stale second page of "all" after it.
    await act(async () => held[1]!());
    await act(async () => held[0]!());
    expect(requests.at(-1)).toMatchObject({ favorites_only: true, offset: 0 });
    expect(result.current.list.items).toHaveLength(200);
    expect(result.current.list.items[0]).toMatchObject({ id: "ast_0" });
  });
});
