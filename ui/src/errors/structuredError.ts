import { SHELL_ERROR_LABEL } from "../bridge/nativeTransport.ts";
import { technicalTextInWords, unknownFailureWords } from "./errorWords.ts";
import { actionForCode, inferRecoveryAction } from "./recoveryActions.ts";

/** A failure as the interface shows it: never without a code or a message. */
export interface StructuredError {
  code: string;
  message: string;
  raw?: string;
  action?: string;
  next?: string;
}

const UNKNOWN_ERROR = "Unknown error";
const INTERNAL = "INTERNAL";
const INVOKE_ERROR_LABEL = new RegExp(`^(?:InvokeError|Error|${SHELL_ERROR_LABEL})\\s*:\\s*`, "i");

/** Removes one leading error label ("InvokeError:", "Error:", "ShellError:") and trims. */
export function stripInvokeErrorLabel(text: string): string {
  return text.replace(INVOKE_ERROR_LABEL, "").trim();
}

function nonBlankText(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

/** Reads an object as a structured error; null unless `code` and `message` are texts. */
export function normalizeStructuredError(value: unknown): StructuredError | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.code !== "string" || typeof record.message !== "string") return null;
  const code = record.code.trim() || INTERNAL;
  const message = record.message.trim() || code;
  const raw = nonBlankText(record.raw);
  const next = nonBlankText(record.next);
  const action =
    nonBlankText(record.action) ?? actionForCode(code) ?? inferRecoveryAction(`${message} ${raw ?? ""}`);
  const result: StructuredError = { code, message };
  if (raw !== undefined) result.raw = raw;
  if (action !== undefined) result.action = action;
  if (next !== undefined) result.next = next;
  return result;
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function parseJsonError(text: string): StructuredError | null {
  return normalizeStructuredError(parseJson(text));
}

/** Finds a structured error in a text: the whole text, or its outermost braces. */
export function extractStructuredError(text: string): StructuredError | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (trimmed.startsWith("{") && trimmed.endsWith("}")) {
    const whole = parseJsonError(trimmed);
    if (whole) return whole;
  }
  const first = trimmed.indexOf("{");
  const last = trimmed.lastIndexOf("}");
  if (first >= 0 && last > first) return parseJsonError(trimmed.slice(first, last + 1));
  return null;
}

/** The interface's language as the page carries it (the preferences set it on the root element). */
export function pageLanguage(): string {
  return (typeof document !== "undefined" && document.documentElement.lang) || "zh-CN";
}

const MAX_NESTING = 4;
const TEXT_FIELDS = ["message", "error", "detail", "reason", "msg"] as const;

/** What a JSON object that is no structured error says, in words; null when it says nothing. */
function objectWords(value: Record<string, unknown>, language: string, depth: number): string | null {
  for (const field of TEXT_FIELDS) {
    const text = nonBlankText(value[field]);
    if (text !== undefined) return inWords(text, language, depth + 1);
    const inner = value[field];
    if (typeof inner === "object" && inner !== null && depth < MAX_NESTING) {
      const nested = objectWords(inner as Record<string, unknown>, language, depth + 1);
      if (nested !== null) return nested;
    }
  }
  const status = value.status ?? value.status_code ?? value.statusCode;
  if (typeof status === "number" || (typeof status === "string" && /^\d{3}$/.test(status))) {
    return technicalTextInWords(`HTTP ${status}`, language);
  }
  return null;
}

/**
 * A failure text in words: a JSON object inside it is replaced by what it says (a structured
 * error by its message), and technical texts become words.
 */
function inWords(text: string, language: string, depth = 0): string {
  // The outer text lost its label as it was read; texts found inside it still carry theirs.
  const plain = depth === 0 ? text.trim() : stripInvokeErrorLabel(text);
  const first = plain.indexOf("{");
  const last = plain.lastIndexOf("}");
  if (depth < MAX_NESTING && first >= 0 && last > first) {
    const parsed = parseJson(plain.slice(first, last + 1));
    if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)) {
      const record = parsed as Record<string, unknown>;
      const structured = normalizeStructuredError(record);
      const said = structured ? inWords(structured.message, language, depth + 1) : objectWords(record, language, depth);
      const inner = said ?? unknownFailureWords(language);
      const head = plain.slice(0, first).trim();
      const tail = plain.slice(last + 1).trim();
      return [head, inner, tail].filter((part) => part !== "").join(head.endsWith("：") || head === "" ? "" : " ");
    }
  }
  return technicalTextInWords(plain, language);
}

