// How the frame host answers the calls of a framed page.
import { describe, expect, it, vi } from "vitest";
import type { JsonObject } from "../bridge/records.ts";
import { answerFrameCall, readableHere, selectionForPage, type FrameApi, type FrameContext } from "./frameMethods.ts";
import { assetDetailOf, assetRow, installedPlugin, overviewState, pluginManifestOf } from "../bridge/recordFixtures.ts";

function context(permissions: string[], overrides: Partial<FrameContext> = {}) {
  const api = {
    listAssets: vi.fn(async () => [assetRow({ id: "a1", title: "One", file_name: "one.PNG", media_type: "image" })]),
    getAssetDetail: vi.fn(),
    getAssetTextContent: vi.fn(),
    createProject: vi.fn(),
    updateAssetMeta: vi.fn(async () => assetDetailOf(assetRow({ id: "a1", title: "New" }), { file_abs_path: "/v/one.png" })),
    ingestAnnotatedRef: vi.fn(async () => "a2"),
    revealInFinder: vi.fn(async () => null),
    listCliTools: vi.fn(async () => []),
  };
  const ctx: FrameContext = {
    api: api as unknown as FrameApi,
    plugin: installedPlugin(pluginManifestOf({ id: "t.page", name: "Page", permissions }), { session_token: "tok" }),
    native: false,
    port: 0,
    selectedAssets: [],
    activeDetail: null,
    overview: overviewState({ vault_path: "/vault", vault_name: "Vault" }),
    onNotify: vi.fn(),
    onRefreshVault: vi.fn(),
    onRequestCliApproval: vi.fn(async () => ({ approved: false, exit_code: -1, stdout: "", stderr: "" })),
    setInspectorHeight: vi.fn(),
    ...overrides,
  };
  return { ctx, api };
}

const failure = (promise: Promise<unknown>) => promise.then(() => "answered", (e: Error) => e.message);

describe("method and permission checks", () => {
  it.each([
    ["asset.updateMeta", [], "Plugin 't.page' lacks permission 'assets:write'"],
    ["asset.get", ["assets:write"], "Plugin 't.page' lacks permission 'assets:read'"],
    ["cli.run", ["assets:read"], "Plugin 't.page' lacks permission 'cli:exec'"],
    ["fs.readFile", ["assets:read"], "Unsupported plugin RPC method: fs.readFile"],
    ["toString", ["assets:read"], "Unsupported plugin RPC method: toString"],
  ])("%s with %j is refused", async (method, permissions, text) => {
    const { ctx, api } = context(permissions);
    expect(await failure(answerFrameCall(ctx, method, { id: "a1", patch: { title: "x" } }))).toBe(text);
    expect(api.updateAssetMeta).not.toHaveBeenCalled();
    expect(api.listAssets).not.toHaveBeenCalled();
  });

  it("answers calls that need no permission", async () => {
    const writeClipboard = vi.fn(async () => {});
    const { ctx } = context([], { writeClipboard });
    expect(await answerFrameCall(ctx, "system.copyText", { text: "hi" })).toBeNull();
    expect(writeClipboard).toHaveBeenCalledWith("hi");
  });
});

describe("inspector height", () => {
  it.each([
    [20, 72],
    [1000, 440],
    [150.6, 151],
  ])("%s gives %s", async (asked, set) => {
    const { ctx } = context([]);
    expect(await answerFrameCall(ctx, "ui.resizeInspector", { heightPx: asked })).toBeNull();
    expect(ctx.setInspectorHeight).toHaveBeenCalledWith(set);
  });

  it.each([["tall"], [Number.NaN], [null]])("%j changes nothing", async (asked) => {
    const { ctx } = context([]);
    expect(await answerFrameCall(ctx, "ui.resizeInspector", { heightPx: asked })).toBeNull();
    expect(ctx.setInspectorHeight).not.toHaveBeenCalled();
  });
});

