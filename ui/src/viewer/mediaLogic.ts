/** The time span a video edit covers: A to B when that span is real, else the whole clip. */
export function trimSpan(a: number | null, b: number | null, duration: number): { start: number; end: number; fromLoop: boolean } {
  if (a !== null && b !== null && b > a + 0.05) return { start: a, end: b, fromLoop: true };
  return { start: 0, end: Math.max(Number.isFinite(duration) ? duration : 0, 1), fromLoop: false };
}

/** "[": A becomes the current time; B stays only when it is still after A. */
export function setLoopStart(current: number, b: number | null): { a: number; b: number | null } {
  return { a: current, b: b !== null && b > current ? b : null };
}

/** "]": B becomes the current time when it lies more than 0.1 s after A (an unset A counts as 0). */
export function setLoopEnd(current: number, a: number | null): { a: number; b: number } | null {
  const start = a ?? 0;
  return current > start + 0.1 ? { a: start, b: current } : null;
}

const COMPAT_EXTENSIONS = new Set(["mkv", "avi", "flv", "wmv", "ogv", "mts", "m2ts", "ts"]);
const ORIGINAL_ROUTE = "/v1/media/original/";
const PREVIEW_ROUTE = "/v1/media/preview/";

/** The preview-route link for an original-route link, when one can be formed. */
export function previewLink(originalUrl: string): string | null {
  return originalUrl.includes(ORIGINAL_ROUTE) ? originalUrl.replace(ORIGINAL_ROUTE, PREVIEW_ROUTE) : null;
}

/** The source a video starts on: containers the web view cannot play go to the preview route at once. */
export function initialVideoSource(fileName: string, originalUrl: string): { url: string; state: "original" | "compat_loading" } {
  const ext = (fileName.split(".").pop() ?? "").toLowerCase();
  const preview = previewLink(originalUrl);
  if (fileName.includes(".") && COMPAT_EXTENSIONS.has(ext) && preview) return { url: preview, state: "compat_loading" };
  return { url: originalUrl, state: "original" };
}

/** The poster: the thumbnail unless it is the original file or a video file itself. */
export function posterUrl(thumbUrl: string): string | null {
  if (!thumbUrl || thumbUrl.includes(ORIGINAL_ROUTE)) return null;
  const path = thumbUrl.split(/[?#]/)[0]!.toLowerCase();
  return /\.(mp4|webm|mov|m4v|mkv|avi|flv|wmv)$/.test(path) ? null : thumbUrl;
}

/**
 * Whether a small copy of a frame is dark: the mean of R, G and B over every sixteenth pixel
 * of the central 60 % lies below 14.
 */
export function isDarkFrame(rgba: ArrayLike<number>, width: number, height: number): boolean {
  const x0 = Math.floor(width * 0.2);
  const x1 = Math.ceil(width * 0.8);
  const y0 = Math.floor(height * 0.2);
  const y1 = Math.ceil(height * 0.8);
  let sum = 0;
  let count = 0;
  let n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++, n++) {
      if (n % 16 !== 0) continue;
      const i = (y * width + x) * 4;
      sum += (rgba[i]! + rgba[i + 1]! + rgba[i + 2]!) / 3;
      count++;
    }
  }
  return count === 0 || sum / count < 14;
}

/** The picture a cover starts from: the poster early in the clip or over a dark frame, else the frame. */
export function coverSource(time: number, frameIsDark: boolean, hasPoster: boolean, hasFrame: boolean): "poster" | "frame" | null {
  if ((time < 0.35 || frameIsDark || !hasFrame) && hasPoster) return "poster";
  return hasFrame ? "frame" : null;
}

/** A stable stand-in waveform for audio that could not be decoded, seeded by the asset id. */
export function placeholderWaveform(id: string, bars = 72): number[] {
  let h = 0x811c9dc5;
  for (const unit of new TextEncoder().encode(id)) h = Math.imul(h ^ unit, 0x01000193) >>> 0;
  let state = h || 1;
  const next = () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state;
  };
  return Array.from({ length: bars }, (_, i) => {
    const r = (next() % 1000) / 1000;
    const value = Math.round((18 + r * 78) * (0.38 + 0.62 * Math.sin(((i + 0.5) / bars) * Math.PI)));
    return Math.min(96, Math.max(12, value));
  });
}

/** Bar heights in percent from decoded samples: RMS per bucket over at most 256 samples. */
export function waveformBars(samples: Float32Array, bars = 72): number[] {
  const size = Math.floor(samples.length / bars);
  const rms = Array.from({ length: bars }, (_, b) => {
    if (size <= 0) return 0;
    const step = Math.max(1, Math.floor(size / 256));
    let sum = 0;
    let count = 0;
    for (let i = b * size; i < (b + 1) * size && count < 256; i += step, count++) sum += samples[i]! * samples[i]!;
    return count ? Math.sqrt(sum / count) : 0;
  });
  const max = Math.max(0.001, ...rms);
  return rms.map((value) => Math.min(96, Math.max(12, Math.round((value / max) * 86 + 10))));
}

/** 16-bit PCM WAV of a stretch of decoded audio (at most two channels). */
export function encodeWav(channels: Float32Array[], sampleRate: number, from: number, to: number): Uint8Array {
  const used = channels.slice(0, 2);
  const start = Math.max(0, Math.floor(from * sampleRate));
  const end = Math.min(used[0]?.length ?? 0, Math.floor(to * sampleRate));
  const frames = Math.max(0, end - start);
  const bytes = new Uint8Array(44 + frames * used.length * 2);
  const view = new DataView(bytes.buffer);
  const ascii = (at: number, text: string) => [...text].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, "RIFF");
  view.setUint32(4, 36 + frames * used.length * 2, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, used.length, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * used.length * 2, true);
  view.setUint16(32, used.length * 2, true);
  view.setUint16(34, 16, true);
  ascii(36, "data");
  view.setUint32(40, frames * used.length * 2, true);
  let at = 44;
  for (let i = start; i < end; i++) {
    for (const channel of used) {
      const s = Math.max(-1, Math.min(1, channel[i]!));
      view.setInt16(at, s < 0 ? s * 32768 : s * 32767, true);
      at += 2;
    }
  }
  return bytes;
}

/** Pixels the pointer must move with the right button held before a drag scrubs. */
export const SCRUB_THRESHOLD_PX = 8;

/**
 * The time a right-button drag scrubs to: (pixels / 420) × min(duration, 60) seconds from where
 * the drag began, kept within the clip. Null until the pointer has moved 8 pixels.
 */
export function scrubTime(startTime: number, dx: number, dy: number, duration: number): number | null {
  if (Math.hypot(dx, dy) < SCRUB_THRESHOLD_PX) return null;
  const span = Number.isFinite(duration) && duration > 0 ? duration : 0;
  const t = startTime + (dx / 420) * Math.min(span, 60);
  return Math.max(0, Math.min(t, span));
}