// The structured errors last described, by the words the status line got: the error card reads
// the status text again and finds its code, action and diagnostics here. Bounded, newest last.
const RECENT_LIMIT = 24;
const recentlyDescribed = new Map<string, StructuredError>();

function remember(error: StructuredError): void {
  if (error.code === INTERNAL && error.raw === undefined && error.action === undefined) return;
  recentlyDescribed.delete(error.message);
  recentlyDescribed.set(error.message, error);
  if (recentlyDescribed.size > RECENT_LIMIT) {
    const oldest = recentlyDescribed.keys().next().value;
    if (oldest !== undefined) recentlyDescribed.delete(oldest);
  }
}

/** A described error whose words the text carries, the newest first. */
function recalled(text: string): StructuredError | null {
  const entries = [...recentlyDescribed.entries()];
  for (let i = entries.length - 1; i >= 0; i -= 1) {
    const [words, error] = entries[i]!;
    if (text.includes(words)) return error;
  }
  return null;
}

function fromPlainText(text: string): StructuredError {
  const message = stripInvokeErrorLabel(text) || UNKNOWN_ERROR;
  const known = recalled(message);
  if (known) return { ...known, message };
  const action = inferRecoveryAction(message);
  return action === undefined ? { code: INTERNAL, message } : { code: INTERNAL, message, action };
}

function fromText(text: string): StructuredError {
  return extractStructuredError(text) ?? fromPlainText(text);
}

function jsonTextOf(value: object): string {
  try {
    const text = JSON.stringify(value);
    return text === undefined || text === "" || text === "{}" ? UNKNOWN_ERROR : text;
  } catch {
    return UNKNOWN_ERROR;
  }
}

function parseAnyShape(value: unknown): StructuredError {
  if (value === null || value === undefined) return { code: INTERNAL, message: UNKNOWN_ERROR };
  if (typeof value === "string") return fromText(value);
  if (value instanceof Error) return fromText(value.message || String(value));
  // A bare number says something only as an HTTP status; a list says nothing.
  if (typeof value === "number") return fromText(/^[45]\d\d$/.test(String(value)) ? `HTTP ${value}` : UNKNOWN_ERROR);
  if (Array.isArray(value)) return { code: INTERNAL, message: UNKNOWN_ERROR };
  if (typeof value === "object") {
    const message = (value as { message?: unknown }).message;
    if (typeof message === "string") {
      const embedded = extractStructuredError(message);
      if (embedded) return embedded;
    }
    const normalized = normalizeStructuredError(value);
    if (normalized) return normalized;
    if (typeof message === "string" && message.trim() !== "") return fromPlainText(message);
    return fromPlainText(jsonTextOf(value));
  }
  return fromText(String(value));
}

/**
 * Turns any failure value (error string, Error, object) into a structured error whose message
 * is words, never JSON or a bare technical text; that text is kept as `raw`. Never throws.
 */
export function parseStructuredError(value: unknown, language: string = pageLanguage()): StructuredError {
  const parsed = parseAnyShape(value);
  const message = inWords(parsed.message, language);
  if (message === parsed.message) return parsed;
  const result: StructuredError = { ...parsed, message };
  if (result.raw === undefined) result.raw = parsed.message;
  if (result.action === undefined) {
    const action = inferRecoveryAction(parsed.message);
    if (action !== undefined) result.action = action;
  }
  return result;
}

/**
 * The text of a failure for a status message ("…失败：" + text): its message in words, in the
 * interface's language. The error card finds the failure's code and diagnostics again by it.
 */
export function describeError(error: unknown, language: string = pageLanguage()): string {
  const parsed = parseStructuredError(error, language);
  remember(parsed);
  return parsed.message;
}
