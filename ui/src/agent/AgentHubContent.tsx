import { Bot, Check, Copy, FileText, Link2, RefreshCw, ShieldCheck, Terminal } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type {
  LocalCliProviderInfo,
  LocalCliRegisterResult,
  McpConfigPlan,
  McpConfigWriteResult,
  McpHubStatus,
} from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import {
  activeToolCount,
  CATALOGUE_TOOL_COUNT,
  filterAudit,
  filterProviders,
  HOOK_COMMANDS,
  markPlanLines,
  OFFLINE_READY_TOOLS,
  pick,
  providersOf,
  relativeTime,
  toolSections,
  type AuditFilter,
  type ClientFilter,
  type Lang,
  type MarkedLine,
} from "./agentHubModel.ts";
import "./agentHub.css";

export interface CliInstallOutcome {
  cli_path: string;
  in_path: boolean;
  ok: boolean;
}

/** What the root does for the hub; the same in the dialog and the preferences. */
export interface AgentHubCallbacks {
  onRefresh(): void;
  onToggleMaster(enabled: boolean): Promise<void>;
  onToggleTool(toolName: string, enabled: boolean): Promise<void>;
  /** The plan, or null when it could not be read (the root said why). */
  onPlanConfig(clientId: string): Promise<McpConfigPlan | null>;
  onWriteConfig(clientId: string): Promise<McpConfigWriteResult | null>;
  onUpdateCliOverride(providerId: string, binaryPath: string, enabled?: boolean): Promise<void>;
  onRunCliRegister(providerId: string): Promise<LocalCliRegisterResult>;
  onInstallCli(): Promise<CliInstallOutcome>;
  /** The written path, or null when the dialog was cancelled. */
  onExportSkillMd(): Promise<string | null>;
  onCopyText(text: string, what?: string): Promise<void>;
}

export interface AgentHubContentProps extends AgentHubCallbacks {
  lang: Lang;
  status: McpHubStatus | null;
  loading: boolean;
  embedded?: boolean;
}

const COPY_CLEAR_MS = 1800;
const HOOK_COPY_CLEAR_MS = 1600;

function Toggle({ checked, disabled, label, onChange }: { checked: boolean; disabled?: boolean; label: string; onChange(next: boolean): void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={`agent-switch${checked ? " is-on" : ""}`}
      onClick={() => onChange(!checked)}
    >
      <span className="agent-switch__knob" />
    </button>
  );
}

/** A row of buttons of which the pressed one is the filter's value. */
function Segmented<T extends string>({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: readonly (readonly [T, string])[];
  value: T;
  onChange(next: T): void;
}) {
  return (
    <div className="agent-segmented" role="group" aria-label={label}>
      {options.map(([id, text]) => (
        <button key={id} type="button" aria-pressed={value === id} onClick={() => onChange(id)}>
          {text}
        </button>
      ))}
    </div>
  );
}

/** The other MCP servers a client's config keeps. */
function ServerChips({ names }: { names: readonly string[] }) {
  return (
    <div className="agent-chips">
      {names.map((name) => (
        <span key={name} className="agent-chip">
          {name}
        </span>
      ))}
    </div>
  );
}

/** One side of a config preview, each line marked as kept, added or removed. */
function MarkedLines({ lines }: { lines: readonly MarkedLine[] }) {
  return (
    <>
      {lines.map((line, i) => (
        <span key={i} className={`agent-line agent-line--${line.mark}`}>
          {line.text}
          {"\n"}
        </span>
      ))}
    </>
  );
}

function Section({ title, aside, children }: { title: ReactNode; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="agent-card">
      <header className="agent-card__head">
        <h3>{title}</h3>
        {aside}
      </header>
      {children}
    </section>
  );
}

