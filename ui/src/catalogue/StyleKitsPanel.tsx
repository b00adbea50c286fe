import { Pencil, Trash2 } from "lucide-react";
import { useState } from "react";
import type {
  AssetListItem,
  PromptTemplateRecord,
  StudioBrandingConfig,
  StyleKitRecord,
  StyleKitRecordInput,
} from "../bridge/records.ts";
import { kindOf } from "./AssetPreview.tsx";
import { parsePalette } from "./templates.ts";
import { tr, useLocalise } from "../i18n/language.ts";

const lines = (text: string) =>
  text
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
export const MAX_ANCHORS = 6;
const ANCHOR_PICKS = 24;
const NEW_KIT = {
  name: "",
  tagline: "",
  palette: "#132B43, #B79A5C, #468D89, #E9E2D3, #842D38",
  directives: "保持克制留白与高级材质细节\n突出主色系与柔和自然光影",
  guardrails: "卡通低幼风\n廉价塑料反光\n多余杂乱文字水印",
  anchors: [] as string[],
  linked: false,
};

export const DEFAULT_ACCENT = "#2ea3a8";

/**
 * The studio branding after a kit is synced to it: switched on, the kit's name, its tagline (else the
 * current one) and its first colour (else the current accent, else the default); the rest as it is.
 */
export function brandingFromKit(
  kit: Pick<StyleKitRecordInput, "name" | "tagline" | "palette_hexes">,
  current: StudioBrandingConfig,
): StudioBrandingConfig {
  const text = (value: string | null | undefined) => (value && value.trim() !== "" ? value : null);
  return {
    enabled: true,
    brand_name: kit.name,
    brand_tagline: text(kit.tagline) ?? text(current.brand_tagline),
    accent_hex: text(kit.palette_hexes?.[0]) ?? text(current.accent_hex) ?? DEFAULT_ACCENT,
    contact_info: text(current.contact_info),
    show_vex_badge: current.show_vex_badge,
    logo_data_url: text(current.logo_data_url),
  };
}

/** The record a style-kit save sends. */
export function styleKitRecord(base: StyleKitRecord | null, form: typeof NEW_KIT, now: number): StyleKitRecordInput {
  return {
    id: base?.id ?? "",
    name: form.name.trim(),
    tagline: form.tagline.trim() || null,
    palette_hexes: parsePalette(form.palette),
    positive_directives: lines(form.directives),
    negative_guardrails: lines(form.guardrails),
    anchor_asset_ids: form.anchors.slice(0, MAX_ANCHORS),
    linked_studio_branding: form.linked,
    // The core keeps the creation time it is sent; an edit must not make the kit new.
    created_at: base?.created_at ?? now,
    updated_at: now,
  };
}

