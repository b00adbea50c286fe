import type { JsonObject } from "../bridge/records.ts";

const num = (value: unknown) => (typeof value === "number" ? value : 0);
const list = (value: unknown): JsonObject[] => (Array.isArray(value) ? (value as JsonObject[]) : []);

/**
 * Whether the vault holds an asset of the user's own: any asset when there is no sample project,
 * else a loaded row that is not one of the samples.
 */
export function hasRealAsset(overview: JsonObject | null, rows: readonly JsonObject[]): boolean {
  if (!overview || num(overview.total_assets) <= 0) return false;
  if (overview.has_sample_project !== true) return true;
  return rows.some((row) => {
    const id = String(row.id ?? "");
    return !id.startsWith("sample_") && !id.startsWith("demo_") && row.project_id !== "sample_demo_project";
  });
}

/** A browser extension is online now, or one is paired. */
export function extensionConnected(hub: JsonObject | null, overview: JsonObject | null): boolean {
  if (hub && (num(hub.online_count) > 0 || list(hub.sessions).some((s) => s.online === true))) return true;
  return list(overview?.paired_extensions).length > 0;
}

/** An agent is online now or has called recently. */
export function aiAgentConnected(mcp: JsonObject | null): boolean {
  return mcp !== null && (num(mcp.online_count) > 0 || list(mcp.recent_calls).length > 0);
}

/** The browser named by the hub: its primary, else the first session's. */
export function hubBrowserName(hub: JsonObject | null): string | null {
  if (!hub) return null;
  if (typeof hub.primary_browser_name === "string" && hub.primary_browser_name !== "") return hub.primary_browser_name;
  const first = list(hub.sessions)[0];
  return typeof first?.browser_name === "string" && first.browser_name !== "" ? first.browser_name : null;
}
