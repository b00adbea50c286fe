// Control does what the Mac's Command does, so a stray Mac sign still reads as this system's key.
const SIGN_NAMES: Readonly<Record<string, string>> = { "⌘": "Ctrl", "⌃": "Ctrl", "⌥": "Alt", "⇧": "Shift", "⌫": "Delete" };

/**
 * The caps of a key text such as "Ctrl+Shift+N" or "Alt+1–9": one cap per key, split at "+" and
 * spaces. A "+" that stands alone or follows a separator is the plus key itself ("Ctrl++").
 */
export function keyCaps(keys: string): string[] {
  const caps: string[] = [];
  let rest = "";
  const flush = () => {
    if (rest !== "") caps.push(rest);
    rest = "";
  };
  for (const char of Array.from(keys.trim())) {
    const name = SIGN_NAMES[char];
    if (name) {
      flush();
      caps.push(name);
    } else if (char === " " || (char === "+" && rest !== "")) {
      flush();
    } else {
      rest += char;
    }
  }
  flush();
  return caps;
}
