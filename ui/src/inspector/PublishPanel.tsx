import { Check, Flame } from "lucide-react";
import { useState } from "react";
import type { AssetListItem } from "../bridge/records.ts";
import type { AssetFields } from "../actions/index.ts";
import { patchChannel, PUBLISH_CHANNELS, publishRecordsOf, togglePublishedChannel, WORKFLOW_STATUSES, workflowStatusOf } from "./publishing.ts";
import { useLocalise } from "../i18n/language.ts";

/** Workflow status and the publishing record per channel; folded until asked for. */
export function PublishPanel({ item, onUpdate }: { item: AssetListItem; onUpdate(fields: AssetFields): void }) {
  const t = useLocalise();
  const [open, setOpen] = useState(false);
  const [links, setLinks] = useState(false);
  const records = publishRecordsOf(item.publish_records);
  const status = workflowStatusOf(item.workflow_status);
  const published = records.filter((record) => record.status === "published");
  const [channel, setChannel] = useState<string>(() => published[0]?.channel ?? PUBLISH_CHANNELS[0].id);
  const current = records.find((record) => record.channel === channel);
  const [url, setUrl] = useState(current?.post_url ?? "");
  const chosenChannel = PUBLISH_CHANNELS.find((c) => c.id === channel) ?? PUBLISH_CHANNELS[0];

  if (!open) {
    return (
      <button type="button" className="inspector-section inspector-fold" onClick={() => setOpen(true)}>
        <span className="inspector-dot" style={{ background: status.color }} />
        <span className="inspector-grow">{t("发布与交付追踪", "Publishing & Delivery")}</span>
        <span>{published.length > 0 ? t(`${status.label} · 已发 ${published.length}/6 平台`, `${status.label} · on ${published.length}/6 platforms`) : status.label}</span>
        <span className="link-button">{t("展开", "Expand")}</span>
      </button>
    );
  }
  return (
    <section className="inspector-section" aria-label={t("发布与交付追踪", "Publishing & Delivery")}>
      <div className="inspector-row">
        <span className="inspector-label">{t("作品交付进度", "Delivery Stage")}</span>
        <span style={{ color: status.color }}>{status.label}</span>
      </div>
      <div className="inspector-segmented" role="group" aria-label={t("作品交付进度", "Delivery Stage")}>
        {WORKFLOW_STATUSES.map((s) => (
          <button key={s.id} type="button" aria-pressed={s.id === status.id} onClick={() => onUpdate({ workflow_status: s.id })}>
            {s.label}
          </button>
        ))}
      </div>
      <div className="inspector-row">
        <span className="inspector-label">{t("分发平台记录", "Published On")} ({published.length}/6)</span>
        <button type="button" className="link-button" onClick={() => setLinks((on) => !on)}>
          {t("链接 / 爆款", "Link / Viral Hit")}
        </button>
      </div>
      <div className="inspector-chips">
        {PUBLISH_CHANNELS.map((c) => {
          const record = records.find((r) => r.channel === c.id);
          const on = record?.status === "published";
          return (
            <button
              key={c.id}
              type="button"
              className="inspector-chip"
              data-on={on}
              aria-pressed={on}
              title={on ? t(`${c.label}：已发布${record?.is_hit ? "（爆款）" : ""} · 点击取消`, `${c.label}: published${record?.is_hit ? " (viral hit)" : ""} · click to undo`) : t(`标记已发布至${c.label}`, `Mark as published on ${c.label}`)}
              onClick={() => {
                setChannel(c.id);
                onUpdate({ ...togglePublishedChannel(records, String(item.workflow_status ?? "draft"), c.id, Date.now()) });
              }}
            >
              {on && <Check size={11} />}
              {record?.is_hit && <Flame size={11} />}
              {c.short}
            </button>
          );
        })}
      </div>
      {links && (
        <div className="inspector-links">
          <select
            aria-label={t("平台", "Platform")}
            value={channel}
            onChange={(event) => {
              setChannel(event.target.value);
              setUrl(records.find((r) => r.channel === event.target.value)?.post_url ?? "");
            }}
          >
            {PUBLISH_CHANNELS.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
          <input
            className="inspector-input"
            value={url}
            placeholder={t(`粘贴${chosenChannel.short}发布链接…`, `Paste the ${chosenChannel.short} link…`)}
            onChange={(event) => setUrl(event.target.value)}
            onBlur={() => {
              const next = url.trim() === "" ? null : url.trim();
              if (next !== (current?.post_url ?? null)) onUpdate({ publish_records: patchChannel(records, channel, { post_url: next }, Date.now()) });
            }}
          />
          <button
            type="button"
            className="inspector-chip"
            aria-pressed={current?.is_hit === true}
            title={t("标记为爆款作品（可进入爆款复盘库）", "Mark as a viral hit (for the hit review library)")}
            onClick={() => onUpdate({ publish_records: patchChannel(records, channel, { is_hit: !(current?.is_hit === true) }, Date.now()) })}
          >
            <Flame size={11} /> {t("爆款", "Viral Hit")}
          </button>
        </div>
      )}
    </section>
  );
}
