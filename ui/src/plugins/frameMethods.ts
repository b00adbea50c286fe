import type { NativeApi } from "../bridge/nativeApi.ts";
import type { AssetDetail, AssetListItem, JsonObject, UpdateAssetMetaPatchInput, VaultOverviewState } from "../bridge/records.ts";
import type { CliRunAnswer } from "./cliApproval.ts";
import { extensionOf, permissionsOf, pluginId, pluginName, type PluginRecord } from "./pluginCatalog.ts";

/** The host calls a framed page may make, with the permission each needs ("" for none). */
export const METHOD_PERMISSIONS: Readonly<Record<string, string>> = {
  "asset.getSelected": "assets:read",
  "asset.get": "assets:read",
  "asset.getById": "assets:read",
  "asset.getLineage": "assets:read",
  "asset.getTextContent": "assets:read",
  "asset.getMediaUrl": "assets:read",
  "tag.list": "assets:read",
  "asset.updateMeta": "assets:write",
  "asset.createDerivedVersion": "assets:import",
  "project.list": "projects:read",
  "project.create": "projects:write",
  "vault.info": "vault:info",
  "ui.notify": "ui:notify",
  "system.revealInFinder": "shell:reveal",
  "cli.run": "cli:exec",
  "cli.listTools": "",
  "system.copyText": "",
  "ui.resizeInspector": "",
  "ui.closeWindow": "",
};

export const INSPECTOR_MIN_HEIGHT = 72;
export const INSPECTOR_MAX_HEIGHT = 440;
const INLINE_CACHE_LIMIT = 24;
const INLINED_IMAGES = 4;

export interface CliApprovalRequest {
  plugin: PluginRecord;
  actionId: string;
  assetId?: string | null;
  assetIds?: string[] | null;
  actionParams?: JsonObject | null;
}

export type FrameApi = Pick<
  NativeApi,
  | "listAssets"
  | "getAssetDetail"
  | "getAssetTextContent"
  | "createProject"
  | "updateAssetMeta"
  | "ingestAnnotatedRef"
  | "revealInFinder"
  | "listCliTools"
>;

/** What a frame's calls are answered from. */
export interface FrameContext {
  api: FrameApi;
  plugin: PluginRecord;
  /** Inside the native shell the page has a token and a port and calls reach the loopback routes. */
  native: boolean;
  port: number;
  selectedAssets: readonly AssetListItem[];
  activeDetail: AssetDetail | null;
  overview: VaultOverviewState | null;
  onNotify(message: string): void;
  onRefreshVault(assetId?: string | null): Promise<unknown> | void;
  onRequestCliApproval(request: CliApprovalRequest): Promise<CliRunAnswer>;
  onClose?(): void;
  setInspectorHeight(height: number): void;
  writeClipboard?(text: string): Promise<void>;
  fetchImpl?: typeof fetch;
  /** Whether this page may read an address's answer; see `readableHere`. */
  readable?(address: string, port: number): boolean;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");
const obj = (value: unknown): JsonObject =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as JsonObject) : {};

export const tokenOf = (plugin: PluginRecord) => plugin.session_token;
const itemOf = (detail: AssetDetail | null) => detail?.item ?? null;

/**
 * The record pages receive for an asset, members in a fixed order. A list row carries no
 * file path: only an asset's detail does, and its caller passes it.
 */
export function assetRecord(item: AssetListItem, fileAbsPath: string | null = null, inlineUrl: string | null = null): JsonObject {
  return {
    id: item.id,
    title: item.title,
    file_name: item.file_name,
    ext: item.file_name ? extensionOf(item.file_name) : null,
    media_type: item.media_type,
    mime_type: item.mime_type,
    provider: item.provider,
    model: item.model,
    width: item.width,
    height: item.height,
    file_size: item.file_size,
    rating: item.rating,
    is_favorite: item.is_favorite,
    tags: item.tags,
    project_id: item.project_id,
    workflow_status: item.workflow_status,
    user_prompt: item.user_prompt,
    revised_prompt: item.revised_prompt,
    dominant_hex: item.dominant_hex,
    thumb_url: inlineUrl ?? item.thumb_url,
    original_url: inlineUrl ?? item.original_url,
    file_abs_path: fileAbsPath,
    version_count: item.version_count,
  };
}

