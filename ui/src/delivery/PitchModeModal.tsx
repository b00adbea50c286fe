import { ChevronLeft, ChevronRight, LayoutGrid, PackageCheck, Presentation, X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { AssetListItem } from "../bridge/records.ts";
import { assetDisplayTitle, displayAddress } from "../media/assetDisplay.ts";
import { assetMediaKind, MEDIA_KIND_DESCRIPTORS } from "../media/mediaKinds.ts";
import { MediaStage, normaliseAsset } from "../viewer/index.ts";
import type { StudioBranding } from "./deliveryPlan.ts";
import { pitchKeyStep, pitchNeedsFullText, pitchPalette, pitchStart, two } from "./pitchLogic.ts";
import "./pitch.css";

export interface PitchModeModalProps {
  title: string;
  subtitle?: string | null;
  items: readonly AssetListItem[];
  initialAssetId?: string | null;
  branding: StudioBranding;
  onClose(): void;
  /** Closes pitch mode and opens the delivery dialog; the button shows only when given. */
  onOpenDelivery?(): void;
}

const kindOf = (item: AssetListItem) => assetMediaKind(item.media_type, item.mime_type, item.file_name ?? null);
const pictureOf = (item: AssetListItem) =>
  displayAddress(item.original_url || null, item.thumb_url || null, item.file_name ?? null, item.mime_type ?? null) ?? item.thumb_url;

function typingIn(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el) return false;
  return el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName);
}

