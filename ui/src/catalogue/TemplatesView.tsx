import { Copy, Download, Pencil, Send, Trash2, Upload } from "lucide-react";
import { useEffect, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { openFileDialog, saveFileDialog } from "../bridge/dialogs.ts";
import type { PromptTemplateRecord, StyleKitRecordInput, VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { MEDIA_KIND_DESCRIPTORS, MEDIA_KINDS, isMediaKind } from "../media/mediaKinds.ts";
import { busyWhile } from "../notices/busyWork.ts";
import type { SpecialViewRoot } from "../shell/specialViewRoot.ts";
import { brandingFromKit, StyleKitsPanel } from "./StyleKitsPanel.tsx";
import { TemplateEditor } from "./TemplateEditor.tsx";
import {
  fillTemplate,
  filterTemplates,
  publishTarget,
  recipePackStem,
  templateKind,
  templateVariables,
  toggleOption,
} from "./templates.ts";
import "./catalogue.css";
import { useLocalise } from "../i18n/language.ts";

const str = (value: unknown) => (typeof value === "string" ? value : "");
const COPIED_MS = 1600;
const kindLabel = (kind: string) => (isMediaKind(kind) ? MEDIA_KIND_DESCRIPTORS[kind].label : kind);

/** Prompt templates with fill-in slots, style kits and recipe packs. */
export default function TemplatesView({ root }: { root: SpecialViewRoot }) {
  const t = useLocalise();
  const templates = root.overview.prompt_templates ?? [];
  const styleKits = root.overview.style_kits ?? [];
  const galleryAssets = root.galleryAssets ?? [];
  const { showStatus } = root;
  const [tab, setTab] = useState<"templates" | "kits">("templates");
  const [kind, setKind] = useState("all");
  const [values, setValues] = useState<Record<string, Record<string, string>>>({});
  const [editing, setEditing] = useState<PromptTemplateRecord | "new" | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  // A draft handed over from elsewhere (distilled from an asset or in the cockpit) opens in the editor.
  const { templateDraft, takeTemplateDraft } = root;
  useEffect(() => {
    if (!templateDraft) return;
    setTab("templates");
    setEditing(templateDraft);
    takeTemplateDraft?.();
  }, [templateDraft, takeTemplateDraft]);

  const shown = filterTemplates(templates, kind, root.search ?? "");
  const filtered = kind !== "all" || (root.search ?? "").trim() !== "";
  const thumbOf = (id: string) => galleryAssets.find((a) => a.id === id)?.thumb_url ?? "";

  const overviewCall = async (run: () => Promise<VaultOverviewState>, done: string) => {
    try {
      root.storeOverview(await run());
      showStatus(done);
      return true;
    } catch (failure) {
      showStatus(t(`操作失败：${describeError(failure)}`, `The action failed: ${describeError(failure)}`));
      return false;
    }
  };
  const setValue = (id: string, name: string, value: string) =>
    setValues((all) => ({ ...all, [id]: { ...all[id], [name]: value } }));
  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      // Clipboard refused (no focus, no permission): the status still names the prompt's target.
    }
  };

  const syncToBranding = async (kit: Pick<StyleKitRecordInput, "name" | "tagline" | "palette_hexes">) => {
    try {
      const current = await bridgeApi.getStudioBranding();
      await bridgeApi.updateStudioBranding(brandingFromKit(kit, current));
    } catch (failure) {
      showStatus(t(`同步品牌失败：${describeError(failure)}`, `Syncing the brand failed: ${describeError(failure)}`));
    }
  };
  // A dialog that cannot open fails the action in words, like the export or import itself.
  const exportPack = async (template: PromptTemplateRecord) => {
    const stem = recipePackStem(template.title);
    try {
      const path = await saveFileDialog({
        defaultPath: `${stem}.ftpack`,
        filters: [{ name: "Vex Creative Recipe Pack", extensions: ["ftpack"] }],
      });
      if (!path) return;
      const count = await busyWhile(`正在导出提示词包到 ${path}…`, bridgeApi.exportRecipePack(template.id, path));
      showStatus(t(`已导出提示词包 ${stem}.ftpack（含 ${count} 项样图/参考素材）`, `Exported the prompt pack ${stem}.ftpack (${count} samples / references)`));
    } catch (failure) {
      showStatus(t(`导出提示词包失败：${describeError(failure)}`, `Exporting the prompt pack failed: ${describeError(failure)}`));
    }
  };
  const importPack = async () => {
    try {
      const chosen = await openFileDialog({
        title: "导入翠隼提示词包 (.ftpack)",
        filters: [{ name: "翠隼提示词包", extensions: ["ftpack", "zip"] }],
      });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      const [report, next] = await busyWhile("正在导入提示词包与参考素材…", bridgeApi.importRecipePack(path));
      root.storeOverview(next);
      await root.refreshAssets().catch(() => {});
      showStatus(t(`已导入提示词模板「${str(report.template_title)}」并还原 ${Number(report.imported_media_count ?? 0)} 张随包样图`, `Imported the prompt template “${str(report.template_title)}” with ${Number(report.imported_media_count ?? 0)} sample images`));
    } catch (failure) {
      showStatus(t(`导入提示词包失败：${describeError(failure)}`, `Importing the prompt pack failed: ${describeError(failure)}`));
    }
  };

  const kindCounts = new Map<string, number>();
  for (const t of templates) kindCounts.set(templateKind(t), (kindCounts.get(templateKind(t)) ?? 0) + 1);

  return (
    <div className="cat-view" data-testid="templates-view">
      <div className="cat-segment" role="tablist">
        <button type="button" role="tab" aria-selected={tab === "templates"} onClick={() => setTab("templates")}>
          {t("提示词模板", "Prompt Templates")} ({templates.length})
        </button>
        <button type="button" role="tab" aria-selected={tab === "kits"} onClick={() => setTab("kits")}>
          {t("风格锚点包 Style Kits", "Style Kits")} ({styleKits.length})
        </button>
      </div>
      {tab === "kits" ? (
        <StyleKitsPanel
          kits={styleKits}
          templates={templates}
          galleryAssets={galleryAssets}
          onStatus={showStatus}
          onApplyToRemixTray={root.addToRemixTray}
          onSave={(kit) =>
            overviewCall(() => bridgeApi.upsertStyleKit(kit), t(`已保存风格套件：${kit.name}`, `Style kit saved: ${kit.name}`))
          }
          onDelete={(id) => void overviewCall(() => bridgeApi.deleteStyleKit(id), t("已删除风格套件", "Style kit deleted"))}
          onSyncToBranding={syncToBranding}
        />
      ) : editing ? (
        <TemplateEditor
          base={editing === "new" ? null : editing}
          styleKits={styleKits}
          galleryAssets={galleryAssets}
          onCancel={() => setEditing(null)}
          onSave={(record) =>
            void overviewCall(() => bridgeApi.upsertPromptTemplate(record), t(`已保存提示词模板：${record.title}`, `Prompt template saved: ${record.title}`)).then(
              (saved) => saved && setEditing(null),
            )
          }
        />
      ) : (
        <>
          <div className="cat-toolbar">
            <span className="cat-note">
              {t("用 ", "Mark what changes with ")}{t("{{主体}}", "{{subject}}")}{t(" 标记可替换内容，用 ", ", offer choices with ")}{t("{{风格:青瓷|黑金|胶片}}", "{{style:celadon|black-gold|film}}")}{t(" 提供备选项", "")}
            </span>
            <span className="cat-spacer" />
            <button type="button" className="cat-button" onClick={() => void (root.importRecipePack ?? importPack)()}>
              <Upload size={12} aria-hidden="true" /> {t("导入 .ftpack", "Import .ftpack")}
            </button>
            <button type="button" className="cat-button cat-button--primary" onClick={() => setEditing("new")}>
              {t("新建提示词", "New Prompt")}
            </button>
          </div>
          <div className="cat-toolbar">
            <button type="button" className="cat-chip cat-chip--button" data-chosen={kind === "all"} aria-pressed={kind === "all"} onClick={() => setKind("all")}>
              {t("全部形态", "All Kinds")} ({templates.length})
            </button>
            {MEDIA_KINDS.map((k) => (
              <button key={k} type="button" className="cat-chip cat-chip--button" data-chosen={kind === k} aria-pressed={kind === k} onClick={() => setKind(k)}>
                {MEDIA_KIND_DESCRIPTORS[k].label} ({kindCounts.get(k) ?? 0})
              </button>
            ))}
          </div>
          {shown.length === 0 && (
            <div className="cat-empty">
              <h3>{filtered ? t("当前筛选条件下没有匹配的提示词模板", "No prompt template matches these filters") : t("还没有沉淀的提示词模板", "No prompt templates yet")}</h3>
              <p>{t("选中任意满意的作品点「存提示词」，或点右上角「导入 .ftpack」直接复用他人分享的提示词包。", "Pick any work you like and click “Save Prompt”, or “Import .ftpack” at the top right to reuse a pack someone shared.")}</p>
            </div>
          )}
          <div className="tpl-grid">
            {shown.map((template) => {
              const id = template.id;
              const own = values[id] ?? {};
              const variables = templateVariables(template.content);
              const filled = fillTemplate(template.content, own);
              const tkind = templateKind(template);
              const target = publishTarget(template.target_provider);
              const cover = template.cover_asset_id || template.reference_asset_id || template.source_asset_id || "";
              const coverThumb = (cover && thumbOf(cover)) || template.reference_thumb_url;
              const refs = template.ref_asset_ids.filter(Boolean);
              const trayIds = [...new Set([cover, ...refs].filter(Boolean))];
              const kit = styleKits.find((k) => k.id === (template.style_kit_id ?? ""));
              const steps = template.post_steps;
              return (
                <article key={id} className="tpl-card" data-template-id={id}>
                  {coverThumb && <img className="tpl-card__cover" src={coverThumb} alt="" />}
                  <header className="cat-toolbar">
                    <h4>{template.title}</h4>
                    <span className="cat-badge">{kindLabel(tkind)}</span>
                    <span className="cat-chip">{target.label}</span>
                  </header>
                  {template.performance_note && <p className="cat-note">{template.performance_note}</p>}
                  <p className="cat-note">
                    {template.usage_count > 0 && t(`已复用 ${template.usage_count} 次 `, `Used ${template.usage_count} times `)}
                    {kit && `· ${kit.name} `}
                    {steps.length > 0 && t(`· 后处理 ${steps.length} 步 `, `· ${steps.length} post-processing steps `)}
                    {template.channels.filter(Boolean).join(" / ")}
                    {template.tags.filter(Boolean).map((t) => ` #${t}`)}
                    {refs.length > 0 && t(` · 已绑 ${refs.length} 项参考`, ` · ${refs.length} references`)}
                  </p>
                  {refs.length > 0 && (
                    <div className="tpl-thumbs">
                      {refs.map((r) => (thumbOf(r) ? <img key={r} src={thumbOf(r)} alt="" /> : null))}
                    </div>
                  )}
                  {variables.map((variable) => (
                    <div key={variable.name} className="tpl-var">
                      <span className="tpl-var__name">{`{{${variable.name}}}`}</span>
                      {variable.options.length > 0 ? (
                        variable.options.map((option) => (
                          <button
                            key={option}
                            type="button"
                            className="cat-chip cat-chip--button"
                            data-chosen={own[variable.name] === option}
                            onClick={() => setValue(id, variable.name, toggleOption(own[variable.name], option))}
                          >
                            {option}
                          </button>
                        ))
                      ) : (
                        <input
                          value={own[variable.name] ?? ""}
                          placeholder={t(`输入 ${variable.name}…`, `Enter ${variable.name}…`)}
                          onChange={(event) => setValue(id, variable.name, event.target.value)}
                        />
                      )}
                    </div>
                  ))}
                  <p className="tpl-filled" data-testid="filled-prompt">
                    {filled}
                  </p>
                  <div className="cat-toolbar">
                    {tkind !== "image" && tkind !== "svg" && (
                      <button
                        type="button"
                        className="cat-button cat-button--primary"
                        onClick={async () => {
                          await copy(filled);
                          try {
                            await bridgeApi.locateInConversation(target.url);
                            showStatus(t(`已复制完整提示词并打开 ${target.label}，直接 Ctrl+V 即可创作`, `Copied the prompt and opened ${target.label}: paste it with Ctrl+V`));
                          } catch (failure) {
                            showStatus(t(`打开 ${target.label} 失败：${describeError(failure)}`, `Opening ${target.label} failed: ${describeError(failure)}`));
                          }
                        }}
                      >
                        <Send size={12} aria-hidden="true" /> {t("复制提示词发往 AI", "Copy the Prompt to an AI")}
                      </button>
                    )}
                    {root.addToRemixTray && (
                      <button
                        type="button"
                        className="cat-button"
                        onClick={() => root.addToRemixTray?.(filled, trayIds, template.style_kit_id || null)}
                      >
                        {trayIds.length > 0 ? t(`带 ${trayIds.length} 图进续创篮`, `To the Remix Basket with ${trayIds.length} pictures`) : t("带提示词进续创篮", "To the Remix Basket with the Prompt")}
                      </button>
                    )}
                    <button
                      type="button"
                      className="cat-button"
                      onClick={() => {
                        void copy(filled);
                        setCopied(id);
                        setTimeout(() => setCopied((c) => (c === id ? null : c)), COPIED_MS);
                      }}
                    >
                      <Copy size={12} aria-hidden="true" /> {copied === id ? t("已复制", "Copied") : t("复制提示词", "Copy Prompt")}
                    </button>
                    <span className="cat-spacer" />
                    <button
                      type="button"
                      className="cat-icon-button"
                      title={t("导出为 .ftpack 提示词包（含绑定样图与参考图）", "Export as a .ftpack prompt pack (with its samples and references)")}
                      aria-label={t("导出为 .ftpack 提示词包（含绑定样图与参考图）", "Export as a .ftpack prompt pack (with its samples and references)")}
                      onClick={() => void exportPack(template)}
                    >
                      <Download size={13} />
                    </button>
                    <button type="button" className="cat-icon-button" title={t("编辑提示词与变量", "Edit the prompt and variables")} aria-label={t("编辑提示词与变量", "Edit the prompt and variables")} onClick={() => setEditing(template)}>
                      <Pencil size={13} />
                    </button>
                    <button
                      type="button"
                      className="cat-icon-button"
                      title={t("删除提示词模板", "Delete the prompt template")}
                      aria-label={t("删除提示词模板", "Delete the prompt template")}
                      onClick={() => void overviewCall(() => bridgeApi.deletePromptTemplate(id), t("已删除提示词模板", "Prompt template deleted"))}
                    >
                      <Trash2 size={13} />
                    </button>
                  </div>
                </article>
              );
            })}
          </div>
        </>
      )}
    </div>
  );
}
