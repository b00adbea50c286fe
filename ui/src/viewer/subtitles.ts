export interface Cue {
  id: string;
  startMs: number;
  endMs: number;
  text: string;
}
export type SubtitleFormat = "srt" | "vtt" | "lrc";

export function subtitleFormat(fileName: string): SubtitleFormat {
  const ext = (fileName.split(".").pop() ?? "").toLowerCase();
  return ext === "vtt" || ext === "lrc" ? ext : "srt";
}

/** "h:mm:ss,mmm" or "mm:ss.mmm" (comma or point, up to three fraction digits) in milliseconds. */
export function parseTime(text: string): number | null {
  const m = /^(?:(\d+):)?(\d{1,2}):(\d{1,2})(?:[.,](\d{1,3}))?$/.exec(text.trim());
  if (!m) return null;
  const [, h, min, s, frac] = m;
  return ((Number(h ?? 0) * 60 + Number(min)) * 60 + Number(s)) * 1000 + Number((frac ?? "0").padEnd(3, "0"));
}

const LRC_LINE = /^\[(\d{1,2}):(\d{2})(?:[.,](\d{1,3}))?\](.*)$/;

export function parseSubtitles(source: string, format: SubtitleFormat): Cue[] {
  const text = source.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n");
  if (format === "lrc") {
    const timed = text
      .split("\n")
      .map((line) => LRC_LINE.exec(line.trim()))
      .filter((m): m is RegExpExecArray => m !== null && m[4]!.trim() !== "")
      .map((m) => ({ start: (Number(m[1]) * 60 + Number(m[2])) * 1000 + Number((m[3] ?? "0").padEnd(3, "0")), text: m[4]!.trim() }));
    return timed.map((cue, i) => ({
      id: `c${i + 1}`,
      startMs: cue.start,
      endMs: i + 1 < timed.length ? timed[i + 1]!.start : cue.start + 3000,
      text: cue.text,
    }));
  }
  const cues: Cue[] = [];
  for (const block of text.split(/\n\s*\n/)) {
    const lines = block.split("\n").filter((line) => line.trim() !== "");
    if (lines.length === 0 || /^(WEBVTT|NOTE)/.test(lines[0]!.trim())) continue;
    const at = lines.findIndex((line) => line.includes("-->"));
    if (at < 0) continue;
    const [left, right] = lines[at]!.split("-->");
    const start = parseTime(left!);
    const end = parseTime((right ?? "").trim().split(/\s+/)[0] ?? "");
    if (start === null || end === null) continue;
    cues.push({ id: `c${cues.length + 1}`, startMs: start, endMs: end, text: lines.slice(at + 1).join("\n") });
  }
  return cues;
}

const two = (n: number) => String(Math.floor(n)).padStart(2, "0");

export function formatTime(ms: number, separator: "," | "."): string {
  const t = Math.max(0, Math.round(ms));
  return `${two(t / 3_600_000)}:${two((t / 60_000) % 60)}:${two((t / 1000) % 60)}${separator}${String(t % 1000).padStart(3, "0")}`;
}

export function writeSubtitles(cues: readonly Cue[], format: SubtitleFormat): string {
  if (format === "lrc") {
    return cues
      .map((cue) => {
        const t = Math.max(0, Math.round(cue.startMs));
        return `[${two(t / 60_000)}:${two((t / 1000) % 60)}.${two((t % 1000) / 10)}] ${cue.text.replace(/\n/g, " ")}`;
      })
      .join("\n") + (cues.length ? "\n" : "");
  }
  const sep = format === "vtt" ? "." : ",";
  const body = cues
    .map((cue, i) => {
      const times = `${formatTime(cue.startMs, sep)} --> ${formatTime(cue.endMs, sep)}`;
      return format === "vtt" ? `${times}\n${cue.text}` : `${i + 1}\n${times}\n${cue.text}`;
    })
    .join("\n\n");
  return format === "vtt" ? `WEBVTT\n\n${body}\n` : `${body}\n`;
}

/** Moves every cue; starts stay at or above 0 and ends at or above 50 ms. */
export function shiftCues(cues: readonly Cue[], deltaMs: number): Cue[] {
  return cues.map((cue) => ({
    ...cue,
    startMs: Math.max(0, cue.startMs + deltaMs),
    endMs: Math.max(50, cue.endMs + deltaMs),
  }));
}

/** A new cue 100 ms after the given one's end, 2.5 s long. */
export function cueAfter(cue: Cue, id: string): Cue {
  return { id, startMs: cue.endMs + 100, endMs: cue.endMs + 2600, text: "新字幕台词…" };
}
