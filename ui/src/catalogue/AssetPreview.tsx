import type { JsonObject } from "../bridge/records.ts";
import { displayAddress } from "../media/assetDisplay.ts";
import { assetMediaKind, MEDIA_KIND_DESCRIPTORS, type MediaKind } from "../media/mediaKinds.ts";

const str = (value: unknown) => (typeof value === "string" ? value : "");

export function kindOf(asset: JsonObject): MediaKind {
  return assetMediaKind(str(asset.media_type), str(asset.mime_type), str(asset.file_name));
}

export function kindShortLabel(asset: JsonObject): string {
  return MEDIA_KIND_DESCRIPTORS[kindOf(asset)].shortLabel;
}

/**
 * An asset drawn for viewing: pictures (SVG included) only ever through an image element, videos
 * with their controls, anything else as its thumbnail or its kind and excerpt.
 */
export function AssetPreview({ asset, controls = true }: { asset: JsonObject; controls?: boolean }) {
  const kind = kindOf(asset);
  const original = str(asset.original_url);
  const thumb = str(asset.thumb_url);
  if (kind === "image" || kind === "svg") {
    const src = displayAddress(original, thumb, str(asset.file_name), str(asset.mime_type));
    if (src) return <img className="cat-preview" src={src} alt={str(asset.title)} draggable={false} />;
  }
  if (kind === "video" && original) {
    return <video className="cat-preview" src={original} poster={thumb || undefined} controls={controls} preload="metadata" />;
  }
  if (thumb) return <img className="cat-preview" src={thumb} alt={str(asset.title)} draggable={false} />;
  const descriptor = MEDIA_KIND_DESCRIPTORS[kind];
  return (
    <div className="cat-preview cat-preview--text" style={{ borderColor: descriptor.color }}>
      <span className="cat-badge" style={{ color: descriptor.color }}>
        {descriptor.badgeText}
      </span>
      <p>{str(asset.text_excerpt) || str(asset.extracted_text).slice(0, 400) || str(asset.file_name)}</p>
    </div>
  );
}