describe("reading assets", () => {
  it.each([
    [{ limit: 500, tags: ["red", "blue"], search: "cat" }, { limit: 200, tag: "red", search: "cat" }],
    [{}, { limit: 80, tag: null, search: null }],
    [null, { limit: 80 }],
    ["text params", { limit: 80 }],
  ])("asset.get %j asks for %j", async (params, asked) => {
    const { ctx, api } = context(["assets:read"]);
    const rows = (await answerFrameCall(ctx, "asset.get", params)) as JsonObject[];
    expect(api.listAssets).toHaveBeenCalledWith(expect.objectContaining({ ...asked, collapse_lineage: true }));
    expect(rows[0]).toMatchObject({ id: "a1", ext: "png", file_abs_path: null });
    expect(Object.keys(rows[0]!)[3]).toBe("ext");
  });

  it("inlines the first four images of the selection and leaves the others", async () => {
    const selectedAssets = Array.from({ length: 6 }, (_, i) =>
      assetRow({
        id: `img${i}`,
        file_name: `${i}.png`,
        media_type: "image",
        original_url: `http://127.0.0.1:1/media/${i}.png`,
        thumb_url: `http://127.0.0.1:1/thumb/${i}.png`,
      }),
    );
    const fetchImpl = vi.fn(async () => new Response(new Uint8Array([137, 80, 78, 71]), { headers: { "content-type": "image/png" } }));
    const { ctx } = context(["assets:read"], {
      selectedAssets,
      activeDetail: assetDetailOf(selectedAssets[1]!, { file_abs_path: "/vault/1.png" }),
      fetchImpl: fetchImpl as unknown as typeof fetch,
      readable: () => true,
    });
    const records = (await answerFrameCall(ctx, "asset.getSelected", {})) as JsonObject[];
    expect(records.map((r) => String(r.original_url).slice(0, 22))).toEqual([
      "data:image/png;base64,",
      "data:image/png;base64,",
      "data:image/png;base64,",
      "data:image/png;base64,",
      "http://127.0.0.1:1/med",
      "http://127.0.0.1:1/med",
    ]);
    expect(records[0]!.thumb_url).toBe(records[0]!.original_url);
    expect(records.map((r) => r.file_abs_path)).toEqual([null, "/vault/1.png", null, null, null, null]);
    expect(fetchImpl).toHaveBeenCalledTimes(4);
  });
});

describe("calls that act", () => {
  it("passes cli.run on with only well-formed members", async () => {
    const { ctx } = context(["cli:exec"]);
    await answerFrameCall(ctx, "cli.run", { actionId: "gif", assetId: 7, assetIds: ["a", " ", 3, "b"], params: ["not", "an", "object"] });
    expect(ctx.onRequestCliApproval).toHaveBeenCalledWith({
      plugin: ctx.plugin,
      actionId: "gif",
      assetId: undefined,
      assetIds: ["a", "b"],
      actionParams: undefined,
    });
  });

  it("reveals outside the shell only inside the vault", async () => {
    const { ctx, api } = context(["shell:reveal"]);
    expect(await failure(answerFrameCall(ctx, "system.revealInFinder", { path: "/vault/../etc/passwd" }))).toBe(
      "Plugins may only reveal files inside the active Vault",
    );
    expect(await failure(answerFrameCall(ctx, "system.revealInFinder", { path: "/vaultother/x" }))).toBe(
      "Plugins may only reveal files inside the active Vault",
    );
    expect(await answerFrameCall(ctx, "system.revealInFinder", { path: "/vault/a.png" })).toBeNull();
    expect(api.revealInFinder).toHaveBeenCalledTimes(1);
  });

  it("in the shell hands derived versions and reveals to the plug-in route with the page's token", async () => {
    const fetchImpl = vi.fn(async () => new Response(JSON.stringify({ asset_id: "ast_new" })));
    const { ctx, api } = context(["assets:import"], { native: true, port: 4321, fetchImpl: fetchImpl as unknown as typeof fetch });
    expect(await answerFrameCall(ctx, "asset.createDerivedVersion", { parentAssetId: "a1", imageBase64: "AA==" })).toEqual({
      asset_id: "ast_new",
    });
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:4321/v1/plugin-rpc/call");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer tok");
    expect(JSON.parse(String(init.body))).toEqual({ method: "asset.createDerivedVersion", params: { parentAssetId: "a1", imageBase64: "AA==" } });
    expect(api.ingestAnnotatedRef).not.toHaveBeenCalled();
    expect(ctx.onRefreshVault).toHaveBeenCalledWith("ast_new");
  });

  it("notifies with the plug-in's name and refreshes after a metadata edit", async () => {
    const { ctx, api } = context(["ui:notify", "assets:write"]);
    await answerFrameCall(ctx, "ui.notify", {});
    expect(ctx.onNotify).toHaveBeenCalledWith("[Page] 插件通知");
    const answer = (await answerFrameCall(ctx, "asset.updateMeta", { id: "a1", patch: { title: "New", rating: "5", tags: ["x", 1] } })) as JsonObject;
    expect(api.updateAssetMeta).toHaveBeenCalledWith({ asset_id: "a1", title: "New", tags: ["x"] });
    expect(answer).toMatchObject({ id: "a1", title: "New", file_abs_path: "/v/one.png" });
    expect(ctx.onRefreshVault).toHaveBeenCalledWith("a1");
  });
});