/** A full-window presentation of a set of assets: a moodboard, then one by one. */
export default function PitchModeModal(props: PitchModeModalProps) {
  const { items, onClose, branding } = props;
  const start = pitchStart(items, props.initialAssetId);
  const [view, setView] = useState<"moodboard" | "cinema">(start.view);
  const [index, setIndex] = useState(start.index);
  const [copied, setCopied] = useState<string | null>(null);
  const [text, setText] = useState<{ id: string; value: string | null; loading: boolean }>({ id: "", value: null, loading: false });
  const palette = useMemo(() => pitchPalette(items), [items]);
  const current = items[Math.min(index, Math.max(0, items.length - 1))] ?? null;
  const currentKind = current ? kindOf(current) : "image";
  const accent = branding.enabled && branding.accent_hex ? branding.accent_hex : null;

  useEffect(() => {
    if (view !== "cinema" || !current) return;
    const fallback = current.text_excerpt ?? null;
    if (!pitchNeedsFullText(currentKind, current.file_name ?? "", current.mime_type ?? "")) {
      setText({ id: current.id, value: fallback, loading: false });
      return;
    }
    let live = true;
    setText({ id: current.id, value: null, loading: true });
    bridgeApi
      .getAssetTextContent(current.id)
      .then((full) => live && setText({ id: current.id, value: typeof full === "string" ? full : fallback, loading: false }))
      .catch(() => live && setText({ id: current.id, value: fallback, loading: false }));
    return () => {
      live = false;
    };
  }, [view, current, currentKind]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing || typingIn(event.target)) return;
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
        return;
      }
      if (view !== "cinema") return;
      const next = pitchKeyStep(event.key, currentKind, index, items.length);
      if (next === null) return;
      event.preventDefault();
      setIndex(next);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [view, currentKind, index, items.length, onClose]);

  const copyColour = (hex: string) => {
    void navigator.clipboard?.writeText?.(hex).catch(() => {});
    setCopied(hex);
    setTimeout(() => setCopied((c) => (c === hex ? null : c)), 1500);
  };
  const openCinema = (at: number) => {
    setIndex(at);
    setView("cinema");
  };
  const move = (step: number) => setIndex((i) => (i + step + items.length) % items.length);

  return (
    <div className="pitch" role="dialog" aria-modal="true" aria-label="情绪板与现场提案">
      <header className="pitch-head">
        {branding.enabled && (
          <span className="pitch-brand">
            {branding.logo_data_url && <img src={branding.logo_data_url} alt="" />}
            {branding.studio_name}
          </span>
        )}
        <div className="pitch-titles">
          <h1>{props.title}</h1>
          <p>{props.subtitle || (branding.enabled ? branding.tagline : "")}</p>
        </div>
        <span className="pitch-spacer" />
        <div className="pitch-views" role="group" aria-label="展示方式">
          <button type="button" aria-pressed={view === "moodboard"} onClick={() => setView("moodboard")}>
            <LayoutGrid size={14} /> 情绪板总览
          </button>
          <button type="button" aria-pressed={view === "cinema"} disabled={items.length === 0} onClick={() => openCinema(index)}>
            <Presentation size={14} /> 现场提案串讲
          </button>
        </div>
        {props.onOpenDelivery && (
          <button
            type="button"
            className="pitch-deliver"
            style={accent ? { background: accent, borderColor: accent, color: "#fff" } : undefined}
            onClick={() => {
              onClose();
              props.onOpenDelivery?.();
            }}
          >
            <PackageCheck size={14} /> 打包交付
          </button>
        )}
        <button type="button" className="pitch-close" title="退出提案模式 (Esc)" aria-label="退出提案模式 (Esc)" onClick={onClose}>
          <X size={16} />
        </button>
      </header>

      {items.length === 0 ? (
        <p className="pitch-empty">当前项目暂无可展示的作品</p>
      ) : view === "moodboard" ? (
        <section className="pitch-board" aria-label="情绪板">
          <p className="pitch-caption">{`CURATED MOODBOARD · ${two(items.length)} WORKS`}</p>
          <h2>{props.title}</h2>
          {props.subtitle && <p className="pitch-sub">{props.subtitle}</p>}
          <div className="pitch-palette" aria-label="项目核心色谱（点击复制色值）">
            <span>项目核心色谱（点击复制色值）</span>
            {palette.map((hex) => (
              <button
                key={hex}
                type="button"
                className="pitch-swatch"
                data-copied={copied === hex || undefined}
                style={{ background: hex }}
                title={`复制色值 ${hex.toUpperCase()}`}
                aria-label={`复制色值 ${hex.toUpperCase()}`}
                onClick={() => copyColour(hex)}
              />
            ))}
          </div>
          <div className="pitch-grid">
            {items.map((item, i) => {
              const kind = kindOf(item);
              return (
                <button key={item.id} type="button" className="pitch-tile" data-asset-id={item.id} onClick={() => openCinema(i)}>
                  <span className="pitch-tile__face">
                    {item.thumb_url ? <img src={item.thumb_url} alt="" loading="lazy" /> : <span className="pitch-tile__kind">{MEDIA_KIND_DESCRIPTORS[kind].badgeText}</span>}
                    <span className="pitch-tile__hover">进入串讲</span>
                  </span>
                  <span className="pitch-tile__title">{assetDisplayTitle(item)}</span>
                  <span className="pitch-tile__meta">{`${two(i + 1)} · ${MEDIA_KIND_DESCRIPTORS[kind].shortLabel}`}</span>
                </button>
              );
            })}
          </div>
        </section>
      ) : (
        current && (
          <section className="pitch-cinema" aria-label="现场提案串讲" data-kind={currentKind}>
            {items.length > 1 && (
              <button type="button" className="pitch-nav pitch-nav--prev" title="上一章节 (←)" aria-label="上一章节 (←)" onClick={() => move(-1)}>
                <ChevronLeft size={22} />
              </button>
            )}
            <div className="pitch-stage">
              {currentKind === "image" ? (
                <figure className="pitch-picture">
                  <img src={pictureOf(current)} alt={assetDisplayTitle(current)} />
                  <figcaption>{assetDisplayTitle(current)}</figcaption>
                </figure>
              ) : (
                <MediaStage
                  asset={normaliseAsset(current, text.id === current.id ? text.value : null)}
                  text={text.id === current.id && !text.loading ? text.value : null}
                  handlers={{}}
                  branding={branding.enabled ? { enabled: true, name: branding.studio_name, tagline: branding.tagline, accent: branding.accent_hex } : null}
                />
              )}
            </div>
            {items.length > 1 && (
              <button type="button" className="pitch-nav pitch-nav--next" title="下一章节 (→ / Space)" aria-label="下一章节 (→ / Space)" onClick={() => move(1)}>
                <ChevronRight size={22} />
              </button>
            )}
            <footer className="pitch-strip">
              <div className="pitch-strip__items">
                {items.map((item, i) => (
                  <button key={item.id} type="button" aria-current={i === index || undefined} onClick={() => setIndex(i)}>
                    {`${two(i + 1)} ${assetDisplayTitle(item)}`}
                  </button>
                ))}
              </div>
              <p className="pitch-hint">{`${two(index + 1)} / ${two(items.length)} · ← / → / Space 切换 · Esc 退出`}</p>
            </footer>
          </section>
        )
      )}
    </div>
  );
}