/** The assets the page acts on: the selection, else the open asset, else none. */
export function actedOnRecords(selected: readonly AssetListItem[], detail: AssetDetail | null): JsonObject[] {
  const active = itemOf(detail);
  const activeId = active?.id ?? "";
  const activePath = detail?.file_abs_path || null;
  if (selected.length > 0) {
    return selected.map((item) => assetRecord(item, item.id === activeId && activeId !== "" ? activePath : null));
  }
  return active ? [assetRecord(active, activePath)] : [];
}

/**
 * Whether the page may read the answer at an address: one of its own origin, any from the
 * desktop window's page (the loopback interface admits its scheme), and, for a page served
 * over http by the browser shell, the loopback interface on `port`, which admits exactly that
 * page's origin. Other origins are not tried, so a refused read never reaches the console.
 */
export function readableHere(address: string, port = 0): boolean {
  try {
    const url = new URL(address, window.location.href);
    if (url.origin === window.location.origin || !/^https?:$/.test(window.location.protocol)) return true;
    return port > 0 && url.origin === `http://127.0.0.1:${port}`;
  } catch {
    return false;
  }
}

// Fetched images by address, oldest first.
const inlineCache = new Map<string, string>();

/** The image at an address as a data address; the address itself when it cannot be read. */
export async function inlineImage(address: string, fetchImpl: typeof fetch = fetch): Promise<string> {
  if (address === "" || address.startsWith("data:") || address.startsWith("blob:")) return address;
  const cached = inlineCache.get(address);
  if (cached !== undefined) return cached;
  try {
    const answer = await fetchImpl(address);
    if (!answer.ok) return address;
    const bytes = new Uint8Array(await answer.arrayBuffer());
    const type = (answer.headers.get("content-type") ?? "").split(";")[0]!.trim() || "application/octet-stream";
    let binary = "";
    for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
    const dataUrl = `data:${type};base64,${btoa(binary)}`;
    if (inlineCache.size >= INLINE_CACHE_LIMIT) inlineCache.delete(inlineCache.keys().next().value as string);
    inlineCache.set(address, dataUrl);
    return dataUrl;
  } catch {
    return address;
  }
}

export const clampInspectorHeight = (heightPx: number) =>
  Math.min(INSPECTOR_MAX_HEIGHT, Math.max(INSPECTOR_MIN_HEIGHT, Math.round(heightPx)));

/** What decides the links a page receives. */
export type LinkContext = Pick<FrameContext, "native" | "port" | "plugin">;

const routeAvailable = (ctx: LinkContext) => ctx.native && ctx.port > 0 && tokenOf(ctx.plugin) !== "";

/** An asset's address on the plug-in media route, which checks the page's token and serves vault files only. */
export const pluginMediaUrl = (port: number, plugin: PluginRecord, id: string) =>
  `http://127.0.0.1:${port}/v1/plugin-rpc/media/${encodeURIComponent(id)}?token=${encodeURIComponent(tokenOf(plugin))}`;

/**
 * The record with the links a page may hold. In the shell the interface's own links carry the
 * studio's media key, which also opens any file on the disk through the local file routes: the
 * page gets links on the plug-in media route instead, or none when it has no route.
 */
export function withPageLinks(record: JsonObject, ctx: LinkContext): JsonObject {
  if (!ctx.native) return record;
  const id = text(record.id);
  const link = routeAvailable(ctx) && id !== "" ? pluginMediaUrl(ctx.port, ctx.plugin, id) : null;
  return { ...record, thumb_url: link, original_url: link };
}

/** What a page's selection event carries: nothing without "assets:read", else its records with page links. */
export function selectionForPage(ctx: LinkContext, selected: readonly AssetListItem[], detail: AssetDetail | null): JsonObject[] | null {
  if (!permissionsOf(ctx.plugin).includes("assets:read")) return null;
  return actedOnRecords(selected, detail).map((record) => withPageLinks(record, ctx));
}