function KitEditor({
  base,
  images,
  onSave,
  onCancel,
}: {
  base: StyleKitRecord | null;
  images: readonly AssetListItem[];
  onSave(record: StyleKitRecordInput): void;
  onCancel(): void;
}) {
  const t = useLocalise();
  const [form, setForm] = useState(() =>
    base
      ? {
          name: base.name,
          tagline: base.tagline ?? "",
          palette: base.palette_hexes.join(", "),
          directives: base.positive_directives.join("\n"),
          guardrails: base.negative_guardrails.join("\n"),
          anchors: [...base.anchor_asset_ids],
          linked: base.linked_studio_branding,
        }
      : NEW_KIT,
  );
  const set = (patch: Partial<typeof form>) => setForm((f) => ({ ...f, ...patch }));
  return (
    <form
      className="tpl-editor"
      onSubmit={(event) => {
        event.preventDefault();
        if (form.name.trim() !== "") onSave(styleKitRecord(base, form, Date.now()));
      }}
    >
      <h3>{base ? t("编辑风格锚点包", "Edit Style Kit") : t("新建风格锚点包", "New Style Kit")}</h3>
      <label>
        {t("风格名称 *", "Style name *")}
        <input value={form.name} onChange={(event) => set({ name: event.target.value })} />
      </label>
      <label>
        {t("视觉调性简述", "Visual tone in brief")}
        <input value={form.tagline} onChange={(event) => set({ tagline: event.target.value })} />
      </label>
      <label>
        {t("标准品牌色板（逗号分隔 HEX，最多 6 色）", "Brand palette (comma-separated HEX, up to 6)")}
        <input value={form.palette} onChange={(event) => set({ palette: event.target.value })} />
      </label>
      <label>
        {t("正向美学指令（每行一条）", "Style directions (one a line)")}
        <textarea rows={3} value={form.directives} onChange={(event) => set({ directives: event.target.value })} />
      </label>
      <label>
        {t("反向红线禁词（每行一条）", "Words to avoid (one a line)")}
        <textarea rows={3} value={form.guardrails} onChange={(event) => set({ guardrails: event.target.value })} />
      </label>
      <span>
        {t("基准风格参考锚点图", "Style reference pictures")} ({form.anchors.length}/{MAX_ANCHORS})
      </span>
      <div className="tpl-refs">
        {images.slice(0, ANCHOR_PICKS).map((asset) => {
          const id = asset.id;
          const picked = form.anchors.includes(id);
          return (
            <button
              key={id}
              type="button"
              className="tpl-ref"
              data-picked={picked}
              disabled={!picked && form.anchors.length >= MAX_ANCHORS}
              onClick={() => set({ anchors: picked ? form.anchors.filter((a) => a !== id) : [...form.anchors, id] })}
            >
              <img src={asset.thumb_url} alt={asset.title ?? ""} />
            </button>
          );
        })}
      </div>
      <label className="tpl-check">
        <input type="checkbox" checked={form.linked} onChange={(event) => set({ linked: event.target.checked })} />
        {t("保存时同步品牌名称与强调色至 Studio 离线客户提案画廊", "On saving, copy the brand name and accent colour to the offline client pitch gallery")}
      </label>
      <div className="cat-toolbar">
        <span className="cat-spacer" />
        <button type="button" className="cat-button" onClick={onCancel}>
          {t("取消", "Cancel")}
        </button>
        <button type="submit" className="cat-button cat-button--primary" disabled={form.name.trim() === ""}>
          {t("保存风格锚点包", "Save Style Kit")}
        </button>
      </div>
    </form>
  );
}

