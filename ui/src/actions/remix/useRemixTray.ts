import { useCallback, useRef, useState } from "react";
import type { NativeApi } from "../../bridge/nativeApi.ts";
import type { JsonObject, KavrinoAccountSnapshot } from "../../bridge/records.ts";
import { describeError } from "../../errors/structuredError.ts";
import type { ShowStatus } from "../../notices/useNotices.ts";
import { addToTray, additionMessage, promote, serviceDisplayName, type TrayItem, type TrayRow } from "./remixTray.ts";

export interface GenerateRequest {
  channel: "kavrino_cloud" | "local_model";
  prompt: string;
  negativePrompt: string | null;
  modelId: string;
  aspectRatio: string;
  styleKitId: string | null;
}

interface RemixRoot {
  api: NativeApi;
  showStatus: ShowStatus;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  onSnapshot?(snapshot: KavrinoAccountSnapshot): void;
}

/** The remix tray's state, held by the root, and the handlers behind its panel. */
export function useRemixTray(root: RemixRoot) {
  const latest = useRef(root);
  latest.current = root;
  const [items, setItems] = useState<TrayItem[]>([]);
  const [draftPrompt, setDraftPrompt] = useState("");
  const [styleKitId, setStyleKitId] = useState<string | null>(null);
  const itemsRef = useRef(items);
  itemsRef.current = items;

  const add = useCallback((rows: TrayRow[], silent = false) => {
    const result = addToTray(itemsRef.current, rows);
    itemsRef.current = result.items;
    setItems(result.items);
    const message = additionMessage(result, rows.length === 1);
    if (!silent && message) latest.current.showStatus(message);
  }, []);

  const replace = useCallback((next: TrayItem[]) => {
    itemsRef.current = next;
    setItems(next);
  }, []);

  const clearAll = useCallback(() => {
    replace([]);
    setDraftPrompt("");
    setStyleKitId(null);
  }, [replace]);

  const focusNew = async (id: string) => {
    await latest.current.refreshOverview().catch(() => {});
    await latest.current.refreshAssets(id).catch(() => {});
  };

  const composeReferenceSheet = useCallback(
    async (ids: string[]) => {
      const { api, showStatus } = latest.current;
      try {
        const detail = await api.composeReferenceSheet({
          asset_ids: ids,
          layout: "grid",
          include_labels: true,
          title: `@1..@${ids.length} 参考拼板`,
        });
        const item = detail.item;
        const id = item.id;
        await focusNew(id);
        replace([{ id, thumbUrl: item.thumb_url, label: item.title || "参考拼板" }]);
        showStatus("✓ 已本地合成 @1..@4 参考拼板并自动设为主参考图（0 积分）");
      } catch (failure) {
        showStatus(`合成参考拼板失败：${describeError(failure)}`);
      }
    },
    [replace],
  );

  const generateDirect = useCallback(async (request: GenerateRequest) => {
    const current = itemsRef.current;
    if (current.length === 0) return;
    const { api, showStatus, onSnapshot } = latest.current;
    try {
      const answer = await api.workbenchGenerateAi({
        channel: request.channel,
        primary_asset_id: current[0]!.id,
        ref_asset_ids: current.slice(1).map((item) => item.id),
        prompt: request.prompt,
        negative_prompt: request.negativePrompt,
        model_id: request.modelId,
        aspect_ratio: request.aspectRatio,
        style_kit_id: request.styleKitId,
      });
      const derived = Array.isArray(answer.derived_assets) ? (answer.derived_assets as JsonObject[]) : [];
      const first = derived[0];
      if (first) {
        const firstItem = (first.item ?? first) as JsonObject;
        await focusNew(String(firstItem.id ?? ""));
      }
      if (request.channel === "kavrino_cloud") {
        await api.fetchKavrinoSnapshot().then((snapshot) => onSnapshot?.(snapshot), () => {});
      }
      const steps = Array.isArray(answer.post_steps_summary) ? (answer.post_steps_summary as unknown[]).map(String) : [];
      showStatus(
        `✓ ${request.channel === "kavrino_cloud" ? "Kavrino 云端" : "本地模型"}生成完成，已归档为 V+1 并串联血缘${steps.length > 0 ? `（${steps.join(" · ")}）` : ""}`,
      );
    } catch (failure) {
      showStatus(`AI 生成失败：${describeError(failure)}`);
    }
  }, []);

  /** Hands the references to a chat service; a failed hand-off keeps the tray as it was. */
  const launch = useCallback(
    async (service: string, prompt: string) => {
      const current = itemsRef.current;
      if (current.length === 0) return;
      const { api, showStatus } = latest.current;
      try {
        await api.launchRemixIntent({
          primaryAssetId: current[0]!.id,
          refAssetIds: current.slice(1).map((item) => item.id),
          draftPrompt: prompt === "" ? null : prompt,
          targetProvider: service,
        });
      } catch {
        return;
      }
      showStatus(`正在打开 ${serviceDisplayName(service)} 并预填 ${current.length} 张底图与提示词（人工确认回车发送）…`);
      clearAll();
    },
    [clearAll],
  );

  return {
    items,
    draftPrompt,
    styleKitId,
    setDraftPrompt,
    setStyleKitId,
    add,
    replace,
    promotePrimary: (id: string) => replace(promote(itemsRef.current, id)),
    removeItem: (id: string) => replace(itemsRef.current.filter((item) => item.id !== id)),
    clearAll,
    composeReferenceSheet,
    generateDirect,
    launch,
  };
}

export type RemixTrayState = ReturnType<typeof useRemixTray>;