const isImage = (record: JsonObject) => text(record.media_type) === "image";

async function inlineFor(ctx: FrameContext, address: string): Promise<string> {
  if (!(ctx.readable ?? readableHere)(address, routeAvailable(ctx) ? ctx.port : 0)) return address;
  return inlineImage(address, ctx.fetchImpl);
}

async function withInline(record: JsonObject, ctx: FrameContext): Promise<JsonObject> {
  if (!isImage(record)) return record;
  const url = await inlineFor(ctx, text(record.original_url));
  return { ...record, thumb_url: url, original_url: url };
}

/** Calls the loopback RPC route as the plug-in, for methods whose checks live in the core. */
async function callRoute(ctx: FrameContext, method: string, params: JsonObject): Promise<unknown> {
  const answer = await (ctx.fetchImpl ?? fetch)(`http://127.0.0.1:${ctx.port}/v1/plugin-rpc/call`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${tokenOf(ctx.plugin)}` },
    body: JSON.stringify({ method, params }),
  });
  const body = await answer.text();
  if (!answer.ok) throw new Error(body || `HTTP ${answer.status}`);
  return body === "" ? null : JSON.parse(body);
}

/**
 * Answers one call of a framed page: unknown methods and missing permissions are refused with
 * the route's texts, then the method runs through the bridge. Throws the failure's text.
 */
export async function answerFrameCall(ctx: FrameContext, method: string, rawParams: unknown): Promise<unknown> {
  if (!Object.prototype.hasOwnProperty.call(METHOD_PERMISSIONS, method)) {
    throw new Error(`Unsupported plugin RPC method: ${method}`);
  }
  const permission = METHOD_PERMISSIONS[method]!;
  if (permission !== "" && !permissionsOf(ctx.plugin).includes(permission)) {
    throw new Error(`Plugin '${pluginId(ctx.plugin)}' lacks permission '${permission}'`);
  }
  const params = typeof rawParams === "object" && rawParams !== null ? (rawParams as JsonObject) : {};
  const overview = ctx.overview;
  switch (method) {
    case "asset.getSelected": {
      const records = actedOnRecords(ctx.selectedAssets, ctx.activeDetail).map((record) => withPageLinks(record, ctx));
      return Promise.all(records.map((record, i) => (i < INLINED_IMAGES ? withInline(record, ctx) : record)));
    }
    case "asset.get": {
      const tags = Array.isArray(params.tags) ? params.tags : [];
      const limit = typeof params.limit === "number" && Number.isFinite(params.limit) ? Math.min(params.limit, 200) : 80;
      const rows = await ctx.api.listAssets({
        search: typeof params.search === "string" ? params.search : null,
        media_type: typeof params.mediaType === "string" ? params.mediaType : null,
        tag: typeof tags[0] === "string" ? tags[0] : null,
        limit,
        collapse_lineage: true,
      });
      return rows.map((row) => withPageLinks(assetRecord(row), ctx));
    }
    case "asset.getById": {
      const detail = await ctx.api.getAssetDetail(text(params.id));
      return withInline(withPageLinks(assetRecord(detail.item, detail.file_abs_path || null), ctx), ctx);
    }
    case "asset.getLineage": {
      const detail = await ctx.api.getAssetDetail(text(params.id));
      return { nodes: detail.lineage_nodes.map((node) => withPageLinks(node, ctx)), edges: detail.lineage_edges };
    }
    case "asset.getTextContent":
      return ctx.api.getAssetTextContent(text(params.id));
    case "asset.getMediaUrl": {
      const id = text(params.id);
      if (routeAvailable(ctx)) return pluginMediaUrl(ctx.port, ctx.plugin, id);
      if (ctx.native) return null;
      const detail = await ctx.api.getAssetDetail(id);
      return inlineFor(ctx, detail.item.original_url);
    }
    case "project.list":
      return overview?.projects ?? [];
    case "tag.list":
      return overview?.tags ?? [];
    case "project.create": {
      const name = text(params.name).trim();
      if (name === "") throw new Error("Project name is required");
      const next = await ctx.api.createProject(name, typeof params.color === "string" ? params.color : null);
      await ctx.onRefreshVault();
      const found = next.projects.find((project) => project.name === name);
      return { id: found?.id ?? "", name };
    }
    case "cli.listTools":
      return ctx.api.listCliTools();
    case "asset.updateMeta": {
      const id = text(params.id);
      const patch = obj(params.patch);
      const update: UpdateAssetMetaPatchInput = { asset_id: id };
      if (typeof patch.title === "string") update.title = patch.title;
      if (Array.isArray(patch.tags)) update.tags = patch.tags.filter((t) => typeof t === "string");
      if (typeof patch.rating === "number") update.rating = patch.rating;
      if (typeof patch.is_favorite === "boolean") update.is_favorite = patch.is_favorite;
      if (typeof patch.notes === "string") update.notes = patch.notes;
      const detail = await ctx.api.updateAssetMeta(update);
      await ctx.onRefreshVault(id);
      return withPageLinks(assetRecord(detail.item, detail.file_abs_path || null), ctx);
    }
    case "asset.createDerivedVersion": {
      // In the shell the route does this, so the version is tagged and checked as for any page.
      if (routeAvailable(ctx)) {
        const answer = obj(await callRoute(ctx, method, params));
        await ctx.onRefreshVault(text(answer.asset_id) || null);
        return answer;
      }
      const title = typeof params.title === "string" ? params.title : `${pluginName(ctx.plugin)} 衍生版`;
      const assetId = await ctx.api.ingestAnnotatedRef({
        parentAssetId: text(params.parentAssetId),
        imageBase64: text(params.imageBase64),
        title,
      });
      await ctx.onRefreshVault(assetId);
      return { asset_id: assetId };
    }
    case "vault.info":
      return {
        name: overview?.vault_name || "翠隼素材库",
        path: overview?.vault_path ?? "",
        total_assets: overview?.total_assets ?? 0,
        projects: overview?.projects ?? [],
        tags: overview?.tags ?? [],
      };
    case "ui.notify":
      ctx.onNotify(`[${pluginName(ctx.plugin)}] ${typeof params.message === "string" ? params.message : "插件通知"}`);
      return null;
    case "ui.resizeInspector":
      if (typeof params.heightPx === "number" && Number.isFinite(params.heightPx)) {
        ctx.setInspectorHeight(clampInspectorHeight(params.heightPx));
      }
      return null;
    case "ui.closeWindow":
      ctx.onClose?.();
      return null;
    case "system.copyText": {
      const write = ctx.writeClipboard ?? ((value: string) => navigator.clipboard.writeText(value));
      await Promise.resolve()
        .then(() => write(typeof params.text === "string" ? params.text : ""))
        .catch(() => {});
      return null;
    }
    case "system.revealInFinder": {
      const path = text(params.path);
      if (path === "") return null;
      // Only the route knows the vault's real folder; it reveals nothing outside it.
      if (routeAvailable(ctx)) {
        await callRoute(ctx, method, { path });
        return null;
      }
      const root = overview?.vault_path ?? "";
      if (root === "" || path.split("/").includes("..") || !(path === root || path.startsWith(`${root.replace(/\/$/, "")}/`))) {
        throw new Error("Plugins may only reveal files inside the active Vault");
      }
      await ctx.api.revealInFinder(path);
      return null;
    }
    case "cli.run": {
      const assetIds = Array.isArray(params.assetIds)
        ? params.assetIds.filter((id): id is string => typeof id === "string" && id.trim() !== "")
        : undefined;
      return ctx.onRequestCliApproval({
        plugin: ctx.plugin,
        actionId: String(params.actionId ?? ""),
        assetId: typeof params.assetId === "string" ? params.assetId : undefined,
        assetIds,
        actionParams: typeof params.params === "object" && params.params !== null && !Array.isArray(params.params) ? (params.params as JsonObject) : undefined,
      });
    }
  }
  throw new Error(`Unsupported plugin RPC method: ${method}`);
}
