import { useEffect } from "react";
import { pluginName } from "./pluginCatalog.ts";
import type { PendingApproval } from "./useCliApproval.ts";

const titleOf = (row: { title?: unknown } | null) => (row && typeof row.title === "string" && row.title !== "" ? row.title : null);

/** Asks the user whether a plug-in may run one of its declared local tools. */
export function CliApprovalDialog({
  pending,
  onReject,
  onApprove,
}: {
  pending: PendingApproval;
  onReject(): void;
  onApprove(trust: boolean): void;
}) {
  const { action, display, known, running } = pending;
  const count = known.length > 0 ? known.length : display ? 1 : 0;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !running) onReject();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [running, onReject]);
  return (
    <div className="plugin-overlay" onMouseDown={(e) => e.target === e.currentTarget && !running && onReject()}>
      <div className="plugin-dialog plugin-approval" role="dialog" aria-modal="true" aria-label="本地 CLI 工具执行授权">
        <header className="plugin-dialog__head">
          <strong>本地 CLI 工具执行授权</strong>
          <button type="button" className="plugin-icon-button" aria-label="关闭" disabled={running} onClick={onReject}>
            ×
          </button>
        </header>
        <p>插件「{pluginName(pending.plugin)}」请求调用本机白名单命令行工具</p>
        <dl className="plugin-approval__rows">
          <dt>声明动作</dt>
          <dd>{action.label}</dd>
          <dt>目标二进制</dt>
          <dd>
            <code>{action.binary}</code>
          </dd>
          {count > 0 && (
            <>
              <dt>作用资产</dt>
              <dd>
                {count > 1
                  ? `${titleOf(display) ?? "多选资产"} 等共 ${count} 项`
                  : (titleOf(display) ?? "已选资产")}
              </dd>
            </>
          )}
        </dl>
        {action.description && <p className="plugin-muted">{action.description}</p>}
        <p className="plugin-notice">
          翠隼采用零 Shell 拼接直启（禁止 sh -c），仅允许调用系统安全白名单二进制，生成结果将自动回写为衍生版本 V(n+1)。
        </p>
        <footer className="plugin-dialog__actions">
          <button type="button" className="plugin-button" disabled={running} onClick={onReject}>
            拒绝
          </button>
          <button type="button" className="plugin-button" disabled={running} onClick={() => onApprove(true)}>
            永久信任此动作
          </button>
          <button type="button" className="plugin-button plugin-button--primary" disabled={running} onClick={() => onApprove(false)}>
            {running ? "执行中…" : "仅本次允许"}
          </button>
        </footer>
      </div>
    </div>
  );
}
