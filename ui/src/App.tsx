import { Moon, Sun } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { bridgeApi } from "./bridge/bridgeApi.ts";
import type { VaultOverviewState } from "./bridge/records.ts";
import { StructuredErrorCard } from "./errors/StructuredErrorCard.tsx";
import { runRecoveryAction } from "./errors/runRecoveryAction.ts";
import { describeError } from "./errors/structuredError.ts";
import { useVaultEvents } from "./events/useVaultEvents.ts";
import { StatusLine } from "./notices/StatusLine.tsx";
import { UndoNotice } from "./notices/UndoNotice.tsx";
import { undoLastStep } from "./notices/undoRedo.ts";
import { useNotices } from "./notices/useNotices.ts";
import { brandName, pickLocalized } from "./prefs/preferences.ts";
import { usePreferenceEffects } from "./prefs/usePreferenceEffects.ts";
import { usePreferences } from "./prefs/usePreferences.ts";
import { themeToggleTooltip, toggledThemeMode } from "./theme/theme.ts";
import { useResolvedTheme } from "./theme/useResolvedTheme.ts";
import { formatBuildLabel, uiVersion } from "./version.ts";

/**
 * The shell's frame: preferences and theme, the overview, native events, the
 * status line, the error card and the undo notice. The workbench mounts here.
 */
export default function App() {
  const { statusText, error, undoText, showStatus, dismissError, dismissUndo, undoPointerEnter, undoPointerLeave } =
    useNotices();
  const [overview, setOverview] = useState<VaultOverviewState | null>(null);
  const [, setSelectedId] = useState<string | null>(null);
  const [, setShowChatGptExport] = useState(false);
  const { preferences, updatePreferences, adoptNativeCopy } = usePreferences({
    api: bridgeApi,
    setOverview,
    showStatus,
  });
  usePreferenceEffects(preferences);
  const theme = useResolvedTheme(preferences.themeMode);
  const language = preferences.language;

  const refreshOverview = useCallback(async () => {
    try {
      const next = await bridgeApi.getOverview();
      setOverview(next);
      adoptNativeCopy(next);
      return next;
    } catch (failure) {
      showStatus(`读取素材库概览失败：${describeError(failure)}`);
      throw failure;
    }
  }, [adoptNativeCopy, showStatus]);

  // The asset list arrives with the gallery; until then a re-read only moves the focus.
  const refreshAssets = useCallback(async (focusAssetId?: string | null) => {
    if (focusAssetId) setSelectedId(focusAssetId);
  }, []);

  useEffect(() => {
    refreshOverview().catch(() => {});
  }, [refreshOverview]);

  useVaultEvents({ refreshOverview, refreshAssets, setSelectedId, setShowChatGptExport, showStatus });

  const onRecoveryAction = (action: string) =>
    void runRecoveryAction(action, { api: bridgeApi, dismissError, showStatus, refreshOverview, refreshAssets });

  const onUndo = () => void undoLastStep({ api: bridgeApi, dismissUndo, setOverview, refreshAssets, showStatus });

  return (
    <div className="app-frame vex-app-shell">
      <main className="app-main">
        <section className="app-welcome glass-pane studio-slide-enter">
          <h1 className="font-display">{brandName(language)}</h1>
          <p>{pickLocalized(language, "全模态 AI 生成资产工作台", "Local-First Multimodal AI Asset Studio")}</p>
        </section>
      </main>
      <footer className="app-footer glass-bar">
        <StatusLine text={statusText} />
        <div className="app-footer__right">
          <button
            type="button"
            className="app-footer__button"
            title={themeToggleTooltip(theme)}
            onClick={() => updatePreferences({ themeMode: toggledThemeMode(theme) })}
          >
            {theme === "dark" ? <Sun size={13} aria-hidden="true" /> : <Moon size={13} aria-hidden="true" />}
            {theme === "dark" ? "晨雾" : "曜石"}
          </button>
          <span className="app-footer__version tabular-nums">{formatBuildLabel(uiVersion, import.meta.env.MODE)}</span>
        </div>
      </footer>
      {error && (
        <div className="app-error-slot">
          <StructuredErrorCard error={error} lang={language} onAction={onRecoveryAction} onDismiss={dismissError} />
        </div>
      )}
      <UndoNotice
        text={undoText}
        canUndo={overview?.undo_state?.can_undo === true}
        onUndo={onUndo}
        onDismiss={dismissUndo}
        onPointerEnter={undoPointerEnter}
        onPointerLeave={undoPointerLeave}
      />
    </div>
  );
}
