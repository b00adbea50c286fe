import { Check, Layers, Star, Trash2 } from "lucide-react";
import { memo, useState, type DragEvent, type MouseEvent } from "react";
import type { AssetListItem } from "../bridge/records.ts";
import { drawablePicture, fileBadge } from "../media/assetDisplay.ts";
import { formatByteSize } from "../media/formats.ts";
import { assetMediaKind, MEDIA_KIND_DESCRIPTORS } from "../media/mediaKinds.ts";
import { useLocalise } from "../i18n/language.ts";

export const ASSET_DRAG_TYPE = "application/x-folitrove-assets";

const STATUS_LABELS: Record<string, readonly [string, string]> = {
  review: ["待审", "Review"],
  ready: ["待发", "Ready"],
  published: ["已发", "Live"],
};

export interface CardActions {
  onClick(id: string, event: MouseEvent): void;
  onDoubleClick?(id: string): void;
  /** A right click on the card: the root's asset menu. */
  onContextMenu?(id: string, event: MouseEvent): void;
  onToggleTick(id: string): void;
  onToggleFavorite(item: AssetListItem): void;
  onDiscard(item: AssetListItem): void;
  /** The ids a drag starting on this card carries. */
  dragIds(id: string): string[];
}

export interface AssetCardProps {
  item: AssetListItem;
  variant: "tile" | "row";
  width: number;
  mediaHeight: number;
  fit: "cover" | "contain";
  showTitle: boolean;
  showMeta: boolean;
  selected: boolean;
  ticked: boolean;
  /** While the gallery flies past, a card not yet showing its picture waits before asking for it. */
  deferImage?: boolean;
  actions: CardActions;
}


export function assetTitle(item: AssetListItem): string {
  return item.title || item.file_name || item.id;
}

function formatDate(ms: unknown): string {
  if (typeof ms !== "number" || ms <= 0) return "";
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}


const HEX_COLOUR = /^#[0-9a-f]{6}$/i;

interface CardFaceProps {
  item: AssetListItem;
  fit: "cover" | "contain";
  kind: ReturnType<typeof assetMediaKind>;
  deferImage: boolean;
}

function CardFace({ item, fit, kind, deferImage }: CardFaceProps) {
  const [failed, setFailed] = useState(false);
  // Once asked for, a picture stays: a later fast scroll does not take it away again.
  const [armed, setArmed] = useState(!deferImage);
  if (!deferImage && !armed) setArmed(true);
  const src = drawablePicture(item);
  const descriptor = MEDIA_KIND_DESCRIPTORS[kind];
  if (src !== "" && !failed && !armed) {
    const tint = item.dominant_hex ?? "";
    return (
      <div
        className="asset-card__placeholder"
        data-deferred="true"
        style={HEX_COLOUR.test(tint) ? { backgroundColor: `${tint}55` } : undefined}
      />
    );
  }
  if (src !== "" && !failed) {
    return (
      <img
        className="asset-card__img"
        src={src}
        alt=""
        loading="lazy"
        decoding="async"
        draggable={false}
        style={{ objectFit: fit }}
        onError={() => setFailed(true)}
      />
    );
  }
  return (
    <div className="asset-card__textface" style={{ background: descriptor.tintBg }}>
      <span className="asset-card__kind" style={{ color: descriptor.color }}>
        {descriptor.label}
      </span>
      <span className="asset-card__excerpt">{item.text_excerpt || assetTitle(item)}</span>
    </div>
  );
}

