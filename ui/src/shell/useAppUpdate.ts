import { useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { describeError } from "../errors/structuredError.ts";
import { tr } from "../i18n/language.ts";

/** The footer's update button: one install at a time, its outcome in the status line. */
export function useAppUpdate(showStatus: (message: string) => void) {
  const [installing, setInstalling] = useState(false);
  const installUpdate = async () => {
    if (installing) return;
    setInstalling(true);
    showStatus(tr("正在从远程源下载并验签安装新版本…", "Downloading, verifying and installing the new version…"));
    try {
      await bridgeApi.installAppUpdate();
      showStatus(tr("✓ 新版本已验签就绪，即将自动重启升级…", "✓ The new version is verified: restarting to finish…"));
    } catch (failure) {
      setInstalling(false);
      showStatus(tr(`自动更新失败：${describeError(failure)}`, `The update failed: ${describeError(failure)}`));
    }
  };
  return { installing, installUpdate };
}
