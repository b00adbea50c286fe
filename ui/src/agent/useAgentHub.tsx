import { lazy, Suspense, useCallback, useState } from "react";
import { saveFileDialog } from "../bridge/dialogs.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { McpHubStatus } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import type { AgentHubCallbacks } from "./AgentHubContent.tsx";
import { pick, type Lang } from "./agentHubModel.ts";

const AgentHubModal = lazy(() => import("./AgentHubModal.tsx"));
const AgentHubContent = lazy(() => import("./AgentHubContent.tsx").then((m) => ({ default: m.AgentHubContent })));

type HubApi = Pick<
  NativeApi,
  | "setMcpEnabled"
  | "setMcpToolEnabled"
  | "planMcpConfig"
  | "writeMcpConfig"
  | "updateLocalCliOverride"
  | "runLocalCliRegister"
  | "installBrevonixCli"
  | "exportSkillMd"
  | "revealInFinder"
>;

export interface AgentHubRoot {
  api: HubApi;
  lang: Lang;
  status: McpHubStatus | null;
  loading: boolean;
  /** Re-reads the status; a failure keeps the old one. */
  reload(): Promise<unknown>;
  setStatus(status: McpHubStatus): void;
  showStatus(message: string): void;
}

/** The callbacks of the hub, the same for its dialog and the preferences' agent tab. */
export function agentHubCallbacks(root: AgentHubRoot): AgentHubCallbacks {
  const { api, showStatus } = root;
  const t = (zh: string, en: string) => pick(root.lang, zh, en);
  const refresh = () => void root.reload().catch(() => {});
  return {
    onRefresh: refresh,
    async onToggleMaster(enabled) {
      root.setStatus(await api.setMcpEnabled(enabled));
      showStatus(enabled ? "已启用本地 AI Agent (MCP) 访问" : "已暂停全部 AI Agent 工具调用");
    },
    async onToggleTool(toolName, enabled) {
      root.setStatus(await api.setMcpToolEnabled(toolName, enabled));
      showStatus(`${toolName} 已${enabled ? "开启" : "停用"}`);
    },
    async onPlanConfig(clientId) {
      try {
        return await api.planMcpConfig(clientId);
      } catch (failure) {
        showStatus(`读取配置预览失败：${describeError(failure)}`);
        return null;
      }
    },
    async onWriteConfig(clientId) {
      try {
        const result = await api.writeMcpConfig(clientId);
        refresh();
        showStatus(`✓ 已安全写入配置（已备份至 ${result.backup_path ?? "新建文件"}）`);
        return result;
      } catch (failure) {
        showStatus(`写入 MCP 配置失败：${describeError(failure)}`);
        return null;
      }
    },
    async onUpdateCliOverride(providerId, binaryPath, enabled) {
      root.setStatus(await api.updateLocalCliOverride({ providerId, binaryPath, enabled: enabled ?? null }));
      showStatus(`已更新 ${providerId} 本地路径并完成重新探测`);
    },
    async onRunCliRegister(providerId) {
      const result = await api.runLocalCliRegister(providerId);
      refresh();
      showStatus(result.message);
      return result;
    },
    async onInstallCli() {
      const outcome = await api.installBrevonixCli();
      refresh();
      return outcome;
    },
    async onExportSkillMd() {
      const dest = await saveFileDialog({
        title: "导出翠隼 Agent Skill 指南 (SKILL.md)",
        defaultPath: "SKILL.md",
        filters: [{ name: "Markdown", extensions: ["md"] }],
      });
      if (!dest) return null;
      const written = await api.exportSkillMd(dest);
      showStatus(t("✓ 已导出 SKILL.md 指南", "✓ Exported the SKILL.md playbook"));
      void api.revealInFinder(written).catch(() => {});
      return written;
    },
    async onCopyText(text, what) {
      try {
        await navigator.clipboard.writeText(text);
      } catch {
        // the copy key still shows; the text is on screen to select by hand
      }
      showStatus(`已复制${what ?? "内容"}到剪贴板`);
    },
  };
}

/** The hub's dialog and its embedded form for the preferences, wired to the root. */
export function useAgentHub(root: AgentHubRoot) {
  const [open, setOpen] = useState(false);
  const show = useCallback(() => setOpen(true), []);
  const close = useCallback(() => setOpen(false), []);
  const callbacks = agentHubCallbacks(root);
  const modal = open ? (
    <Suspense fallback={null}>
      <AgentHubModal open lang={root.lang} status={root.status} loading={root.loading} onClose={close} {...callbacks} />
    </Suspense>
  ) : null;
  const embedded = (
    <Suspense fallback={<p className="prefs-muted">正在探测本机 AI CLI 与 MCP 服务状态…</p>}>
      <AgentHubContent embedded lang={root.lang} status={root.status} loading={root.loading} {...callbacks} />
    </Suspense>
  );
  return { open, show, close, modal, embedded };
}
