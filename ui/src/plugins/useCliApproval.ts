import { useCallback, useRef, useState } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { AssetListItem, JsonObject } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import {
  APPROVED_TEXTS,
  canvasFromOutput,
  notRun,
  REJECTED_TEXT,
  REPLACED_TEXT,
  resolveTargets,
  runStatusText,
  TRUSTED_TEXTS,
  UNDECLARED_TEXT,
  type CanvasSession,
  type CliRunAnswer,
} from "./cliApproval.ts";
import type { CliApprovalRequest } from "./frameMethods.ts";
import { cliActionOf, pluginId, pluginName, trustedActions, type CliActionSpec, type PluginRecord } from "./pluginCatalog.ts";
import { tr } from "../i18n/language.ts";

export interface PendingApproval {
  plugin: PluginRecord;
  action: CliActionSpec;
  display: AssetListItem | null;
  known: AssetListItem[];
  actionParams: JsonObject | null;
  running: boolean;
  resolve(answer: CliRunAnswer): void;
}

export interface CliApprovalRoot {
  api: Pick<NativeApi, "executeApprovedCliAction">;
  /** The assets the user acts on, and the asset open in the viewer or inspector. */
  selected(): readonly AssetListItem[];
  viewerAsset(): AssetListItem | null;
  showStatus(message: string): void;
  /** Re-reads the vault and the plug-in catalogue after a run. */
  afterRun(): Promise<unknown>;
  /** A bridge script reported an editable result. */
  openCanvas(session: CanvasSession): void;
}

/**
 * Requests to run a plug-in's command-line action: a trusted action runs at once; any other
 * waits for the user in the approval dialog. At most one request waits; a newer one answers the
 * one it replaces with "not approved", so no page is left waiting.
 */
export function useCliApproval(root: CliApprovalRoot) {
  const latest = useRef(root);
  latest.current = root;
  const [pending, setPending] = useState<PendingApproval | null>(null);
  const pendingRef = useRef<PendingApproval | null>(null);
  const show = (next: PendingApproval | null) => {
    pendingRef.current = next;
    setPending(next);
  };

  const execute = useCallback(
    async (
      plugin: PluginRecord,
      action: CliActionSpec,
      input: { assetId: string | null; assetIds: string[] | null; actionParams: JsonObject | null; trust: boolean },
      texts: typeof TRUSTED_TEXTS,
    ): Promise<CliRunAnswer> => {
      const r = latest.current;
      try {
        const output = await r.api.executeApprovedCliAction({
          pluginId: pluginId(plugin),
          actionId: action.id,
          assetId: input.assetId,
          assetIds: input.assetIds,
          actionParams: input.actionParams,
          trustPermanently: input.trust,
        });
        await r.afterRun().catch(() => {});
        if (output.exit_code === 0) {
          const canvas = canvasFromOutput(output.stdout, pluginId(plugin));
          if (canvas) r.openCanvas(canvas);
        }
        r.showStatus(runStatusText(output, action, texts));
        return { approved: true, ...output };
      } catch (failure) {
        const message = describeError(failure);
        r.showStatus(tr(`CLI 执行失败：${message}`, `The CLI run failed: ${message}`));
        return { approved: true, exit_code: -1, stdout: "", stderr: message };
      }
    },
    [],
  );

  const request = useCallback(
    (req: CliApprovalRequest): Promise<CliRunAnswer> => {
      const r = latest.current;
      const { plugin, actionId } = req;
      const action = cliActionOf(plugin, actionId);
      if (!action) {
        r.showStatus(tr(`插件「${pluginName(plugin)}」未声明 CLI 动作 ${actionId}`, `The plug-in “${pluginName(plugin)}” declares no CLI action ${actionId}`));
        return Promise.resolve(notRun(UNDECLARED_TEXT));
      }
      const { targetIds, known, display } = resolveTargets(req, r.selected(), r.viewerAsset());
      const actionParams = req.actionParams ?? null;
      if (trustedActions(plugin).includes(actionId)) {
        return execute(
          plugin,
          action,
          {
            assetId: display?.id ?? req.assetId ?? null,
            assetIds: targetIds.length > 0 ? targetIds : null,
            actionParams,
            trust: false,
          },
          TRUSTED_TEXTS,
        );
      }
      return new Promise<CliRunAnswer>((resolve) => {
        // A request already running is answered by its run.
        const replaced = pendingRef.current;
        if (replaced && !replaced.running) replaced.resolve(notRun(REPLACED_TEXT));
        show({ plugin, action, display, known, actionParams, running: false, resolve });
      });
    },
    [execute],
  );

  const reject = useCallback(() => {
    const current = pendingRef.current;
    if (!current || current.running) return;
    show(null);
    latest.current.showStatus(tr(`已拒绝插件调用本机工具 ${current.action.binary}`, `Refused to let the plug-in run the local tool ${current.action.binary}`));
    current.resolve(notRun(REJECTED_TEXT));
  }, []);

  const approve = useCallback(
    async (trust: boolean) => {
      const current = pendingRef.current;
      if (!current || current.running) return;
      const running = { ...current, running: true };
      show(running);
      const displayId = current.display?.id ?? null;
      const knownIds = current.known.map((row) => row.id);
      const answer = await execute(
        current.plugin,
        current.action,
        {
          assetId: displayId,
          assetIds: knownIds.length > 0 ? knownIds : displayId ? [displayId] : null,
          actionParams: current.actionParams,
          trust,
        },
        APPROVED_TEXTS,
      );
      if (pendingRef.current === running) show(null);
      current.resolve(answer);
    },
    [execute],
  );

  return { pending, request, reject, approve };
}
