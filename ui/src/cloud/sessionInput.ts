/** What a pasted sign-in text gives: the kind of text, its token and the cookie name it names. */
export interface ExtractedSession {
  kind: "empty" | "json" | "cookie" | "raw";
  token: string;
  cookieName: string | null;
}

const textOf = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

function looksLikeSessionCookie(name: string): boolean {
  return name.startsWith("__Secure-") || name.startsWith("__Host-") || name.includes("better-auth") || name.includes("session_token");
}

/**
 * The preview of a pasted sign-in text (the core normalises it again when it is saved): the
 * JSON of the gateway's token page, a cookie pair or "Cookie:" line, or the bare token.
 */
export function extractSessionInput(input: string): ExtractedSession {
  const trimmed = input.trim();
  if (trimmed === "") return { kind: "empty", token: "", cookieName: null };
  if (trimmed.startsWith("{") && trimmed.endsWith("}")) {
    try {
      const parsed = JSON.parse(trimmed) as Record<string, unknown>;
      const data = parsed.data;
      const source = (data !== undefined && data !== null ? data : parsed) as Record<string, unknown>;
      const token = textOf(source?.token) || textOf(source?.session_token);
      const cookieName = textOf(source?.cookieName) || textOf(source?.cookie_name);
      if (token !== "") return { kind: "json", token, cookieName: cookieName === "" ? null : cookieName };
    } catch {
      // not JSON after all: read as a cookie or a token
    }
  }
  let text = trimmed.replace(/^cookie:\s*/i, "");
  text = text.replace(/^["']/, "").replace(/["']$/, "").trim();
  const eq = text.indexOf("=");
  if (eq > 0) {
    const name = text.slice(0, eq).trim();
    const value = text.slice(eq + 1).trim();
    if (value !== "" && looksLikeSessionCookie(name)) {
      const beforeSemicolon = value.split(";")[0]!.trim();
      return { kind: "cookie", token: beforeSemicolon === "" ? value : beforeSemicolon, cookieName: name };
    }
  }
  return { kind: "raw", token: text, cookieName: null };
}
