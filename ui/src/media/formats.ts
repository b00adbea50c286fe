const pad2 = (n: number) => String(n).padStart(2, "0");

/** "mm:ss", or "h:mm:ss" from one hour on. */
export function formatDuration(ms: number | null | undefined): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms < 0) return "00:00";
  const total = Math.round(ms / 1000);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours > 0 ? `${hours}:${pad2(minutes)}:${pad2(seconds)}` : `${pad2(minutes)}:${pad2(seconds)}`;
}

const COUNT_STEPS: ReadonlyArray<readonly [number, string]> = [
  [100_000_000, "亿"],
  [10_000, "万"],
  [1_000, "k"],
];

/** Counts as the Chinese interface abbreviates them: 1.2k, 3.4万, 1亿. */
export function formatCompactCount(value: number | null | undefined): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return "0";
  const sign = value < 0 ? "-" : "";
  const size = Math.abs(value);
  for (const [step, suffix] of COUNT_STEPS) {
    if (size >= step) return `${sign}${(size / step).toFixed(1).replace(/\.0$/, "")}${suffix}`;
  }
  return String(Math.round(value));
}

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

/** Byte sizes in binary units: "512 B", "1.5 KB", "2.25 MB", "1.00 GB". */
export function formatByteSize(bytes: number | null | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "0 B";
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
  if (bytes < GIB) return `${(bytes / MIB).toFixed(2)} MB`;
  return `${(bytes / GIB).toFixed(2)} GB`;
}
