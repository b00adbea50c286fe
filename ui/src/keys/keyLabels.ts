/** Whether key badges use the Mac modifier signs. */
export function isMacPlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  return /Mac|iPhone|iPad/u.test(navigator.platform || navigator.userAgent || "");
}

/**
 * The caps of a key text such as "⌘⇧N" or "⌥1–9": each modifier sign a cap of its own, the rest
 * one cap. Off the Mac, ⌘ reads "Ctrl" and ⌥ "Alt" (Control does what ⌘ does there).
 */
export function keyCaps(keys: string, mac = isMacPlatform()): string[] {
  const caps: string[] = [];
  let rest = "";
  for (const char of Array.from(keys.trim())) {
    if (char === "⌘" || char === "⌥" || char === "⇧") {
      if (rest.trim() !== "") caps.push(rest.trim());
      rest = "";
      caps.push(mac ? char : char === "⌘" ? "Ctrl" : char === "⌥" ? "Alt" : char);
    } else if (char === " ") {
      if (rest.trim() !== "") caps.push(rest.trim());
      rest = "";
    } else {
      rest += char;
    }
  }
  if (rest.trim() !== "") caps.push(rest.trim());
  return caps;
}
