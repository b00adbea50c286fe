import type { AgentCallAuditRow, LocalCliProviderInfo, McpHubStatus, McpToolToggleItem } from "../bridge/records.ts";

export type Lang = "zh-CN" | "en";
export const pick = (lang: Lang, zh: string, en: string) => (lang === "en" ? en : zh);

/** How many tools the catalogue holds; shown before the first status arrives. */
export const CATALOGUE_TOOL_COUNT = 12;

const row = (
  id: string,
  name: string,
  kind: string,
  badge: string,
  binaryName: string | null,
  configPath: string,
  configFormat: string,
  supportsCliRegister: boolean,
  statusMessage: string,
  installHint: string,
): LocalCliProviderInfo => ({
  id,
  name,
  kind,
  badge,
  binary_name: binaryName,
  custom_binary_path: null,
  resolved_binary_path: null,
  installed: false,
  version: null,
  enabled: true,
  config_path: configPath,
  config_format: configFormat,
  config_exists: false,
  mcp_configured: false,
  status: "missing",
  status_message: statusMessage,
  cli_register_command: null,
  supports_cli_register: supportsCliRegister,
  install_hint: installHint,
});

const WAIT_CLI = "等待探测本机 CLI 环境";
const WAIT_APP = "等待探测本机环境";

/** The clients listed until the first status that names any arrives. */
export const FALLBACK_PROVIDERS: readonly LocalCliProviderInfo[] = [
  row("claude_code", "Claude Code", "cli", "CLI", "claude", "~/.claude.json", "json", true, WAIT_CLI, "npm i -g @anthropic-ai/claude-code"),
  row("codex", "Codex CLI", "cli", "CLI", "codex", "~/.codex/config.toml", "toml", true, WAIT_CLI, "npm i -g @openai/codex"),
  row("gemini_cli", "Gemini CLI", "cli", "CLI", "gemini", "~/.gemini/settings.json", "json", true, WAIT_CLI, "npm i -g @google/gemini-cli"),
  row("opencode", "OpenCode", "cli", "CLI", "opencode", "~/.config/opencode/opencode.json", "json", false, WAIT_CLI, "brew install opencode"),
  row("cursor", "Cursor", "ide", "IDE + CLI", "cursor", "~/.cursor/mcp.json", "json", false, WAIT_APP, "https://cursor.com/downloads"),
  row("antigravity", "Antigravity", "cli", "Agent", "agy", "~/.gemini/antigravity/mcp_config.json", "json", false, WAIT_APP, "https://antigravity.google/download"),
  row("claude_desktop", "Claude Desktop", "desktop", "Desktop", null, "~/.config/Claude/claude_desktop_config.json", "json", false, WAIT_APP, "https://claude.ai/download"),
  row("windsurf", "Windsurf", "ide", "IDE", "windsurf", "~/.codeium/windsurf/mcp_config.json", "json", false, WAIT_APP, "https://windsurf.com/download"),
];

export const OFFLINE_READY_TOOLS = new Set(["vault_query", "asset_detail", "asset_lineage", "template_list", "preset_run"]);

export const TOOL_SECTIONS = [
  { id: "read", label: ["只读", "Read-Only"], title: ["只读检索与溯源", "Read-Only Inspection & Lineage"] },
  { id: "write", label: ["整理入库", "Organize & Ingest"], title: ["非破坏性整理与派生入库", "Non-Destructive Organize & Artifact Ingest"] },
  { id: "deliver", label: ["安全交稿", "Clean Delivery"], title: ["脱敏商业交付", "Metadata-Stripped Clean Delivery"] },
] as const;

export const HOOK_COMMANDS: ReadonlyArray<readonly [string, string]> = [
  ["Claude Code / Codex (Stop Hook)", "brevonix hook Stop --harness claude-code"],
  ["Antigravity (PreInvocation / Stop Hook)", "brevonix hook PreInvocation --harness antigravity"],
  ["Cursor (Stop Follow-up Hook)", "brevonix hook Stop --harness cursor"],
  ["任意终端 Agent 阻塞监听", "brevonix review wait --timeout 600"],
];

/** The providers the client list shows: the status's, else the placeholders. */
export function providersOf(status: McpHubStatus | null): readonly LocalCliProviderInfo[] {
  return status && status.local_cli_providers.length > 0 ? status.local_cli_providers : FALLBACK_PROVIDERS;
}