export function StyleKitsPanel({
  kits,
  templates,
  galleryAssets,
  onSave,
  onDelete,
  onSyncToBranding,
  onApplyToRemixTray,
  onStatus,
}: {
  kits: readonly StyleKitRecord[];
  templates: readonly PromptTemplateRecord[];
  galleryAssets: readonly AssetListItem[];
  onSave(record: StyleKitRecordInput): Promise<boolean>;
  onDelete(id: string): void;
  /** Carries a saved kit's name, tagline and first colour over to the studio branding. */
  onSyncToBranding(kit: Pick<StyleKitRecordInput, "name" | "tagline" | "palette_hexes">): Promise<void>;
  onApplyToRemixTray?(prompt: string, assetIds: string[], styleKitId: string | null): void;
  onStatus(message: string): void;
}) {
  const t = useLocalise();
  const [editing, setEditing] = useState<StyleKitRecord | "new" | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const images = galleryAssets.filter((a) => !a.is_archived && kindOf(a) === "image");
  const thumbOf = (id: string) => galleryAssets.find((a) => a.id === id)?.thumb_url ?? "";

  if (editing) {
    return (
      <KitEditor
        base={editing === "new" ? null : editing}
        images={images}
        onCancel={() => setEditing(null)}
        onSave={(record) =>
          void onSave(record).then(async (saved) => {
            if (!saved) return;
            setEditing(null);
            onStatus(t(`风格锚点包「${record.name}」已写入本地 <Vault>/styles/`, `Style kit “${record.name}” written to <Vault>/styles/`));
            if (record.linked_studio_branding) await onSyncToBranding(record);
          })
        }
      />
    );
  }
  return (
    <section className="kits">
      <div className="cat-toolbar">
        <h3>{t("风格锚点包 (Style Kits)", "Style Kits")}</h3>
        <span className="cat-spacer" />
        <button type="button" className="cat-button cat-button--primary" onClick={() => setEditing("new")}>
          {t("新建风格包", "New Style Kit")}
        </button>
      </div>
      {kits.length === 0 && (
        <div className="cat-empty">
          <h3>{t("还没有创建风格锚点包", "No style kits yet")}</h3>
          <button type="button" className="cat-button" onClick={() => setEditing("new")}>
            {t("创建第一个风格包", "Create the First Style Kit")}
          </button>
        </div>
      )}
      <div className="tpl-grid">
        {kits.map((kit) => {
          const id = kit.id;
          const anchors = kit.anchor_asset_ids;
          const directives = kit.positive_directives;
          const guardrails = kit.negative_guardrails;
          const cover = anchors[0] ? thumbOf(anchors[0]) : "";
          return (
            <article key={id} className="tpl-card" data-kit-id={id}>
              {cover && <img className="tpl-card__cover" src={cover} alt="" />}
              <header className="cat-toolbar">
                <h4>{kit.name}</h4>
                <span className="cat-note">{tr(`关联 ${templates.filter((x) => x.style_kit_id === id).length} 条提示词`, `${templates.filter((x) => x.style_kit_id === id).length} prompts use it`)}</span>
                <span className="cat-spacer" />
                <button type="button" className="cat-icon-button" title={t("编辑风格包", "Edit style kit")} aria-label={t("编辑风格包", "Edit style kit")} onClick={() => setEditing(kit)}>
                  <Pencil size={13} />
                </button>
                <button type="button" className="cat-icon-button" title={t("删除风格包", "Delete style kit")} aria-label={t("删除风格包", "Delete style kit")} onClick={() => onDelete(id)}>
                  <Trash2 size={13} />
                </button>
              </header>
              {kit.tagline && <p className="cat-note">{kit.tagline}</p>}
              <div className="cat-toolbar">
                {kit.palette_hexes.map((hex) => (
                  <button
                    key={hex}
                    type="button"
                    className="kit-swatch"
                    style={{ background: hex }}
                    title={hex}
                    onClick={() => {
                      void navigator.clipboard?.writeText(hex).catch(() => {});
                      setCopied(hex);
                      setTimeout(() => setCopied((c) => (c === hex ? null : c)), 1200);
                    }}
                  >
                    {copied === hex ? t("已复制", "Copied") : ""}
                  </button>
                ))}
              </div>
              <div className="kit-rules">
                <div>
                  <h5>{t("正向美学规范", "Style directions")}</h5>
                  {directives.length === 0 ? <p className="cat-note">{t("未设置", "Not set")}</p> : directives.slice(0, 4).map((d) => <p key={d}>✓ {d}</p>)}
                </div>
                <div>
                  <h5>{t("反向禁词红线", "Words to avoid")}</h5>
                  {guardrails.length === 0 ? <p className="cat-note">{t("未设置", "Not set")}</p> : guardrails.slice(0, 4).map((d) => <p key={d}>✕ {d}</p>)}
                </div>
              </div>
              <div className="tpl-thumbs">
                {anchors.length === 0 ? (
                  <span className="cat-note">{t("暂未绑定风格参考图", "No reference pictures yet")}</span>
                ) : (
                  anchors.slice(0, 4).map((a) => <img key={a} src={thumbOf(a)} alt="" />)
                )}
              </div>
              {onApplyToRemixTray && (
                <button type="button" className="cat-button" onClick={() => onApplyToRemixTray(directives.join("，"), anchors, id)}>
                  {t("挂载风格进续创篮", "Add the Style to the Remix Basket")}
                </button>
              )}
            </article>
          );
        })}
      </div>
    </section>
  );
}
