import { useRef, useState } from "react";
import type { AssetListItem, PromptTemplateRecord, PromptTemplateRecordInput, StyleKitRecord } from "../bridge/records.ts";
import { MEDIA_KIND_DESCRIPTORS, MEDIA_KINDS } from "../media/mediaKinds.ts";
import { POST_STEP_KINDS, postSteps, PUBLISH_TARGETS, splitTags, toggleReference } from "./templates.ts";
import { useLocalise } from "../i18n/language.ts";

const CHANNELS = [
  ["xhs", "小红书", "Rednote"],
  ["douyin", "抖音", "Douyin"],
  ["wechat", "公众号", "WeChat"],
  ["weibo", "微博", "Weibo"],
  ["bilibili", "B 站", "Bilibili"],
  ["ecommerce", "电商", "E-commerce"],
] as const;
export const REFERENCE_PICKS = 40;

/** What the editor's form holds. */
export interface TemplateForm {
  title: string;
  content: string;
  modality: string;
  target_provider: string;
  channels: string[];
  style_kit_id: string;
  negative_prompt: string;
  tags: string;
  performance_note: string;
  postSteps: string[];
  refs: string[];
  cover: string | null;
}

/** Builds the record a save sends from the edited template (or a new one) and the form. */
export function templateRecord(
  base: PromptTemplateRecord | null,
  form: Pick<TemplateForm, "title" | "content" | "tags" | "refs" | "cover" | "postSteps"> & Partial<TemplateForm>,
  now: number,
): PromptTemplateRecordInput {
  return {
    ...(base ?? {}),
    id: base?.id ?? "",
    title: form.title.trim(),
    content: form.content.trim(),
    modality: form.modality || null,
    target_provider: form.target_provider || null,
    channels: form.channels ?? [],
    style_kit_id: form.style_kit_id || null,
    negative_prompt: (form.negative_prompt ?? "").trim() || null,
    tags: splitTags(form.tags),
    performance_note: (form.performance_note ?? "").trim() || null,
    post_steps: postSteps(form.postSteps),
    source_asset_id: form.cover,
    reference_asset_id: form.cover,
    cover_asset_id: form.cover,
    ref_asset_ids: form.refs,
    usage_count: base?.usage_count ?? 0,
    approved_output_count: base?.approved_output_count ?? 0,
    created_at: base?.created_at ?? now,
    updated_at: now,
  };
}

