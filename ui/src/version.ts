import { version } from "../package.json";

/** Version of the interface bundle, taken from package.json at build time. */
export const uiVersion: string = version;

/**
 * Label shown in the interface footer, e.g. "Brevonix v0.1.0" for a release
 * build or "Brevonix v0.1.0 (development)" otherwise. A leading "v" in the
 * version is accepted; an empty version reads as "unversioned".
 */
export function formatBuildLabel(version: string, mode: string): string {
  const bare = version.trim().replace(/^v/i, "");
  const shown = bare === "" ? "unversioned" : `v${bare}`;
  const kind = mode.trim().toLowerCase();
  return kind === "" || kind === "production" ? `Brevonix ${shown}` : `Brevonix ${shown} (${kind})`;
}
