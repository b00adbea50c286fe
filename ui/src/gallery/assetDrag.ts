import { ASSET_DRAG_TYPE } from "./AssetCard.tsx";

/** Whether a drag carries gallery cards. */
export function isAssetDrag(types: ReadonlyArray<string> | DOMStringList | null | undefined): boolean {
  return Array.from(types ?? []).includes(ASSET_DRAG_TYPE);
}

/** The asset ids of a dropped card payload: text entries of a JSON array; none for anything else. */
export function draggedAssetIds(payload: string | null | undefined): string[] {
  try {
    const parsed: unknown = JSON.parse(payload ?? "");
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string" && id !== "") : [];
  } catch {
    return [];
  }
}

