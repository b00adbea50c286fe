import { useCallback, useEffect, useRef, useState } from "react";

export const COPIED_MS = 1800;

/**
 * Writes text to the clipboard and remembers, for 1800 ms, which copy button did it so that
 * button can say "copied". A refused clipboard write shows nothing.
 */
export function useCopied() {
  const [copiedKey, setCopiedKey] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = useCallback(async (key: string, text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return false;
    }
    if (timer.current) clearTimeout(timer.current);
    setCopiedKey(key);
    timer.current = setTimeout(() => setCopiedKey(null), COPIED_MS);
    return true;
  }, []);
  return { copiedKey, copy };
}
