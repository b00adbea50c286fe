import { Bot, RefreshCw, X } from "lucide-react";
import { useEffect } from "react";
import { AgentHubContent, type AgentHubContentProps } from "./AgentHubContent.tsx";
import { CATALOGUE_TOOL_COUNT, hubBadge, pick } from "./agentHubModel.ts";

export interface AgentHubModalProps extends Omit<AgentHubContentProps, "embedded"> {
  open: boolean;
  onClose(): void;
}

/** The agent hub as its own dialog; closing it only hides it. */
export default function AgentHubModal(props: AgentHubModalProps) {
  const { open, onClose, lang, status } = props;
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, onClose]);
  if (!open) return null;
  const title = pick(lang, "AI 助手治理中心", "AI Agent Governance Hub");
  const badge = hubBadge(status, lang);
  const tools = status?.tools.length || CATALOGUE_TOOL_COUNT;
  return (
    <div className="modal-backdrop agent-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="agent-dialog glass-popover" role="dialog" aria-modal="true" aria-label={title}>
        <header className="agent-dialog__head">
          <Bot size={18} aria-hidden="true" />
          <div className="agent-dialog__titles">
            <h2>{title}</h2>
            <div className="agent-muted">
              {pick(lang, `本地 MCP 桥 · ${tools} 项工具`, `Local MCP bridge · ${tools} tools`)}
            </div>
          </div>
          <span className={`agent-badge agent-badge--${badge.tone}`} data-testid="agent-hub-badge">
            {badge.text}
          </span>
          <button type="button" className="icon-button" title={pick(lang, "刷新", "Refresh")} aria-label={pick(lang, "刷新", "Refresh")} onClick={props.onRefresh}>
            <RefreshCw size={15} className={props.loading ? "spin" : undefined} />
          </button>
          <button type="button" className="icon-button" title={pick(lang, "关闭", "Close")} aria-label={pick(lang, "关闭", "Close")} onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="agent-dialog__body">
          <AgentHubContent {...props} />
        </div>
      </div>
    </div>
  );
}
