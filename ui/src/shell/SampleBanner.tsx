import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { tr, useLocalise } from "../i18n/language.ts";

/** Shown while the vault holds the sample project: a way to the companion, and one to clear the samples. */
export function SampleBanner({
  storeOverview,
  setSelectedId,
  refreshAssets,
  showStatus,
  onConnectCompanion,
}: {
  storeOverview(next: VaultOverviewState): void;
  setSelectedId(id: string | null): void;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
  onConnectCompanion(): void;
}) {
  const t = useLocalise();
  return (
    <div className="sample-banner">
      <span>{t("已预置 8 类全模态演示作品（含跨模态演变脉络），熟悉上手后可随时一键清空。", "Sample work of 8 kinds is preloaded (with cross-kind trails); clear it with one click once you know your way around.")}</span>
      <button type="button" className="link-button" onClick={onConnectCompanion}>
        {t("连接副驾", "Connect Copilot")}
      </button>
      <button
        type="button"
        className="link-button"
        onClick={() =>
          bridgeApi.clearSampleProject().then(
            async ([count, next]) => {
              storeOverview(next);
              setSelectedId(null);
              await refreshAssets().catch(() => {});
              showStatus(tr(`已清空 ${count} 项演示作品，工作台现已纯净就绪`, `Cleared ${count} samples: the workbench is yours`));
            },
            (failure: unknown) => showStatus(tr(`清空演示作品失败：${describeError(failure)}`, `Clearing the samples failed: ${describeError(failure)}`)),
          )
        }
      >
        {t("清空演示作品", "Clear Samples")}
      </button>
    </div>
  );
}