/** One asset in the gallery: a tile in the picture layouts, a row in the list layout. */
export const AssetCard = memo(function AssetCard({
  item,
  variant,
  width,
  mediaHeight,
  fit,
  showTitle,
  showMeta,
  selected,
  ticked,
  deferImage = false,
  actions,
}: AssetCardProps) {
  const t = useLocalise();
  const id = item.id;
  const kind = assetMediaKind(item.media_type, item.mime_type, item.file_name ?? "");
  const descriptor = MEDIA_KIND_DESCRIPTORS[kind];
  const title = assetTitle(item);
  const versions = typeof item.version_count === "number" ? item.version_count : 1;
  const batch = typeof item.batch_size === "number" ? item.batch_size : 0;
  const narrow = width < 160;
  const statusWords = STATUS_LABELS[item.workflow_status ?? ""];
  const status = statusWords && t(...statusWords);
  const favorite = item.is_favorite === true;
  // The hover actions are made when the pointer first comes over the card (or it is ticked),
  // then kept: a screen of cards draws without them, about half of each card's elements.
  const [actionsMade, setActionsMade] = useState(false);

  const onDragStart = (event: DragEvent) => {
    event.dataTransfer.setData(ASSET_DRAG_TYPE, JSON.stringify(actions.dragIds(id)));
    event.dataTransfer.effectAllowed = "copyMove";
  };
  const stop = (event: MouseEvent, run: () => void) => {
    event.stopPropagation();
    run();
  };
  const meta = `${formatByteSize(item.file_size)} · ${item.provider || "manual"}`;

  if (variant === "row") {
    return (
      <div
        className="asset-row"
        data-asset-id={id}
        data-selected={selected}
        data-ticked={ticked}
        draggable
        onDragStart={onDragStart}
        onClick={(event) => actions.onClick(id, event)}
        onDoubleClick={() => actions.onDoubleClick?.(id)}
        onContextMenu={actions.onContextMenu && ((event) => actions.onContextMenu?.(id, event))}
      >
        <button
          type="button"
          className="asset-row__tick"
          aria-label={ticked ? t("取消多选", "Untick") : t("加入多选", "Tick")}
          aria-pressed={ticked}
          onClick={(event) => stop(event, () => actions.onToggleTick(id))}
        >
          {ticked && <Check size={11} />}
        </button>
        <div className="asset-row__thumb">
          <CardFace item={item} fit="cover" kind={kind} deferImage={deferImage} />
        </div>
        <span className="asset-row__title">{title}</span>
        <span className="asset-row__kind" style={{ color: descriptor.color }}>
          {descriptor.shortLabel}
        </span>
        <span className="asset-row__cell">{fileBadge(item.file_name ?? "", item.mime_type, kind)}</span>
        <span className="asset-row__cell">{item.provider}</span>
        <span className="asset-row__cell tabular-nums">{formatByteSize(item.file_size)}</span>
        <span className="asset-row__cell tabular-nums">{formatDate(item.source_created_at)}</span>
        <span className="asset-row__cell asset-row__rating">{favorite ? "★" : ""}</span>
      </div>
    );
  }

  return (
    <div
      className="asset-card"
      data-asset-id={id}
      data-selected={selected}
      data-ticked={ticked}
      draggable
      onDragStart={onDragStart}
      onMouseEnter={actionsMade ? undefined : () => setActionsMade(true)}
      onClick={(event) => actions.onClick(id, event)}
      onDoubleClick={() => actions.onDoubleClick?.(id)}
      onContextMenu={actions.onContextMenu && ((event) => actions.onContextMenu?.(id, event))}
    >
      <div className="asset-card__media" style={{ height: mediaHeight }}>
        <CardFace item={item} fit={fit} kind={kind} deferImage={deferImage} />
        <div className="asset-card__badges">
          {item.is_cover === true && versions > 1 && <span className="asset-card__badge asset-card__badge--cover">{t("定稿", "Final")}</span>}
          {kind !== "image" && (
            <span className="asset-card__badge">
              <span className="asset-card__badge-dot" style={{ background: descriptor.color }} />
              {descriptor.badgeText}
            </span>
          )}
          {versions > 1 && (
            <span className="asset-card__badge" title={t(`${versions} 个版本`, `${versions} versions`)}>
              <Layers size={10} aria-hidden="true" />
              {versions}
            </span>
          )}
          {batch >= 2 && !(narrow && versions > 1) && <span className="asset-card__badge">{t("批", "Batch ")}×{batch}</span>}
          {status && width >= 205 && <span className="asset-card__badge asset-card__badge--status">{status}</span>}
        </div>
        {favorite && <Star className="asset-card__fav" size={13} aria-label={t("已星标", "Favourite")} />}
        {(actionsMade || ticked) && (
          <div className="asset-card__hover">
            <button
              type="button"
              className="asset-card__tick"
              aria-label={ticked ? t("取消多选", "Untick") : t("加入多选", "Tick")}
              aria-pressed={ticked}
              onClick={(event) => stop(event, () => actions.onToggleTick(id))}
            >
              <Check size={12} />
            </button>
            <span className="asset-card__spacer" />
            <button
              type="button"
              className="asset-card__action"
              title={favorite ? t("取消星标 (S)", "Remove Favourite (S)") : t("一键标星 (S)", "Favourite (S)")}
              onClick={(event) => stop(event, () => actions.onToggleFavorite(item))}
            >
              <Star size={12} fill={favorite ? "currentColor" : "none"} />
            </button>
            {item.is_archived !== true && (
              <button
                type="button"
                className="asset-card__action asset-card__action--danger"
                title={t("淘汰移入回收站 (Ctrl+Z 可撤回)", "Discard to Trash (Ctrl+Z to undo)")}
                onClick={(event) => stop(event, () => actions.onDiscard(item))}
              >
                <Trash2 size={12} />
              </button>
            )}
          </div>
        )}
      </div>
      {showTitle && <div className="asset-card__title">{title}</div>}
      {showMeta && <div className="asset-card__meta">{meta}</div>}
    </div>
  );
});
