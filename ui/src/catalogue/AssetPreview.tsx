import { useState, type ReactNode } from "react";
import type { AssetListItem, LineageNodeItem } from "../bridge/records.ts";
import { displayAddress, drawablePicture } from "../media/assetDisplay.ts";
import { assetMediaKind, MEDIA_KIND_DESCRIPTORS, type MediaKind } from "../media/mediaKinds.ts";

/**
 * What these previews draw from: a listed asset or a lineage node. A node carries neither a
 * MIME type nor an excerpt.
 */
export type PreviewAsset = Pick<LineageNodeItem, "media_type" | "file_name" | "title" | "original_url" | "thumb_url"> &
  Partial<Pick<AssetListItem, "mime_type" | "text_excerpt">>;

export function kindOf(asset: Pick<PreviewAsset, "media_type" | "file_name" | "mime_type">): MediaKind {
  return assetMediaKind(asset.media_type, asset.mime_type ?? "", asset.file_name ?? "");
}

export function kindShortLabel(asset: Pick<PreviewAsset, "media_type" | "file_name" | "mime_type">): string {
  return MEDIA_KIND_DESCRIPTORS[kindOf(asset)].shortLabel;
}

/**
 * An asset drawn for viewing: pictures (SVG included) only ever through an image element, videos
 * with their controls, anything else as its thumbnail or its kind and excerpt.
 */
export function AssetPreview({ asset, controls = true }: { asset: PreviewAsset; controls?: boolean }) {
  const kind = kindOf(asset);
  const original = asset.original_url;
  const thumb = asset.thumb_url;
  if (kind === "image" || kind === "svg") {
    const src = displayAddress(original, thumb, asset.file_name, asset.mime_type);
    if (src) return <img className="cat-preview" src={src} alt={asset.title ?? ""} draggable={false} />;
  }
  if (kind === "video" && original) {
    return <video className="cat-preview" src={original} poster={thumb || undefined} controls={controls} preload="metadata" />;
  }
  const picture = drawablePicture(asset);
  if (picture) return <img className="cat-preview" src={picture} alt={asset.title ?? ""} draggable={false} />;
  const descriptor = MEDIA_KIND_DESCRIPTORS[kind];
  return (
    <div className="cat-preview cat-preview--text" style={{ borderColor: descriptor.color }}>
      <span className="cat-badge" style={{ color: descriptor.color }}>
        {descriptor.badgeText}
      </span>
      <p>{asset.text_excerpt || asset.file_name}</p>
    </div>
  );
}

/**
 * A small card's picture as the gallery draws it: the thumbnail where the kind has one that
 * decodes, else the kind's name and a text excerpt (documents, code and the like never reach an
 * image element through their original file).
 */
export function CardThumb({ asset }: { asset: PreviewAsset }) {
  const [failed, setFailed] = useState(false);
  const picture = drawablePicture(asset);
  if (picture && !failed) return <img src={picture} alt="" draggable={false} onError={() => setFailed(true)} />;
  const descriptor = MEDIA_KIND_DESCRIPTORS[kindOf(asset)];
  return (
    <span className="cat-textface" style={{ background: descriptor.tintBg }}>
      <span className="cat-badge" style={{ color: descriptor.color }}>
        {descriptor.label}
      </span>
      <span className="cat-textface__excerpt">{asset.text_excerpt || asset.title || asset.file_name}</span>
    </span>
  );
}

/** A list thumbnail that gives way to its placeholder when the address is no picture (a document's file). */
export function ListThumb({ src, placeholderClass }: { src: string; placeholderClass: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (src === "" || failed === src) return <span className={placeholderClass} />;
  return <img src={src} alt="" onError={() => setFailed(src)} />;
}

/** Sample pictures of a group (a conversation); one that does not decode as a picture is left out. */
export function SampleThumbs({ urls, empty }: { urls: readonly string[]; empty: ReactNode }) {
  const [broken, setBroken] = useState<ReadonlySet<string>>(new Set());
  const shown = urls.filter((url) => !broken.has(url));
  if (shown.length === 0) return <>{empty}</>;
  return (
    <div className="conv-card__thumbs">
      {shown.map((url) => (
        <img key={url} src={url} alt="" loading="lazy" onError={() => setBroken((held) => new Set(held).add(url))} />
      ))}
    </div>
  );
}
