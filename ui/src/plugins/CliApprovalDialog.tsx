import { useEffect } from "react";
import { pluginName } from "./pluginCatalog.ts";
import type { PendingApproval } from "./useCliApproval.ts";
import { useLocalise } from "../i18n/language.ts";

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
  const t = useLocalise();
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
      <div className="plugin-dialog plugin-approval" role="dialog" aria-modal="true" aria-label={t("本地 CLI 工具执行授权", "Allow a Local CLI Tool to Run")}>
        <header className="plugin-dialog__head">
          <strong>{t("本地 CLI 工具执行授权", "Allow a Local CLI Tool to Run")}</strong>
          <button type="button" className="plugin-icon-button" aria-label={t("关闭", "Close")} disabled={running} onClick={onReject}>
            ×
          </button>
        </header>
        <p>{t(`插件「${pluginName(pending.plugin)}」请求调用本机白名单命令行工具`, `The plug-in “${pluginName(pending.plugin)}” asks to run an approved local command-line tool`)}</p>
        <dl className="plugin-approval__rows">
          <dt>{t("声明动作", "Action")}</dt>
          <dd>{action.label}</dd>
          <dt>{t("目标二进制", "Program")}</dt>
          <dd>
            <code>{action.binary}</code>
          </dd>
          {count > 0 && (
            <>
              <dt>{t("作用资产", "Assets")}</dt>
              <dd>
                {count > 1
                  ? t(`${titleOf(display) ?? "多选资产"} 等共 ${count} 项`, `${titleOf(display) ?? "the selection"} and others, ${count} in all`)
                  : (titleOf(display) ?? t("已选资产", "Selected asset"))}
              </dd>
            </>
          )}
        </dl>
        {action.description && <p className="plugin-muted">{action.description}</p>}
        <p className="plugin-notice">
          {t("翠隼采用零 Shell 拼接直启（禁止 sh -c），仅允许调用系统安全白名单二进制，生成结果将自动回写为衍生版本 V(n+1)。", "Brevonix starts the program directly, never through a shell (no sh -c), and only approved programs; the result becomes derived version V(n+1).")}
        </p>
        <footer className="plugin-dialog__actions">
          <button type="button" className="plugin-button" disabled={running} onClick={onReject}>
            {t("拒绝", "Refuse")}
          </button>
          <button type="button" className="plugin-button" disabled={running} onClick={() => onApprove(true)}>
            {t("永久信任此动作", "Always Trust This Action")}
          </button>
          <button type="button" className="plugin-button plugin-button--primary" disabled={running} onClick={() => onApprove(false)}>
            {running ? t("执行中…", "Running…") : t("仅本次允许", "Allow Once")}
          </button>
        </footer>
      </div>
    </div>
  );
}
