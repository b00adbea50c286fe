/** How long work waits at most for a painted frame: a hidden page or window draws none. */
export const AFTER_PAINT_LATEST_MS = 1000;

/**
 * Runs `task` once the next frame has been painted (a frame callback, then a task after it), for
 * work that must not hold that frame back; without a frame it runs after AFTER_PAINT_LATEST_MS.
 * Returns a function that cancels it.
 */
export function afterNextPaint(task: () => void): () => void {
  let pending = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = () => {
    if (!pending) return;
    cancel();
    task();
  };
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  const latest = setTimeout(run, AFTER_PAINT_LATEST_MS);
  const cancel = () => {
    pending = false;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    clearTimeout(latest);
  };
  return cancel;
}
