import { SHELL_ERROR_LABEL } from "../bridge/nativeTransport.ts";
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

function parseJsonError(text: string): StructuredError | null {
  try {
    return normalizeStructuredError(JSON.parse(text));
  } catch {
    return null;
  }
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

function fromPlainText(text: string): StructuredError {
  const message = stripInvokeErrorLabel(text) || UNKNOWN_ERROR;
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

/** Turns any failure value (error string, Error, object) into a structured error; never throws. */
export function parseStructuredError(value: unknown): StructuredError {
  if (value === null || value === undefined) return { code: INTERNAL, message: UNKNOWN_ERROR };
  if (typeof value === "string") return fromText(value);
  if (value instanceof Error) return fromText(value.message || String(value));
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
 * The text of a failure for a status message ("…失败：" + text). Keeps the
 * JSON of a structured error intact so the status line can parse it again.
 */
export function describeError(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message || String(error);
  if (typeof error === "object" && error !== null) {
    try {
      return JSON.stringify(error) ?? String(error);
    } catch {
      return String(error);
    }
  }
  return String(error);
}