describe("reading pictures the page may not read", () => {
  it("hands the address over without asking for it", async () => {
    const fetchImpl = vi.fn();
    const item = assetRow({ id: "p", media_type: "image", original_url: "http://127.0.0.1:9/media/p.png" });
    const { ctx } = context(["assets:read"], { selectedAssets: [item], fetchImpl: fetchImpl as unknown as typeof fetch });
    const [record] = (await answerFrameCall(ctx, "asset.getSelected", {})) as JsonObject[];
    expect(record!.original_url).toBe("http://127.0.0.1:9/media/p.png");
    expect(fetchImpl).not.toHaveBeenCalled();
  });

  // The page here is served over http (as by the browser shell); the loopback interface on the
  // overview's port admits exactly that page's origin.
  it.each([
    ["its own origin", `${window.location.origin}/media/p.png`, 4321, true],
    ["the loopback interface on the port", "http://127.0.0.1:4321/v1/media/original/p", 4321, true],
    ["another loopback port", "http://127.0.0.1:4322/v1/media/original/p", 4321, false],
    ["the interface by another host name", "http://localhost:4321/v1/media/original/p", 4321, false],
    ["any address without a port", "http://127.0.0.1:4321/v1/media/original/p", 0, false],
  ])("%s: readable %s", (_, address, port, readable) => {
    expect(window.location.protocol).toBe("http:");
    expect(readableHere(address, port)).toBe(readable);
  });

  it("in the shell inlines pictures from the plug-in media route", async () => {
    const fetchImpl = vi.fn(async () => new Response(new Uint8Array([137, 80, 78, 71]), { headers: { "content-type": "image/png" } }));
    const item = assetRow({ id: "p", media_type: "image", original_url: "http://127.0.0.1:4321/v1/media/original/p?k=1" });
    const { ctx } = context(["assets:read"], { native: true, port: 4321, selectedAssets: [item], fetchImpl: fetchImpl as unknown as typeof fetch });
    const [record] = (await answerFrameCall(ctx, "asset.getSelected", {})) as JsonObject[];
    expect(record!.original_url).toBe("data:image/png;base64,iVBORw==");
    expect(fetchImpl).toHaveBeenCalledWith("http://127.0.0.1:4321/v1/plugin-rpc/media/p?token=tok");
  });
});

describe("links a page receives in the shell", () => {
  // The interface's own links carry the studio's media key, which also opens files outside the vault.
  const keyed = (id: string) =>
    assetRow({
      id,
      media_type: "video",
      file_name: `${id}.mp4`,
      original_url: `http://127.0.0.1:4321/v1/media/original/${id}?k=studio-key`,
      thumb_url: `http://127.0.0.1:4321/v1/media/thumb/${id}?k=studio-key`,
    });
  const detail = assetDetailOf(keyed("d1"), { file_abs_path: "/vault/d1.mp4", lineage_nodes: [keyed("n1"), keyed("n2")] });

  it.each([
    ["asset.get", {}],
    ["asset.getSelected", {}],
    ["asset.getById", { id: "d1" }],
    ["asset.getLineage", { id: "d1" }],
    ["asset.updateMeta", { id: "d1", patch: { title: "t" } }],
    ["asset.getMediaUrl", { id: "d1" }],
  ])("%s links to the plug-in media route only", async (method, params) => {
    const { ctx, api } = context(["assets:read", "assets:write"], { native: true, port: 4321, selectedAssets: [keyed("s1")] });
    api.listAssets.mockResolvedValue([keyed("l1")] as never);
    api.getAssetDetail.mockResolvedValue(detail as never);
    api.updateAssetMeta.mockResolvedValue(detail as never);
    const answer = await answerFrameCall(ctx, method, params);
    expect(JSON.stringify(answer)).not.toContain("studio-key");
    expect(JSON.stringify(answer)).toMatch(/http:\/\/127\.0\.0\.1:4321\/v1\/plugin-rpc\/media\/[a-z0-9]+\?token=tok/);
  });

  it("without a route in the shell a page gets no links at all", async () => {
    const { ctx } = context(["assets:read"], { native: true, port: 0, selectedAssets: [keyed("s1")] });
    const [record] = (await answerFrameCall(ctx, "asset.getSelected", {})) as JsonObject[];
    expect(record).toMatchObject({ id: "s1", original_url: null, thumb_url: null });
    expect(await answerFrameCall(ctx, "asset.getMediaUrl", { id: "s1" })).toBeNull();
  });

  it("a selection event carries nothing without assets:read", () => {
    const selected = [{ ...keyed("s1"), user_prompt: "secret prompt" }];
    const bare = context([], { native: true, port: 4321 }).ctx;
    expect(selectionForPage(bare, selected, detail)).toBeNull();
    const reader = context(["assets:read"], { native: true, port: 4321 }).ctx;
    const records = selectionForPage(reader, selected, null)!;
    expect(records).toMatchObject([{ id: "s1", user_prompt: "secret prompt", original_url: "http://127.0.0.1:4321/v1/plugin-rpc/media/s1?token=tok" }]);
  });
});
