import { afterEach, describe, expect, it, vi } from "vitest";
import type { NativeApi } from "../bridge/nativeApi.ts";
import { STORAGE_KEYS } from "../prefs/storage.ts";
import {
  dropStartupPage,
  initialPageFilter,
  startStartupReads,
  takeArrivedStartupPage,
  takeArrivedStartupScreen,
  takeStartupOverview,
  takeStartupPage,
  startupReadsSettled,
} from "./startupReads.ts";

function fakeApi() {
  return {
    getOverview: vi.fn(async () => ({ vault_configured: true })),
    listAssetsPage: vi.fn(async (filter: unknown) => ({ items: [], echo: filter })),
  } as unknown as Pick<NativeApi, "getOverview" | "listAssetsPage"> & {
    getOverview: ReturnType<typeof vi.fn>;
    listAssetsPage: ReturnType<typeof vi.fn>;
  };
}

afterEach(() => {
  takeStartupOverview();
  dropStartupPage();
  localStorage.clear();
});

describe("start-up reads", () => {
  it("ask for the overview and the first page of scope all with the stored collapse preference", () => {
    localStorage.setItem(STORAGE_KEYS.collapseLineage, "false");
    const api = fakeApi();
    startStartupReads(api);
    expect(api.getOverview).toHaveBeenCalledTimes(1);
    expect(api.listAssetsPage).toHaveBeenCalledWith({ sort_by: "newest", collapse_lineage: false, limit: 200, offset: 0 });
  });

  it.each([
    ["the same filter", (filter: Record<string, unknown>) => filter, true],
    ["another sort", (filter: Record<string, unknown>) => ({ ...filter, sort_by: "oldest" }), false],
    ["another offset", (filter: Record<string, unknown>) => ({ ...filter, offset: 200 }), false],
  ])("hand the early page over once, only for %s", async (_name, change, handed) => {
    startStartupReads(fakeApi());
    const taken = takeStartupPage(change(initialPageFilter()));
    expect(taken !== null).toBe(handed);
    if (taken) expect(await taken).toMatchObject({ echo: initialPageFilter() });
    expect(takeStartupPage(initialPageFilter())).toBeNull();
  });

  it("hand the overview over once and nothing after the page was dropped", async () => {
    startStartupReads(fakeApi());
    await expect(takeStartupOverview()).resolves.toEqual({ vault_configured: true });
    expect(takeStartupOverview()).toBeNull();
    dropStartupPage();
    expect(takeStartupPage(initialPageFilter())).toBeNull();
  });

  it("hand nothing over when none were sent", () => {
    expect(takeStartupOverview()).toBeNull();
    expect(takeStartupPage(initialPageFilter())).toBeNull();
  });

  it("hand an arrived page over at once, only for its filter, and only once it has come", async () => {
    let answer!: (value: unknown) => void;
    const api = fakeApi();
    api.listAssetsPage.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    startStartupReads(api);
    // Not yet come: nothing to draw, and the page stays for the waiting path.
    expect(takeArrivedStartupPage(initialPageFilter())).toBeNull();
    answer({ items: ["a"] });
    await Promise.resolve();
    expect(takeArrivedStartupPage({ ...initialPageFilter(), sort_by: "oldest" })).toBeNull();
    expect(takeArrivedStartupPage(initialPageFilter())).toEqual({ items: ["a"] });
    expect(takeArrivedStartupPage(initialPageFilter())).toBeNull();
    expect(takeStartupPage(initialPageFilter())).toBeNull();
  });

  it("leave a failed early page to be asked again", async () => {
    const failing = fakeApi();
    failing.listAssetsPage.mockRejectedValue(new Error("index busy"));
    startStartupReads(failing);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(takeArrivedStartupPage(initialPageFilter())).toBeNull();
    await expect(takeStartupPage(initialPageFilter())).rejects.toThrow("index busy");
  });

  it("hand the screen over only once the overview has come, with the page when it came too", async () => {
    let answerPage!: (value: unknown) => void;
    const api = fakeApi();
    api.listAssetsPage.mockImplementation(() => new Promise((resolve) => (answerPage = resolve)));
    startStartupReads(api);
    expect(takeArrivedStartupScreen()).toBeNull();
    await Promise.resolve();
    // The overview has come, the page not yet: the page is left for the list to wait on.
    expect(takeArrivedStartupScreen()).toEqual({ overview: { vault_configured: true }, page: null });
    expect(takeArrivedStartupScreen()).toBeNull();
    expect(takeStartupOverview()).toBeNull();
    const page = takeStartupPage(initialPageFilter());
    answerPage({ items: ["a"] });
    await expect(page).resolves.toEqual({ items: ["a"] });

    startStartupReads(fakeApi());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(takeArrivedStartupScreen()).toEqual({ overview: { vault_configured: true }, page: { items: [], echo: initialPageFilter() } });
    expect(takeStartupPage(initialPageFilter())).toBeNull();
  });

  it("drop the page of a screen without an open vault", async () => {
    const api = fakeApi();
    api.getOverview.mockResolvedValue({ vault_configured: false });
    startStartupReads(api);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(takeArrivedStartupScreen()).toEqual({ overview: { vault_configured: false }, page: null });
    expect(takeStartupPage(initialPageFilter())).toBeNull();
  });
});

describe("waiting for the start-up reads", () => {
  afterEach(() => vi.useRealTimers());

  it("ends once both answers are handled, and the screen is then ready to draw", async () => {
    startStartupReads(fakeApi());
    await startupReadsSettled(10_000);
    expect(takeArrivedStartupScreen()?.page).not.toBeNull();
  });

  it("ends after the wait when an answer is slow, or at once when nothing was read", async () => {
    vi.useFakeTimers();
    const api = fakeApi();
    api.listAssetsPage.mockImplementation(() => new Promise(() => {}));
    startStartupReads(api);
    let ended = false;
    void startupReadsSettled(100).then(() => (ended = true));
    await vi.advanceTimersByTimeAsync(99);
    expect(ended).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ended).toBe(true);
    expect(takeArrivedStartupScreen()?.page).toBeNull();

    takeStartupOverview();
    dropStartupPage();
    let immediate = false;
    void startupReadsSettled(100).then(() => (immediate = true));
    await Promise.resolve();
    expect(immediate).toBe(true);
  });

  it("ends when a read fails", async () => {
    const api = fakeApi();
    api.getOverview.mockImplementation(async () => {
      throw "ShellError: offline";
    });
    startStartupReads(api);
    await startupReadsSettled(10_000);
    expect(takeArrivedStartupScreen()).toBeNull();
  });
});