/** The agent hub: switches, heartbeats, clients with their setup, link and skill, tools, hooks, audit. */
export function AgentHubContent(props: AgentHubContentProps) {
  const { lang, status, loading } = props;
  const t = (zh: string, en: string) => pick(lang, zh, en);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 15_000);
    return () => window.clearInterval(timer);
  }, []);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [planning, setPlanning] = useState<string | null>(null);
  const [plan, setPlan] = useState<McpConfigPlan | null>(null);
  const [writeResult, setWriteResult] = useState<McpConfigWriteResult | null>(null);
  const [registerResult, setRegisterResult] = useState<LocalCliRegisterResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [skillPath, setSkillPath] = useState<string | null>(null);
  const [installMessage, setInstallMessage] = useState<string | null>(null);
  const [customPaths, setCustomPaths] = useState<Record<string, string>>({});
  const [clientFilter, setClientFilter] = useState<ClientFilter>("all");
  const [auditFilter, setAuditFilter] = useState<AuditFilter>("all");
  const [auditSearch, setAuditSearch] = useState("");
  const [toolsInFlight, setToolsInFlight] = useState<Set<string>>(() => new Set());
  const [copiedKey, setCopiedKey] = useState<string | null>(null);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const planRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => () => {
    if (copyTimer.current) clearTimeout(copyTimer.current);
  }, []);
  useEffect(() => {
    if (plan) planRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [plan]);

  const copy = async (key: string, text: string, what: string | undefined, clearMs = COPY_CLEAR_MS) => {
    await props.onCopyText(text, what);
    if (copyTimer.current) clearTimeout(copyTimer.current);
    setCopiedKey(key);
    copyTimer.current = setTimeout(() => setCopiedKey(null), clearMs);
  };
  const copyButton = (key: string, text: string, what?: string, clearMs?: number) => (
    <button type="button" className="agent-link" onClick={() => void copy(key, text, what, clearMs)}>
      {copiedKey === key ? <Check size={12} /> : <Copy size={12} />} {copiedKey === key ? t("已复制", "Copied") : t("复制", "Copy")}
    </button>
  );

  const master = status?.enabled ?? false;
  const tools = status?.tools ?? [];
  const total = tools.length || CATALOGUE_TOOL_COUNT;
  const providers = providersOf(status);
  const shownProviders = filterProviders(providers, clientFilter);
  const calls = status?.recent_calls ?? [];
  const shownCalls = filterAudit(calls, auditFilter, auditSearch);

  const planFor = async (clientId: string) => {
    setPlanning(clientId);
    try {
      const answer = await props.onPlanConfig(clientId);
      if (answer) setPlan(answer);
    } finally {
      setPlanning(null);
    }
  };
  const writePlan = async () => {
    if (!plan) return;
    const result = await props.onWriteConfig(plan.client_id);
    if (result) {
      setPlan(null);
      setWriteResult(result);
    }
  };
  const register = async (providerId: string) => {
    try {
      setError(null);
      setRegisterResult(await props.onRunCliRegister(providerId));
    } catch (failure) {
      setError(describeError(failure));
    }
  };
  const saveCustomPath = async (provider: LocalCliProviderInfo, path: string) => {
    try {
      setError(null);
      await props.onUpdateCliOverride(provider.id, path.trim());
    } catch (failure) {
      setError(describeError(failure));
    }
  };
  const installCli = async () => {
    try {
      setError(null);
      const outcome = await props.onInstallCli();
      setInstallMessage(
        outcome.in_path
          ? t(`✓ 已安装至 ${outcome.cli_path}，终端可直接输入 brevonix status`, `✓ Installed at ${outcome.cli_path}; type brevonix status in a terminal`)
          : t(
              `✓ 已创建软链 ${outcome.cli_path}；~/.local/bin 尚不在 PATH 中，请在 shell 配置中加入：export PATH="$HOME/.local/bin:$PATH"`,
              `✓ Linked ${outcome.cli_path}; ~/.local/bin is not on your PATH yet. Add to your shell profile: export PATH="$HOME/.local/bin:$PATH"`,
            ),
      );
    } catch (failure) {
      setInstallMessage(null);
      setError(describeError(failure));
    }
  };
  const exportSkill = async () => {
    try {
      setError(null);
      const written = await props.onExportSkillMd();
      if (written) setSkillPath(written);
    } catch (failure) {
      setError(describeError(failure));
    }
  };
  const toggleTool = async (name: string, enabled: boolean) => {
    setToolsInFlight((current) => new Set(current).add(name));
    try {
      await props.onToggleTool(name, enabled);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setToolsInFlight((current) => {
        const next = new Set(current);
        next.delete(name);
        return next;
      });
    }
  };
  const toggleMaster = async (enabled: boolean) => {
    try {
      await props.onToggleMaster(enabled);
    } catch (failure) {
      setError(describeError(failure));
    }
  };

  const clientList = () => {
    const installedCount = providers.filter((p) => p.installed).length;
    const configuredCount = providers.filter((p) => p.mcp_configured).length;
    return (
      <Section
        title={
          <>
            <Bot size={14} /> {t("本机 AI 客户端一键接入", "One-Click Setup for Local AI Clients")}
          </>
        }
        aside={
          <span className="agent-card__aside">
            <span className="agent-muted tabular-nums">
              {t(`检测到 ${installedCount}/${providers.length} · 已接入 ${configuredCount}`, `${installedCount}/${providers.length} detected · ${configuredCount} connected`)}
            </span>
            <button type="button" className="agent-link" onClick={props.onRefresh} disabled={loading}>
              <RefreshCw size={12} /> {t("重新探测", "Probe")}
            </button>
          </span>
        }
      >
        <Segmented<ClientFilter>
          label={t("客户端筛选", "Client filter")}
          options={[
            ["all", t("全部", "All")],
            ["cli", t("本地 CLI", "Local CLI")],
            ["desktop", t("IDE / 桌面端", "IDE / App")],
          ]}
          value={clientFilter}
          onChange={setClientFilter}
        />
        <ul className="agent-clients">
          {shownProviders.map((provider) => (
            clientRow(provider)
          ))}
        </ul>
      </Section>
    );
  };

  const clientRow = (provider: LocalCliProviderInfo) => {
    const open = expanded === provider.id;
    const word =
      provider.status === "ready" ? t("已接入", "Connected") : provider.status === "detected" ? t("已检测到", "Detected") : t("未安装", "Not found");
    const edited = customPaths[provider.id] ?? provider.custom_binary_path ?? "";
    const canRun = provider.supports_cli_register && provider.installed;
    return (
      <li key={provider.id} className={`agent-client agent-client--${provider.status}`} data-client={provider.id}>
        <div className="agent-client__row">
          <span className={`agent-dot agent-dot--${provider.status}`} aria-hidden="true" />
          <span className="agent-client__status">{word}</span>
          <strong>{provider.name}</strong>
          <span className="agent-chip">{provider.badge}</span>
          {provider.version && <span className="agent-muted tabular-nums">{provider.version}</span>}
          <span className="agent-mono agent-client__path" title={provider.resolved_binary_path ?? provider.config_path}>
            {provider.resolved_binary_path ?? provider.config_path}
          </span>
          <span className="agent-client__actions">
            {provider.supports_cli_register && provider.installed && !provider.mcp_configured && (
              <button type="button" className="agent-button" onClick={() => void register(provider.id)}>
                <Terminal size={12} /> {t("一键 CLI 注册", "CLI Register")}
              </button>
            )}
            <button type="button" className="agent-button agent-button--primary" disabled={planning === provider.id} onClick={() => void planFor(provider.id)}>
              {provider.mcp_configured ? t("刷新配置", "Update Config") : t("预览并写入", "Merge Config")}
            </button>
            <button
              type="button"
              className="agent-link"
              aria-expanded={open}
              aria-label={t(`${provider.name} 详情`, `${provider.name} details`)}
              onClick={() => setExpanded(open ? null : provider.id)}
            >
              {open ? "▾" : "▸"}
            </button>
          </span>
        </div>
        {open && (
          <div className="agent-client__detail">
            <p>{provider.status_message}</p>
            <p className="agent-muted">
              {provider.config_format.toUpperCase()} · {provider.mcp_configured ? t("已写入 MCP", "MCP Ready") : t("未写入 MCP", "Not Configured")}
            </p>
            {provider.binary_name && (
              <div className="agent-inline">
                <input
                  className="agent-input agent-mono"
                  aria-label={t(`${provider.name} 自定义路径`, `${provider.name} custom path`)}
                  placeholder={provider.resolved_binary_path ?? `/opt/homebrew/bin/${provider.binary_name}`}
                  value={edited}
                  onChange={(event) => setCustomPaths((current) => ({ ...current, [provider.id]: event.target.value }))}
                />
                <button type="button" className="agent-button" onClick={() => void saveCustomPath(provider, edited)}>
                  {t("保存并探测", "Save & Probe")}
                </button>
                {provider.custom_binary_path && (
                  <button
                    type="button"
                    className="agent-link"
                    onClick={() => {
                      setCustomPaths((current) => ({ ...current, [provider.id]: "" }));
                      void saveCustomPath(provider, "");
                    }}
                  >
                    {t("恢复自动", "Reset")}
                  </button>
                )}
              </div>
            )}
            <p className="agent-mono agent-muted">{provider.config_path}</p>
            {provider.cli_register_command && (
              <div className="agent-inline">
                <code className="agent-code">{provider.cli_register_command}</code>
                {canRun && (
                  <button type="button" className="agent-link" onClick={() => void register(provider.id)}>
                    {t("直接执行", "Run Now")}
                  </button>
                )}
                {copyButton(`cmd:${provider.id}`, provider.cli_register_command, t("注册命令", "the command"))}
              </div>
            )}
            {!provider.installed && (
              <div className="agent-inline">
                <code className="agent-code">{provider.install_hint}</code>
                {copyButton(`hint:${provider.id}`, provider.install_hint, t("安装命令", "the install hint"))}
              </div>
            )}
          </div>
        )}
      </li>
    );
  };

  if (!status) {
    return (
      <div className={`agent-hub${props.embedded ? " agent-hub--embedded" : ""}`} data-testid="agent-hub-waiting">
        <p className="agent-muted">{t("正在检测本地 MCP 服务与客户端心跳…", "Inspecting local MCP bridge and client heartbeats…")}</p>
        {clientList()}
      </div>
    );
  }

  const marked = plan ? markPlanLines(plan.before_preview, plan.after_preview) : null;
  const cliInstalled = status.cli_installed;

  return (
    <div className={`agent-hub${props.embedded ? " agent-hub--embedded" : ""}`}>
      {error && (
        <div className="agent-banner agent-banner--error" role="alert">
          {error}
          <button type="button" className="agent-link" onClick={() => setError(null)}>
            ×
          </button>
        </div>
      )}
      {registerResult && (
        <div className={`agent-banner${registerResult.ok ? "" : " agent-banner--warn"}`} data-testid="register-result">
          <div>{registerResult.message}</div>
          {registerResult.output && <pre className="agent-pre">{registerResult.output}</pre>}
        </div>
      )}
      {writeResult && (
        <div className="agent-banner" data-testid="write-result">
          <div>{t("配置已安全合并写入，重启目标 AI 客户端即可生效", "Config merged safely; restart the client to apply")}</div>
          <div className="agent-mono">{writeResult.config_path}</div>
          {writeResult.backup_path && <div className="agent-mono">{t("备份：", "Backup: ")}{writeResult.backup_path}</div>}
          {writeResult.preserved_servers.length > 0 && <ServerChips names={writeResult.preserved_servers} />}
        </div>
      )}

      <Section
        title={
          <>
            <ShieldCheck size={14} /> {t("允许 AI 助手访问翠隼", "Allow AI Assistants to Access Brevonix")}
          </>
        }
        aside={
          <span className="agent-card__aside">
            <span className="agent-muted tabular-nums" data-testid="tools-active">
              {t(`已开放 ${activeToolCount(status)}/${total} 项工具`, `${activeToolCount(status)}/${total} tools active`)}
            </span>
            <span className={master ? "agent-ok" : "agent-muted"}>{master ? t("已开启", "Enabled") : t("已停用", "Disabled")}</span>
            <Toggle checked={master} label={t("允许 AI 助手访问翠隼", "Allow AI Assistants to Access Brevonix")} onChange={(on) => void toggleMaster(on)} />
          </span>
        }
      >
        <p className="agent-muted">
          {t(
            "关闭后所有 AI 助手的工具调用都会被拒绝；工具只能检索、整理、派生和交付，绝无删除能力。",
            "When off, every agent tool call is refused. Tools can search, organise, derive and deliver — never delete.",
          )}
        </p>
        <div className="agent-pills">
          <span className="agent-pill agent-mono">{status.control_ready ? `RPC 127.0.0.1:${status.rpc_port}` : t("本地 RPC 未就绪", "Local RPC not ready")}</span>
          <span className="agent-pill agent-mono" title={status.binary_path}>
            {status.binary_path || "brevonix-mcp"}
          </span>
          {status.last_seen_ms !== null && (
            <span className="agent-pill">
              {t("最近心跳：", "Last heartbeat: ")}
              {relativeTime(status.last_seen_ms, now, lang)}
            </span>
          )}
        </div>
        {!status.binary_exists && (
          <div className="agent-banner agent-banner--warn">
            {t("未检测到 brevonix-mcp 可执行文件", "brevonix-mcp binary not found on disk")}
            <span className="agent-mono"> {status.binary_path}</span>
          </div>
        )}
        <div className="agent-heartbeats">
          <div className="agent-muted tabular-nums">
            {t(
              `${status.online_count} 在线 / ${status.clients.length} 记录`,
              `${status.online_count} online / ${status.clients.length} seen`,
            )}
          </div>
          {status.clients.length === 0 ? (
            <p className="agent-muted">
              {t(
                "尚无 AI 客户端接入记录。点击下方任意客户端完成一键安全配置后，重启该客户端即可自动上线。",
                "No AI clients connected yet. Use one-click setup below and restart your client to see live heartbeats here.",
              )}
            </p>
          ) : (
            <ul className="agent-list" data-testid="heartbeats">
              {status.clients.map((client) => (
                <li key={`${client.pid}-${client.connected_at}`} className="agent-list__row">
                  <span className={`agent-dot agent-dot--${client.online ? "ready" : "missing"}`} aria-hidden="true" />
                  <strong>{client.client_name}</strong>
                  {client.client_version && <span className="agent-muted">v{client.client_version}</span>}
                  <span className="agent-muted">MCP {client.protocol_version}</span>
                  <span className="agent-muted tabular-nums">PID {client.pid}</span>
                  <span className="agent-muted">{relativeTime(client.last_seen, now, lang)}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      </Section>

      {clientList()}

      {plan && marked && (
        <div ref={planRef} className="agent-card agent-plan" data-testid="config-plan">
          <header className="agent-card__head">
            <h3>{t(`${plan.client_name} 配置写入确认预览`, `${plan.client_name} Config Write Preview`)}</h3>
            <span className="agent-chip">
              {plan.already_configured
                ? t("已配置 · 将刷新条目", "Already Configured · Will Update")
                : plan.file_exists
                  ? t("安全合并现有文件", "Safe Merge into Existing File")
                  : t("新建配置文件", "Create New Config File")}
            </span>
          </header>
          <div className="agent-mono agent-muted">{plan.config_path}</div>
          {plan.preserved_servers.length > 0 ? (
            <div>
              {t(
                `将原样保留以下 ${plan.preserved_servers.length} 个已有 MCP 服务，绝不覆盖其他配置：`,
                `Preserving ${plan.preserved_servers.length} existing MCP server(s) untouched:`,
              )}
              <ServerChips names={plan.preserved_servers} />
            </div>
          ) : (
            <p className="agent-muted">
              {plan.file_exists
                ? t("现有配置文件中的所有其他字段将被完整保留，仅合并 brevonix 条目。", "Every other field of the existing file is kept; only the brevonix entry is merged.")
                : t("该路径暂无旧配置，将为你创建仅包含 brevonix 的干净 JSON 配置。", "No config exists there yet; a clean one holding only brevonix will be created.")}
            </p>
          )}
          <div className="agent-plan__columns">
            <div>
              <div className="agent-plan__title">写入前 (Before)</div>
              <pre className="agent-pre">
                {plan.before_preview === ""
                  ? t("// (空 / 新建文件)", "// (empty / new file)")
                  : <MarkedLines lines={marked.before} />}
              </pre>
            </div>
            <div>
              <div className="agent-plan__title">写入后 (After) · server_key: {plan.server_key}</div>
              <pre className="agent-pre">
                <MarkedLines lines={marked.after} />
              </pre>
            </div>
          </div>
          <footer className="agent-plan__actions">
            <button type="button" className="agent-link" onClick={() => setPlan(null)}>
              {t("取消", "Cancel")}
            </button>
            <button type="button" className="agent-button agent-button--primary" onClick={() => void writePlan()}>
              {t("确认备份并写入配置", "Confirm Backup & Write")}
            </button>
          </footer>
        </div>
      )}

      <Section
        title={
          <>
            <Link2 size={14} /> {t("统一终端命令行伴侣（brevonix CLI）", "Unified Terminal Companion (brevonix CLI)")}
          </>
        }
        aside={cliInstalled ? <span className="agent-ok">{t("已安装软链", "Installed")}</span> : undefined}
      >
        <div className="agent-inline">
          <button type="button" className="agent-button" onClick={() => void installCli()}>
            {cliInstalled ? t("刷新终端命令链接", "Refresh CLI Link") : t("安装 brevonix 到 ~/.local/bin", "Install brevonix CLI")}
          </button>
          {status.cli_symlink_path && <span className="agent-mono agent-muted">{status.cli_symlink_path}</span>}
        </div>
        {installMessage && <p data-testid="install-message">{installMessage}</p>}
        <div className="agent-inline">
          <FileText size={13} />
          <span>{t("Agent 行为指南 (SKILL.md)", "Agent Playbook (SKILL.md)")}</span>
          <span className="agent-mono agent-muted">{skillPath ?? status.skill_md_path ?? ""}</span>
          <button type="button" className="agent-button" onClick={() => void exportSkill()}>
            {t("导出 SKILL.md", "Export SKILL.md")}
          </button>
        </div>
      </Section>

      <Section
        title={t(`细粒度工具权限（${total} 项工具 · 零删除能力）`, `Granular Tool Permissions (${total} Tools · Zero Delete)`)}
      >
        {toolSections(tools).map((section) => (
          <div key={section.id} className="agent-tools">
            <div className="agent-tools__head">
              <span className="agent-chip">{pick(lang, section.label[0], section.label[1])}</span>
              <span>{pick(lang, section.title[0], section.title[1])}</span>
              <span className="agent-muted tabular-nums">
                {activeToolCount(status, section.tools)}/{section.tools.length}
              </span>
            </div>
            <ul className="agent-list">
              {section.tools.map((tool) => (
                <li key={tool.name} className="agent-tool" data-tool={tool.name}>
                  <div className="agent-tool__text">
                    <strong>{pick(lang, tool.title_zh, tool.title_en)}</strong>
                    <span className="agent-mono agent-muted">{tool.name}</span>
                    {OFFLINE_READY_TOOLS.has(tool.name) && <span className="agent-chip">{t("离线只读可用", "Offline ready")}</span>}
                    <span className="agent-muted">{pick(lang, tool.description_zh, tool.description_en)}</span>
                  </div>
                  <Toggle
                    checked={tool.enabled}
                    disabled={!master || toolsInFlight.has(tool.name)}
                    label={tool.name}
                    onChange={(on) => void toggleTool(tool.name, on)}
                  />
                </li>
              ))}
            </ul>
          </div>
        ))}
      </Section>

      <Section
        title={t("审改反向唤醒 Hooks（Review Inbox）", "Review Inbox & IDE Wake Hooks")}
        aside={<span className="agent-chip tabular-nums">{t(`待处理 ${status.pending_review_count}`, `${status.pending_review_count} pending`)}</span>}
      >
        <ul className="agent-list">
          {HOOK_COMMANDS.map(([label, command]) => (
            <li key={command} className="agent-list__row">
              <span>{label}</span>
              <code className="agent-code">{command}</code>
              {copyButton(`hook:${command}`, command, label, HOOK_COPY_CLEAR_MS)}
            </li>
          ))}
        </ul>
      </Section>

      <Section
        title={t("AI 最近做了什么", "Recent AI Activity")}
        aside={
          <span className="agent-muted tabular-nums">
            {shownCalls.length}/{calls.length}
          </span>
        }
      >
        <div className="agent-inline">
          <Segmented<AuditFilter>
            label={t("审计筛选", "Audit filter")}
            options={[
              ["all", t("全部", "All")],
              ["ok", t("成功", "OK")],
              ["error", t("失败", "Error")],
            ]}
            value={auditFilter}
            onChange={setAuditFilter}
          />
          <input
            className="agent-input"
            aria-label={t("筛选审计日志", "Filter the audit log")}
            placeholder="按工具名、客户端或参数关键词筛选审计日志…"
            value={auditSearch}
            onChange={(event) => setAuditSearch(event.target.value)}
          />
        </div>
        {shownCalls.length === 0 ? (
          <p className="agent-muted">
            {calls.length === 0
              ? "暂无 AI 调用记录。连接 Claude / Cursor / Antigravity 后，所有工具调用都会实时显示在这里。"
              : "没有符合当前筛选条件的审计记录。"}
          </p>
        ) : (
          <ul className="agent-list" data-testid="audit-rows">
            {shownCalls.map((call) => (
              <li key={call.id} className={`agent-audit${call.ok ? "" : " agent-audit--error"}`} data-tool={call.tool_name}>
                <span className={call.ok ? "agent-ok" : "agent-error"}>{call.ok ? t("成功", "OK") : t("失败", "ERR")}</span>
                <strong className="agent-mono">{call.tool_name}</strong>
                <span>{call.client_name}</span>
                <span className="agent-muted tabular-nums">{call.duration_ms} ms</span>
                <span className="agent-muted">{relativeTime(call.created_at, now, lang)}</span>
                <span className="agent-mono agent-muted agent-audit__args">{call.arguments_summary}</span>
                {!call.ok && call.error_message && <span className="agent-error">{call.error_message}</span>}
              </li>
            ))}
          </ul>
        )}
      </Section>
    </div>
  );
}
