import type { TagGroupRecord } from "../bridge/records.ts";

export type TagGroup = TagGroupRecord;

/** Group colours: all eight for a selected group, the first six for a new one. */
export const GROUP_COLORS = ["#5eb3b8", "#dfa944", "#e06c65", "#7cb874", "#9c82d6", "#d9825b", "#6a9ae2", "#b4432e"];
export const NEW_GROUP_COLORS = GROUP_COLORS.slice(0, 6);

/** The vault's groups as the manager edits them: a group without a colour takes the first one. */
export function readTagGroups(groups: readonly TagGroupRecord[]): TagGroup[] {
  return groups.map((g) => ({ ...g, color: g.color || GROUP_COLORS[0]!, tags: [...g.tags] }));
}

/** A new, empty group named `name`, its id "tg_" and the time in base-36 milliseconds. */
export function newTagGroup(name: string, color: string, nowMs: number): TagGroup {
  return { id: `tg_${nowMs.toString(36)}`, name: name.trim(), color, tags: [] };
}

/**
 * The groups after toggling `tag` for the selected group: the tag leaves every group, then joins
 * the selected one unless it was already there. A tag thus belongs to at most one group.
 */
export function toggleTagInGroup(groups: readonly TagGroup[], selectedId: string, tag: string): TagGroup[] {
  const wasIn = groups.find((g) => g.id === selectedId)?.tags.includes(tag) ?? false;
  return groups.map((g) => {
    const tags = g.tags.filter((t) => t !== tag);
    return { ...g, tags: g.id === selectedId && !wasIn ? [...tags, tag] : tags };
  });
}

/** The group whose badge a tag shows: the last one holding it. */
export function groupOfTag(groups: readonly TagGroup[], tag: string): TagGroup | undefined {
  return [...groups].reverse().find((g) => g.tags.includes(tag));
}

/** The name a rename asks for, or null when nothing is to be sent (empty, or the old name). */
export function renameTarget(oldName: string, text: string): string | null {
  const next = text.trim().replace(/^#+/, "").trim();
  return next === "" || next === oldName ? null : next;
}
