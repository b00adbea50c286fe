import { useState } from "react";
import type { AssetListItem } from "../bridge/records.ts";
import { assetTitle } from "../gallery/AssetCard.tsx";
import { formatByteSize } from "../media/formats.ts";
import { assetMediaKind, MEDIA_KIND_DESCRIPTORS } from "../media/mediaKinds.ts";

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The right-hand panel's frame with the selected asset's picture and basic facts. */
export function InspectorPanel({ width, item, multiCount }: { width: number; item: AssetListItem | null; multiCount: number }) {
  // A link that did not load (a kind without a drawable picture) shows the kind's name instead.
  const [failedThumb, setFailedThumb] = useState<string | null>(null);
  if (!item) {
    return (
      <aside className="inspector" style={{ width }} aria-label="检视器">
        <p className="inspector__empty">{multiCount > 0 ? `已选 ${multiCount} 项` : "选择一件作品查看详情"}</p>
      </aside>
    );
  }
  const kind = assetMediaKind(text(item.media_type), text(item.mime_type), text(item.file_name));
  const descriptor = MEDIA_KIND_DESCRIPTORS[kind];
  const thumb = text(item.thumb_url);
  const size = typeof item.width === "number" && typeof item.height === "number" ? `${item.width} × ${item.height}` : null;
  return (
    <aside className="inspector" style={{ width }} aria-label="检视器">
      <div className="inspector__preview">
        {thumb !== "" && thumb !== failedThumb ? (
          <img src={thumb} alt="" onError={() => setFailedThumb(thumb)} />
        ) : (
          <span className="inspector__kind" style={{ color: descriptor.color }}>
            {descriptor.label}
          </span>
        )}
      </div>
      <h2 className="inspector__title">{assetTitle(item)}</h2>
      <dl className="inspector__facts">
        <dt>形态</dt>
        <dd style={{ color: descriptor.color }}>{descriptor.label}</dd>
        <dt>来源</dt>
        <dd>{text(item.provider) || "—"}</dd>
        {size && (
          <>
            <dt>尺寸</dt>
            <dd className="tabular-nums">{size}</dd>
          </>
        )}
        <dt>大小</dt>
        <dd className="tabular-nums">{formatByteSize(item.file_size as number)}</dd>
      </dl>
      {text(item.user_prompt) && <p className="inspector__prompt">{text(item.user_prompt)}</p>}
    </aside>
  );
}