export function TemplateEditor({
  base,
  styleKits,
  galleryAssets,
  onSave,
  onCancel,
}: {
  base: PromptTemplateRecord | null;
  styleKits: readonly StyleKitRecord[];
  galleryAssets: readonly AssetListItem[];
  onSave(record: PromptTemplateRecordInput): void;
  onCancel(): void;
}) {
  const t = useLocalise();
  const [form, setForm] = useState<TemplateForm>(() => ({
    title: base?.title ?? "",
    content: base?.content ?? "",
    modality: base?.modality || "image",
    target_provider: base?.target_provider ?? "",
    channels: base?.channels ?? [],
    style_kit_id: base?.style_kit_id ?? "",
    negative_prompt: base?.negative_prompt ?? "",
    tags: (base?.tags ?? []).join(", "),
    performance_note: base?.performance_note ?? "",
    postSteps: (base?.post_steps ?? []).map((s) => s.kind),
    refs: (base?.ref_asset_ids ?? []).slice(-3),
    cover: base?.cover_asset_id || null,
  }));
  const [picker, setPicker] = useState(false);
  const content = useRef<HTMLTextAreaElement>(null);
  const set = (patch: Partial<typeof form>) => setForm((f) => ({ ...f, ...patch }));
  const toggleIn = (list: string[], value: string) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

  const insertSlot = (withOptions: boolean) => {
    const area = content.current;
    const start = area?.selectionStart ?? form.content.length;
    const end = area?.selectionEnd ?? form.content.length;
    const chosen = form.content.slice(start, end);
    const slot = chosen
      ? withOptions
        ? `{{变量名:${chosen}|备选A|备选B}}`
        : `{{${chosen}}}`
      : withOptions
        ? "{{风格:胶片|水彩|极简}}"
        : "{{主体}}";
    set({ content: form.content.slice(0, start) + slot + form.content.slice(end) });
    requestAnimationFrame(() => {
      area?.focus();
      area?.setSelectionRange(start, start + slot.length);
    });
  };
  const pickRef = (id: string) => {
    const refs = toggleReference(form.refs, id);
    set({ refs, cover: form.cover ?? (refs.includes(id) ? id : null) });
  };
  const valid = form.title.trim() !== "" && form.content.trim() !== "";

  return (
    <form
      className="tpl-editor"
      onSubmit={(event) => {
        event.preventDefault();
        if (valid) onSave(templateRecord(base, form, Date.now()));
      }}
    >
      <h3>{base ? t("编辑提示词模板", "Edit Prompt Template") : t("新建提示词模板", "New Prompt Template")}</h3>
      <input
        value={form.title}
        placeholder={t("提示词名称（如：青瓷东方美学电商主图 / 爆款小红书结构大纲）", "Prompt name (e.g. celadon e-commerce hero / viral Rednote outline)")}
        onChange={(event) => set({ title: event.target.value })}
      />
      <div className="cat-toolbar">
        <select aria-label={t("形态", "Kind")} value={form.modality} onChange={(event) => set({ modality: event.target.value })}>
          {MEDIA_KINDS.map((kind) => (
            <option key={kind} value={kind}>
              {t("形态：", "Kind: ")}{MEDIA_KIND_DESCRIPTORS[kind].label}
            </option>
          ))}
        </select>
        <select aria-label={t("推荐平台", "Suggested platform")} value={form.target_provider} onChange={(event) => set({ target_provider: event.target.value })}>
          {PUBLISH_TARGETS.map((target) => (
            <option key={target.id} value={target.id}>
              {t("推荐：", "Suggested: ")}{target.label}
            </option>
          ))}
        </select>
      </div>
      <textarea
        ref={content}
        rows={6}
        value={form.content}
        placeholder={t("粘贴你的高价值长提示词，选中可替换关键词点「划词转变量」…", "Paste your long prompt; select a word and click “Make Variable” to make it replaceable…")}
        onChange={(event) => set({ content: event.target.value })}
      />
      <div className="cat-toolbar">
        <button type="button" className="cat-button" onClick={() => insertSlot(false)}>
          {t("划词转 ", "Make ")}{"{{变量}}"}
        </button>
        <button type="button" className="cat-button" onClick={() => insertSlot(true)}>
          {t("划词转 ", "Make ")}{"{{变量:选项1|选项2}}"}
        </button>
      </div>
      <fieldset className="tpl-checks">
        <legend>{t("适用发布渠道（多选）：", "Channels (several):")}</legend>
        {CHANNELS.map(([id, label, english]) => (
          <label key={id}>
            <input type="checkbox" checked={form.channels.includes(id)} onChange={() => set({ channels: toggleIn(form.channels, id) })} />
            {t(label, english)}
          </label>
        ))}
      </fieldset>
      <select aria-label={t("关联风格锚点包", "Style kit")} value={form.style_kit_id} onChange={(event) => set({ style_kit_id: event.target.value })}>
        <option value="">{t("关联风格锚点包（可选）", "Style kit (optional)")}</option>
        {styleKits.map((kit) => (
          <option key={kit.id} value={kit.id}>
            {t("风格包：", "Style kit: ")}{kit.name}
          </option>
        ))}
      </select>
      <input
        value={form.negative_prompt}
        placeholder={t("反向禁用词（如：低质感、畸变、多余水印文字）", "Words to avoid (e.g. low quality, distortion, stray watermark text)")}
        onChange={(event) => set({ negative_prompt: event.target.value })}
      />
      <fieldset className="tpl-checks">
        <legend>{t("生成后自动本地后处理（0积分）：", "Local post-processing after generating (free):")}</legend>
        {POST_STEP_KINDS.map((step) => (
          <label key={step.kind}>
            <input
              type="checkbox"
              checked={form.postSteps.includes(step.kind)}
              onChange={() => set({ postSteps: toggleIn(form.postSteps, step.kind) })}
            />
            {step.option}
          </label>
        ))}
      </fieldset>
      <input value={form.tags} placeholder={t("标签（逗号分隔，如：海报, 电商, 国风）", "Tags (comma-separated, e.g. poster, e-commerce, guofeng)")} onChange={(event) => set({ tags: event.target.value })} />
      <input
        value={form.performance_note}
        placeholder={t("战绩复盘备注（如：小红书 3.2w 赞 · 点击率 14%）", "Results notes (e.g. 32k likes on Rednote · 14% click-through)")}
        onChange={(event) => set({ performance_note: event.target.value })}
      />
      <button type="button" className="cat-button" onClick={() => setPicker((open) => !open)}>
        {picker ? t("收起参考图", "Hide References") : t(`参考图 (${form.refs.length})`, `References (${form.refs.length})`)}
      </button>
      {picker && (
        <div className="tpl-refs">
          {galleryAssets.slice(0, REFERENCE_PICKS).map((asset) => {
            const id = asset.id;
            return (
              <button
                key={id}
                type="button"
                className="tpl-ref"
                data-ref-id={id}
                data-picked={form.refs.includes(id)}
                onClick={() => pickRef(id)}
                onDoubleClick={() => set({ cover: id })}
              >
                {asset.thumb_url ? <img src={asset.thumb_url} alt="" /> : <span>{asset.title}</span>}
                {form.cover === id && <span className="tpl-ref__mark">{t("封面", "Cover")}</span>}
                {form.cover !== id && form.refs.includes(id) && <span className="tpl-ref__mark">{t("参考", "Reference")}</span>}
              </button>
            );
          })}
        </div>
      )}
      <div className="cat-toolbar">
        <span className="cat-spacer" />
        <button type="button" className="cat-button" onClick={onCancel}>
          {t("取消", "Cancel")}
        </button>
        <button type="submit" className="cat-button cat-button--primary" disabled={!valid}>
          {t("保存到提示词库", "Save to the Prompt Library")}
        </button>
      </div>
    </form>
  );
}
