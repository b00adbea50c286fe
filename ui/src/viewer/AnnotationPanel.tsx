import { useState } from "react";
import type { AssetAnnotation } from "../bridge/records.ts";
import { useLocalise } from "../i18n/language.ts";

/** The side list of region annotations with their agent-review state. */
export function AnnotationPanel({
  annotations,
  onChange,
  onSendToAgent,
  onRemix,
  onOpenAsset,
}: {
  annotations: AssetAnnotation[];
  onChange(next: AssetAnnotation[]): void;
  onSendToAgent(ids: string[]): void;
  onRemix?(withImage: boolean): void;
  onOpenAsset(id: string): void;
}) {
  const t = useLocalise();
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const open = annotations.filter((a) => a.status !== "resolved");
  return (
    <aside className="annotation-panel">
      <strong>{t("局部框选改图标注", "Region Annotations")} ({annotations.length})</strong>
      <ol>
        {annotations.map((a, i) => (
          <li key={a.id} onDoubleClick={() => setEditing({ id: a.id, text: a.text })}>
            <span className="annotation-num">{i + 1}</span>
            <small>
              ({Math.round(a.x * 100)}%, {Math.round(a.y * 100)}%)
              {typeof a.timestamp_ms === "number" ? ` · ${(a.timestamp_ms / 1000).toFixed(1)}s` : ""}
            </small>
            {a.status === "resolved" ? <span className="stage-chip">{t("AI 已解决", "AI Resolved")}</span> : a.status === "sent" ? <span className="stage-chip">{t("已派单", "Sent")}</span> : null}
            {editing?.id === a.id ? (
              <>
                <input autoFocus value={editing.text} onChange={(e) => setEditing({ ...editing, text: e.target.value })} />
                <button type="button" onClick={() => { onChange(annotations.map((x) => (x.id === editing.id ? { ...x, text: editing.text } : x))); setEditing(null); }}>{t("保存", "Save")}</button>
                <button type="button" onClick={() => setEditing(null)}>{t("取消", "Cancel")}</button>
              </>
            ) : (
              <p>{a.text}</p>
            )}
            <button type="button" aria-label={t("删除标注", "Delete Annotation")} onClick={() => onChange(annotations.filter((x) => x !== a))}>×</button>
            {a.agent_reply && <p>{t("AI 回复：", "AI reply: ")}{a.agent_reply}</p>}
            {a.resolved_asset_id && <button type="button" onClick={() => onOpenAsset(a.resolved_asset_id ?? "")}>{t("跳转查看返工版本 →", "See the Reworked Version →")}</button>}
          </li>
        ))}
      </ol>
      <button type="button" className="primary" disabled={open.length === 0} onClick={() => onSendToAgent(open.map((a) => a.id))}>
        {t("发给 AI 助手返工", "Send to the AI Assistant for Rework")} ({open.length})
      </button>
      {onRemix && (
        <>
          <button type="button" disabled={annotations.length === 0} onClick={() => onRemix(true)}>{t("附红框参考图发回网页 AI 改图", "Send to the Web AI with a Marked Reference")}</button>
          <button type="button" disabled={annotations.length === 0} onClick={() => onRemix(false)}>{t("仅用文字定位指令加入改图篮", "Add Text Instructions Only to the Edit Basket")}</button>
        </>
      )}
    </aside>
  );
}
