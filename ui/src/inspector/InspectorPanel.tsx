import type { ReactNode } from "react";
import { BatchPanel } from "./BatchPanel.tsx";
import { SinglePanel } from "./SinglePanel.tsx";
import type { InspectorData, InspectorHost } from "./types.ts";
import "./inspector.css";
import { useLocalise } from "../i18n/language.ts";

/** The right-hand panel: one asset in depth, or the batch panel for a multi-selection. */
export function InspectorPanel({ data, host, footer }: { data: InspectorData; host: InspectorHost; footer?: ReactNode }) {
  const t = useLocalise();
  if (data.selectedAssets.length >= 2) return <BatchPanel data={data} host={host} footer={footer} />;
  if (!data.detail) {
    return (
      <aside className="inspector" style={{ width: data.width }} aria-label={t("检视器", "Inspector")}>
        <p className="inspector__empty">{t("点击左侧任意 AI 作品检阅提示词、演变谱系与多平台分发状态", "Click any AI work on the left to see its prompts, lineage and where it was published")}</p>
        <p className="inspector__empty inspector-muted">{t("Ctrl+I 可随时收起本面板 · Space 进入专业舞台", "Ctrl+I hides this panel · Space opens the full stage")}</p>
      </aside>
    );
  }
  return <SinglePanel data={data} detail={data.detail} host={host} footer={footer} />;
}