export type BadgeTone = "muted" | "danger" | "success" | "gold";

/** The header badge; "读取中…" before the first status. */
export function hubBadge(status: McpHubStatus | null, lang: Lang): { text: string; tone: BadgeTone } {
  if (!status) return { text: pick(lang, "读取中…", "Loading…"), tone: "muted" };
  if (!status.enabled) return { text: pick(lang, "已关闭", "Disabled"), tone: "danger" };
  const online = status.online_count;
  if (online > 0)
    return { text: pick(lang, `已连接 ${online} 个客户端`, `${online} client${online > 1 ? "s" : ""} connected`), tone: "success" };
  return { text: pick(lang, "未连接", "Not Connected"), tone: "gold" };
}

/** Tools whose switch is on while the master switch is on. */
export function activeToolCount(status: McpHubStatus | null, tools: readonly McpToolToggleItem[] = status?.tools ?? []): number {
  if (!status?.enabled) return 0;
  return tools.filter((tool) => tool.enabled).length;
}

/** The catalogue's tools grouped by section; an unknown category reads as "read". */
export function toolSections(tools: readonly McpToolToggleItem[]) {
  return TOOL_SECTIONS.map((section) => ({
    ...section,
    tools: tools.filter((tool) => (TOOL_SECTIONS.some((s) => s.id === tool.category) ? tool.category : "read") === section.id),
  })).filter((section) => section.tools.length > 0);
}

/** How long ago a stamp was, in the interface language. */
export function relativeTime(stamp: number | null | undefined, now: number, lang: Lang): string {
  if (typeof stamp !== "number" || !Number.isFinite(stamp)) return pick(lang, "暂无记录", "Never");
  const seconds = Math.max(0, Math.floor((now - stamp) / 1000));
  if (seconds < 10) return pick(lang, "刚刚", "Just now");
  if (seconds < 60) return pick(lang, `${seconds} 秒前`, `${seconds}s ago`);
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return pick(lang, `${minutes} 分钟前`, `${minutes}m ago`);
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return pick(lang, `${hours} 小时前`, `${hours}h ago`);
  const days = Math.floor(hours / 24);
  if (days < 30) return pick(lang, `${days} 天前`, `${days}d ago`);
  return new Date(stamp).toLocaleDateString(lang === "en" ? "en-US" : "zh-CN");
}

export type LineMark = "removed" | "added" | "same";
export interface MarkedLine {
  text: string;
  mark: LineMark;
}

/**
 * The two columns of a plan: a non-blank line whose trimmed text the other side lacks is
 * removed (before) or added (after); lines that only moved stay unmarked.
 */
export function markPlanLines(before: string, after: string): { before: MarkedLine[]; after: MarkedLine[] } {
  const beforeLines = before.split("\n");
  const afterLines = after.split("\n");
  const beforeSet = new Set(beforeLines.map((line) => line.trim()));
  const afterSet = new Set(afterLines.map((line) => line.trim()));
  const mark = (lines: string[], other: Set<string>, changed: LineMark): MarkedLine[] =>
    lines.map((text) => ({ text, mark: text.trim() !== "" && !other.has(text.trim()) ? changed : "same" }));
  return { before: mark(beforeLines, afterSet, "removed"), after: mark(afterLines, beforeSet, "added") };
}

export type AuditFilter = "all" | "ok" | "error";

/** The audit rows the filter and the search keep. */
export function filterAudit(rows: readonly AgentCallAuditRow[], filter: AuditFilter, search: string): AgentCallAuditRow[] {
  const needle = search.trim().toLowerCase();
  return rows.filter((row) => {
    if (filter === "ok" && !row.ok) return false;
    if (filter === "error" && row.ok) return false;
    if (!needle) return true;
    return [row.tool_name, row.client_name, row.arguments_summary, row.error_message ?? ""].some((field) =>
      field.toLowerCase().includes(needle),
    );
  });
}

export type ClientFilter = "all" | "cli" | "desktop";

export function filterProviders(providers: readonly LocalCliProviderInfo[], filter: ClientFilter): LocalCliProviderInfo[] {
  if (filter === "cli") return providers.filter((p) => p.kind === "cli");
  if (filter === "desktop") return providers.filter((p) => p.kind !== "cli");
  return [...providers];
}
