import type { AssetAnnotation, ReviewInboxItem } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import type { Localise } from "../i18n/language.ts";

export interface AgentReviewHost {
  enqueue(input: { assetId: string; annotationIds: string[] }): Promise<ReviewInboxItem>;
  copy(text: string): Promise<unknown>;
  notify(message: string): void;
  refresh(): void;
}

/**
 * The viewer's "send to the AI assistant" action: the asset's annotations that are not resolved
 * go to the review inbox in one request, its prompt is copied as a fallback for clients without
 * the hook, and the viewer reloads. Nothing happens without open annotations or while a request
 * of this sender is still under way.
 */
export function agentReviewSender(host: AgentReviewHost, t: Localise) {
  let running = false;
  return async (assetId: string, annotations: readonly AssetAnnotation[]) => {
    const ids = annotations.filter((a) => a.status !== "resolved").map((a) => a.id);
    if (ids.length === 0 || running) return;
    running = true;
    try {
      const queued = await host.enqueue({ assetId, annotationIds: ids });
      if (queued.prompt_block) await host.copy(queued.prompt_block).catch(() => {});
      host.notify(
        t(
          `已派发 ${ids.length} 条批注至 AI 审改队列（Hook 将自动唤醒 Agent，同时已复制提示词兜底）`,
          `Sent ${ids.length} annotations to the AI review queue (the hook wakes the agent; the prompt is on the clipboard as a fallback)`,
        ),
      );
      host.refresh();
    } catch (failure) {
      host.notify(t(`派发 AI 审改失败：${describeError(failure)}`, `Sending to the AI review failed: ${describeError(failure)}`));
    } finally {
      running = false;
    }
  };
}
