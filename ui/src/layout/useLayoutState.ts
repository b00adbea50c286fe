import { useCallback, useEffect, useRef, useState } from "react";
import {
  loadLayoutProfiles,
  loadLayoutValues,
  storeLayoutProfiles,
  storeLayoutValue,
  type DisplayPrefs,
  type LayoutProfile,
  type LayoutValues,
  type ViewLayout,
} from "./layoutValues.ts";
import { tr } from "../i18n/language.ts";

export interface LayoutHost {
  showStatus(message: string): void;
  /** The active tab's sort, which profiles carry. */
  sortBy: string;
  setSortBy(sortBy: string): void;
}

/** The workbench's global layout values, each persisted under its own key, and the layout profiles. */
export function useLayoutState({ showStatus, sortBy, setSortBy }: LayoutHost) {
  const [values, setValues] = useState<LayoutValues>(loadLayoutValues);
  const [profiles, setProfiles] = useState<Record<number, LayoutProfile>>(loadLayoutProfiles);
  const [activeSlot, setActiveSlot] = useState<number | null>(null);

  // Write each value back when it changes (not on the first render: nothing changed yet).
  const written = useRef(values);
  useEffect(() => {
    for (const key of Object.keys(values) as Array<keyof LayoutValues>) {
      if (values[key] !== written.current[key]) storeLayoutValue(key, values[key]);
    }
    written.current = values;
  }, [values]);

  const set = useCallback(<K extends keyof LayoutValues>(key: K, value: LayoutValues[K]) => {
    setValues((prev) => (prev[key] === value ? prev : { ...prev, [key]: value }));
  }, []);

  const changeLayout = useCallback(
    (layout: ViewLayout) => {
      set("viewLayout", layout);
      setActiveSlot(null);
    },
    [set],
  );

  const patchDisplay = useCallback((patch: Partial<DisplayPrefs>) => {
    setValues((prev) => ({ ...prev, displayPrefs: { ...prev.displayPrefs, ...patch } }));
  }, []);

  const recallProfile = useCallback(
    (slot: number) => {
      const profile = profiles[slot];
      if (!profile) {
        showStatus(tr(`槽位 Alt+${slot} 尚未保存布局（按 Ctrl+Alt+${slot} 保存当前布局）`, `Slot Alt+${slot} holds no layout yet (Ctrl+Alt+${slot} saves the current one)`));
        return;
      }
      setValues((prev) => ({
        ...prev,
        viewLayout: profile.viewLayout,
        cardSize: profile.cardSize,
        sidebarCollapsed: profile.sidebarCollapsed,
        inspectorCollapsed: profile.inspectorCollapsed,
        collapseLineage: profile.collapseLineage,
        displayPrefs: { ...profile.displayPrefs },
      }));
      setSortBy(profile.sortBy);
      setActiveSlot(slot);
      showStatus(tr(`已切换布局预设 Alt+${slot} · ${profile.name}`, `Layout preset Alt+${slot} · ${profile.name}`));
    },
    [profiles, setSortBy, showStatus],
  );

  const saveProfile = useCallback(
    (slot: number) => {
      const profile: LayoutProfile = {
        slot,
        name: `自定义视图 ${slot}`,
        isCustom: true,
        viewLayout: values.viewLayout,
        cardSize: values.cardSize,
        sidebarCollapsed: values.sidebarCollapsed,
        inspectorCollapsed: values.inspectorCollapsed,
        collapseLineage: values.collapseLineage,
        sortBy,
        displayPrefs: { ...values.displayPrefs },
      };
      const next = { ...profiles, [slot]: profile };
      setProfiles(next);
      storeLayoutProfiles(next);
      setActiveSlot(slot);
      showStatus(tr(`已保存当前布局与卡片样式至 Alt+${slot}`, `Saved the layout and card style to Alt+${slot}`));
    },
    [profiles, showStatus, sortBy, values],
  );

  return { values, set, changeLayout, patchDisplay, profiles, activeSlot, recallProfile, saveProfile };
}

export type LayoutState = ReturnType<typeof useLayoutState>;
