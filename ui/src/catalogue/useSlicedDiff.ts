import { useEffect, useState } from "react";
import { DiffCancelled, slicePacer, type Pacer } from "./diff.ts";

/**
 * Runs a diff in slices and gives its result, or null while it is computed. A change of `key`
 * cancels the run under way and starts another.
 */
export function useSlicedDiff<T>(key: string, run: ((pacer: Pacer) => Promise<T>) | null): T | null {
  const [state, setState] = useState<{ key: string; value: T } | null>(null);
  useEffect(() => {
    if (!run) return;
    const controller = new AbortController();
    run(slicePacer(controller.signal)).then(
      (value) => {
        if (!controller.signal.aborted) setState({ key, value });
      },
      (failure: unknown) => {
        if (!(failure instanceof DiffCancelled)) throw failure;
      },
    );
    return () => controller.abort();
    // `run` is rebuilt on each render; the key names its inputs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state && state.key === key ? state.value : null;
}
