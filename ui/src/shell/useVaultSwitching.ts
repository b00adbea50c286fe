import { useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import type { VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { busyWhile } from "../notices/busyWork.ts";
import { tr } from "../i18n/language.ts";

/**
 * Opening a vault from the choice screen and switching to another one from the workbench. A
 * switch lands on the new vault's whole library with nothing selected.
 */
export function useVaultSwitching(root: {
  storeOverview(next: VaultOverviewState): void;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
  /** Leaves the previous vault's selection and scope behind. */
  resetSelection(): void;
}) {
  const { storeOverview, refreshAssets, showStatus, resetSelection } = root;
  const [busy, setBusy] = useState(false);

  const switchVault = async (path: string) => {
    try {
      const next = await busyWhile(`正在打开资产库：${path}…`, bridgeApi.openOrCreateVault(path));
      storeOverview(next);
      resetSelection();
      await refreshAssets();
      showStatus(tr(`已切换资产库：${String(next.vault_name || path)}`, `Switched to the library ${String(next.vault_name || path)}`));
    } catch (failure) {
      showStatus(tr(`切换资产库失败：${describeError(failure)}`, `Switching the library failed: ${describeError(failure)}`));
    }
  };

  /** A new library under the default folder, opened at once. */
  const createVault = async (name: string) => {
    try {
      const next = await bridgeApi.createNewVault({ vaultName: name });
      storeOverview(next);
      resetSelection();
      await refreshAssets();
      showStatus(`已新建并切换到资源库：${String(next.vault_name || name)}`);
    } catch (failure) {
      showStatus(`新建资源库失败：${describeError(failure)}`);
    }
  };

  const openVaultBusy = async (path: string | null) => {
    setBusy(true);
    try {
      storeOverview(await busyWhile(path ? `正在打开资产库：${path}…` : "正在打开默认资产库…", bridgeApi.openOrCreateVault(path)));
    } catch (failure) {
      showStatus(tr(`切换资产库失败：${describeError(failure)}`, `Switching the library failed: ${describeError(failure)}`));
    } finally {
      setBusy(false);
    }
  };

  const pickVaultFolder = async () => {
    const chosen = await openFileDialog({ directory: true, title: tr("选择或新建 翠隼（Vex）资产库目录", "Choose or Create a Brevonix Library Folder") });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (path) await openVaultBusy(path);
  };

  return { busy, switchVault, createVault, openVaultBusy, pickVaultFolder };
}
