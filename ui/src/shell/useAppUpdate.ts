import { useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { describeError } from "../errors/structuredError.ts";

/** The footer's update button: one install at a time, its outcome in the status line. */
export function useAppUpdate(showStatus: (message: string) => void) {
  const [installing, setInstalling] = useState(false);
  const installUpdate = async () => {
    if (installing) return;
    setInstalling(true);
    showStatus("正在从远程源下载并验签安装新版本…");
    try {
      await bridgeApi.installAppUpdate();
      showStatus("✓ 新版本已验签就绪，即将自动重启升级…");
    } catch (failure) {
      setInstalling(false);
      showStatus(`自动更新失败：${describeError(failure)}`);
    }
  };
  return { installing, installUpdate };
}
