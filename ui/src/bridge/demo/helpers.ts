/** Small value helpers shared by the demonstration bridge. */

/** A deep copy of a JSON value; answers never share objects with the vault. */
export function clone<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

export function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

/** The trimmed text, or null when it is missing or blank. */
export function nonBlank(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed === "" ? null : trimmed;
}

export function numberOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

export function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : [];
}

export function unique<T>(values: Iterable<T>): T[] {
  return [...new Set(values)];
}

let lastIdStamp = 0;

/**
 * A new identifier: the prefix, "_" and the current time in milliseconds in
 * base 36. Two calls within one millisecond would collide and the second
 * record would replace the first, so the stamp always moves forward.
 */
export function newId(prefix: string): string {
  lastIdStamp = Math.max(Date.now(), lastIdStamp + 1);
  return `${prefix}_${lastIdStamp.toString(36)}`;
}

export function base36Now(): string {
  return Date.now().toString(36);
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

export function svgDataUrl(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

const EXCERPT_LENGTH = 220;

/** The excerpt, character count and byte size kept for a text asset's content. */
export function derivedTextFacts(content: string): { text_excerpt: string; word_count: number; file_size: number } {
  const plain = content
    .replace(/<[^>]*>/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  return {
    text_excerpt: Array.from(plain).slice(0, EXCERPT_LENGTH).join(""),
    word_count: Array.from(content.trim()).length,
    file_size: utf8Length(content),
  };
}

export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The last segment of a slash-separated path, or "" for none. */
export function lastPathSegment(path: string): string {
  const parts = path.split("/").filter((part) => part !== "");
  return parts[parts.length - 1] ?? "";
}

/** A file name without its last extension. */
export function baseName(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}
