import { Star, X } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { AssetListItem } from "../bridge/records.ts";
import { formatByteSize } from "../media/formats.ts";
import { tagColor, text, type InspectorData, type InspectorHost } from "./types.ts";
import { useLocalise } from "../i18n/language.ts";

const idOf = (row: AssetListItem) => row.id;

/** The value every row shares, or null when they differ. */
function shared(rows: readonly AssetListItem[], key: keyof AssetListItem): string | null {
  const values = new Set(rows.map((row) => text(row[key])));
  return values.size === 1 ? [...values][0]! : null;
}

/** Tags on the selection, most frequent first, with how many rows carry each. */
export function selectionTags(rows: readonly AssetListItem[]): Array<[string, number]> {
  const counts = new Map<string, number>();
  for (const row of rows) for (const tag of new Set(row.tags)) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1]);
}

/** The inspector for two or more multi-selected assets. */
export function BatchPanel({ data, host, footer }: { data: InspectorData; host: InspectorHost; footer?: ReactNode }) {
  const t = useLocalise();
  const rows = data.selectedAssets;
  const n = rows.length;
  const ids = rows.map(idOf);
  const { actions } = host;
  const [tagDraft, setTagDraft] = useState("");
  const [confirm, setConfirm] = useState(false);
  const batch = (fields: Record<string, unknown>, message: string, clear = false) => void actions.batchUpdate(ids, fields, message, clear);
  const allFavorite = rows.every((row) => row.is_favorite === true);
  const project = shared(rows, "project_id");
  const category = shared(rows, "category_id");

  return (
    <aside className="inspector inspector--full" style={{ width: data.width }} aria-label={t("批量检视", "Batch Inspector")}>
      <header className="inspector-header">
        <span className="inspector-grow">{t(`批量检视 · 已选 ${n} 项`, `Batch · ${n} selected`)}</span>
        <button type="button" className="link-button" onClick={host.onClearMultiSelect}>
          {t("取消多选", "Clear Selection")}
        </button>
      </header>
      <div className="inspector-grid">
        {rows.slice(0, 9).map((row, index) => (
          <button key={idOf(row)} type="button" className="inspector-grid__cell" title={row.title ?? ""} onClick={() => host.onSelectAssetId(idOf(row))}>
            {row.thumb_url ? <img src={row.thumb_url} alt="" /> : <span>{(row.title ?? "").slice(0, 6)}</span>}
            {index === 8 && n > 9 && <span className="inspector-grid__more">+{n - 9}</span>}
          </button>
        ))}
      </div>
      <p className="inspector-muted">
        {t(`共 ${n} 项资产 · 合计 `, `${n} assets · `)}{formatByteSize(rows.reduce((sum, row) => sum + row.file_size, 0))}
      </p>
      <div className="inspector-row inspector-wrap">
        {host.onOpenViewer && (
          <button type="button" className="inspector-button" onClick={() => host.onOpenViewer?.("view", ids.slice(0, 4))}>
            {t("并排比选", "Compare Side by Side")} ({Math.min(4, n)})
          </button>
        )}
        <button type="button" className="inspector-button" onClick={() => host.onAddToRemixTray(rows)}>
          {t("全部进续创篮", "Add All to Remix Basket")}
        </button>
        {host.onOpenBatchExport && (
          <button type="button" className="inspector-button" onClick={() => host.onOpenBatchExport?.(rows)}>
            {t(`导出到电脑 (${n} 项 · Ctrl+E)`, `Export to Computer (${n} · Ctrl+E)`)}
          </button>
        )}
        {host.onOpenBatchDelivery && (
          <button type="button" className="inspector-button" onClick={() => host.onOpenBatchDelivery?.()}>
            {t("商业交付打包", "Delivery Package")}
          </button>
        )}
        {host.onOpenStudioShare && (
          <button type="button" className="inspector-button" onClick={() => host.onOpenStudioShare?.()}>
            {t("印相 / 选片画廊", "Contact Sheet / Picking Gallery")}
          </button>
        )}
      </div>

      <label className="inspector-field inspector-field--stack">
        <span className="inspector-label">{t("统一归属项目 (F)", "Set Project for All (F)")}</span>
        <select
          value={project ?? "__mixed"}
          onChange={(event) => batch({ project_id: event.target.value }, t(`已批量设置 ${n} 项的项目归属`, `Set the project of ${n} items`))}
        >
          {project === null && (
            <option value="__mixed" disabled>
              {t("多个项目…", "Several projects…")}
            </option>
          )}
          <option value="">{t("未分配项目", "No project")}</option>
          {data.projects.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </label>
      <label className="inspector-field inspector-field--stack">
        <span className="inspector-label">{t("统一资产类别", "Set Category for All")}</span>
        <select value={category ?? "__mixed"} onChange={(event) => batch({ category_id: event.target.value }, t(`已批量设置 ${n} 项的分类`, `Set the category of ${n} items`))}>
          {category === null && (
            <option value="__mixed" disabled>
              {t("多个分类…", "Several categories…")}
            </option>
          )}
          <option value="">{t("未分类", "Uncategorised")}</option>
          {data.categories.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </select>
      </label>

      <div className="inspector-field">
        <span className="inspector-label">{t("统一评级 (0–5)", "Rate All (0–5)")}</span>
        <span className="inspector-stars">
          {[1, 2, 3, 4, 5].map((r) => (
            <button key={r} type="button" className="inspector-star" aria-label={t(`评为 ${r} 星`, `Rate ${r} stars`)} onClick={() => batch({ rating: r }, t(`已将 ${n} 项评为 ${r}★`, `Rated ${n} items ${r}★`))}>
              <Star size={15} />
            </button>
          ))}
        </span>
        <button type="button" className="link-button" onClick={() => batch({ rating: 0 }, t(`已清除 ${n} 项评分`, `Cleared the rating of ${n} items`))}>
          {t("清零", "Clear")}
        </button>
      </div>
      <button
        type="button"
        className="inspector-button inspector-button--wide"
        onClick={() => batch({ is_favorite: !allFavorite }, allFavorite ? t(`已取消 ${n} 项星标`, `Removed ${n} favourites`) : t(`已批量星标 ${n} 项`, `Added ${n} favourites`))}
      >
        {allFavorite ? t("批量取消星标 (S)", "Remove Favourites (S)") : t("批量设为星标 (S)", "Favourite All (S)")}
      </button>

      <p className="inspector-label">{t("共同 / 涉及标签 (快捷键 T 快速打标)", "Shared / Used Tags (T to tag quickly)")}</p>
      <div className="inspector-chips">
        {selectionTags(rows).map(([tag, count]) => (
          <span key={tag} className="inspector-chip" style={{ borderColor: tagColor(data.tagGroups, tag) ?? undefined }}>
            #{tag}
            {count < n && <span className="inspector-muted tabular-nums"> {count}/{n}</span>}
            <button
              type="button"
              className="inspector-chip__remove"
              title={t("从全部所选资产移除此标签", "Remove this tag from every selected asset")}
              aria-label={t(`从全部所选资产移除 ${tag}`, `Remove ${tag} from every selected asset`)}
              onClick={() => batch({ remove_tags: [tag] }, t(`已从 ${n} 项移除 #${tag}`, `Tag removed: #${tag} from ${n} items`))}
            >
              <X size={11} />
            </button>
          </span>
        ))}
      </div>
      <input
        className="inspector-input"
        value={tagDraft}
        placeholder={t("为全部所选追加标签，按回车…", "Add a tag to every selected asset, then Enter…")}
        onChange={(event) => setTagDraft(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
          const tag = tagDraft.trim().replace(/^#+/, "");
          setTagDraft("");
          if (tag !== "") batch({ add_tags: [tag] }, t(`已为 ${n} 项追加 #${tag}`, `Tag added: #${tag} to ${n} items`));
        }}
      />

      <div className="inspector-row inspector-danger-row">
        {data.inTrashScope ? (
          <>
            <button type="button" className="inspector-button" onClick={() => batch({ is_archived: false }, t(`已恢复 ${n} 项资产`, `Restored ${n} assets`), true)}>
              {t("批量恢复", "Restore All")}
            </button>
            <button
              type="button"
              className="inspector-button inspector-button--danger"
              onClick={() => (confirm ? void actions.permanentlyDelete(ids) : setConfirm(true))}
            >
              {confirm ? t("确认永久删除", "Confirm Permanent Delete") : t("彻底删除所选", "Delete Selected for Good")}
            </button>
          </>
        ) : (
          <button
            type="button"
            className="inspector-button inspector-button--danger"
            onClick={() => batch({ is_archived: true }, t(`已将 ${n} 项移入回收站（Ctrl+Z 可撤回）`, `Moved ${n} items to the Trash (Ctrl+Z to undo)`), true)}
          >
            {t("批量移入回收站", "Move All to Trash")} ({n})
          </button>
        )}
      </div>
      {footer}
    </aside>
  );
}
