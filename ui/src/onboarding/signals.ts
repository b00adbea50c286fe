import type { AssetListItem, ExtensionHubStatus, JsonObject, McpHubStatus, VaultOverviewState } from "../bridge/records.ts";

const num = (value: unknown) => (typeof value === "number" ? value : 0);
const list = (value: unknown): JsonObject[] => (Array.isArray(value) ? (value as JsonObject[]) : []);

/**
 * Whether the vault holds an asset of the user's own: any asset when there is no sample project,
 * else a loaded row that is not one of the samples.
 */
export function hasRealAsset(overview: VaultOverviewState | null, rows: readonly AssetListItem[]): boolean {
  if (!overview || overview.total_assets <= 0) return false;
  if (!overview.has_sample_project) return true;
  return rows.some((row) => {
    const id = row.id;
    return !id.startsWith("sample_") && !id.startsWith("demo_") && row.project_id !== "sample_demo_project";
  });
}

/** A browser extension is online now, or one is paired. */
export function extensionConnected(hub: ExtensionHubStatus | null, overview: VaultOverviewState | null): boolean {
  if (hub && (hub.online_count > 0 || hub.sessions.some((s) => s.online))) return true;
  return (overview?.paired_extensions.length ?? 0) > 0;
}

/** An agent is online now or has called recently. */
export function aiAgentConnected(mcp: McpHubStatus | null): boolean {
  return mcp !== null && (num(mcp.online_count) > 0 || list(mcp.recent_calls).length > 0);
}

/** The browser named by the hub: its primary, else the first session's. */
export function hubBrowserName(hub: ExtensionHubStatus | null): string | null {
  if (!hub) return null;
  if (hub.primary_browser_name) return hub.primary_browser_name;
  return hub.sessions[0]?.browser_name || null;
}
