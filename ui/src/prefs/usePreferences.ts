import { useCallback, useRef, useState } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { AppPreferencesPatchInput, VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import {
  loadPreferences,
  reconcileWithNative,
  savePreferences,
  type InterfacePreferences,
  type NativePreferenceCopy,
} from "./preferences.ts";

export interface PreferencesHost {
  api: Pick<NativeApi, "updateAppPreferences">;
  setOverview(overview: VaultOverviewState): void;
  showStatus(message: string): void;
}

export interface PreferencesState {
  preferences: InterfacePreferences;
  /** The one way editors change a preference. */
  updatePreferences(patch: Partial<InterfacePreferences>): void;
  /** Adopts the native language and close-to-tray from a fresh overview. */
  adoptNativeCopy(overview: NativePreferenceCopy): void;
}

export function usePreferences({ api, setOverview, showStatus }: PreferencesHost): PreferencesState {
  const [preferences, setPreferences] = useState(loadPreferences);
  // Updates made in one event must build on each other, not on the last render.
  const current = useRef(preferences);

  const commit = useCallback((next: InterfacePreferences) => {
    current.current = next;
    setPreferences(next);
    savePreferences(next);
  }, []);

  const updatePreferences = useCallback(
    (patch: Partial<InterfacePreferences>) => {
      commit({ ...current.current, ...patch });
      if (patch.language !== undefined || patch.closeToTray !== undefined) {
        const nativePatch: AppPreferencesPatchInput = {};
        if (patch.language !== undefined) nativePatch.app_language = patch.language;
        if (patch.closeToTray !== undefined) nativePatch.close_to_tray = patch.closeToTray;
        // The native copy wins at the next overview refresh, so a failed write
        // would silently undo the choice: say so instead.
        api.updateAppPreferences(nativePatch).then(setOverview, (error: unknown) => {
          showStatus(`同步偏好设置失败：${describeError(error)}`);
        });
      }
      if (patch.language !== undefined) {
        showStatus(patch.language === "en" ? "Switched to English Edition (Brevonix)" : "已切换为简体中文版（翠隼）");
      }
    },
    [api, commit, setOverview, showStatus],
  );

  const adoptNativeCopy = useCallback(
    (overview: NativePreferenceCopy) => {
      const next = reconcileWithNative(current.current, overview);
      if (next) commit(next);
    },
    [commit],
  );

  return { preferences, updatePreferences, adoptNativeCopy };
}
