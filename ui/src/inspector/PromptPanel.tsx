import { useState } from "react";
import type { AssetDetail, AssetListItem } from "../bridge/records.ts";
import { writeClipboardText } from "../actions/index.ts";
import { wordDiff } from "./wordDiff.ts";
import { tr, useLocalise } from "../i18n/language.ts";

export interface TemplateDraft {
  title: string;
  content: string;
}

/** The default name of a template made from a prompt section. */
export function templateTitleFor(item: AssetListItem, prompt: string): string {
  return (
    (item.title ?? "").trim() ||
    (item.conversation_title ?? "").trim() ||
    Array.from(prompt.replace(/\s+/g, " ").trim()).slice(0, 20).join("") ||
    tr("Prompt 模板", "Prompt Template")
  );
}

function DiffView({ from, to, caption, addedLabel, removedLabel }: { from: string; to: string; caption: string; addedLabel: string; removedLabel: string }) {
  const diff = wordDiff(from, to);
  return (
    <div className="inspector-diff" aria-label={caption}>
      <div className="inspector-row">
        <span className="inspector-label">{caption}</span>
        <span className="inspector-diff__added">
          +{diff.added} {addedLabel}
        </span>
        <span className="inspector-diff__removed">
          -{diff.removed} {removedLabel}
        </span>
      </div>
      <p className="inspector-prompt">
        {diff.pieces.map((piece, i) =>
          piece.kind === "add" ? (
            <ins key={i}>{piece.text}</ins>
          ) : piece.kind === "del" ? (
            <del key={i}>{piece.text}</del>
          ) : (
            <span key={i}>{piece.text}</span>
          ),
        )}
      </p>
    </div>
  );
}

/** The prompts of an asset: as typed, the first version's, the model's expansion, with their changes. */
export function PromptPanel({
  item,
  detail,
  onTemplate,
}: {
  item: AssetListItem;
  detail: AssetDetail;
  onTemplate(draft: TemplateDraft): void;
}) {
  const t = useLocalise();
  const [compare, setCompare] = useState<"none" | "root" | "revised">("none");
  const [expanded, setExpanded] = useState<{ title: string; body: string } | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const user = item.user_prompt ?? "";
  const root = detail.root_user_prompt ?? "";
  const revised = item.revised_prompt ?? "";
  const conversation = item.conversation_title || (detail.thread_context ?? "");
  const copy = async (key: string, value: string) => {
    if (await writeClipboardText(value)) {
      setCopied(key);
      setTimeout(() => setCopied((current) => (current === key ? null : current)), 1500);
    }
  };
  const length = (value: string) => Array.from(value).length;

  return (
    <section className="inspector-section" aria-label={t("提示词", "Prompts")}>
      <div className="inspector-row">
        <span className="inspector-label">{t("当轮输入提示词", "Prompt of This Round")}{length(user) > 80 ? t(` · ${length(user)} 字`, ` · ${length(user)} characters`) : ""}</span>
        {user && (
          <>
            <button type="button" className="link-button" onClick={() => onTemplate({ title: templateTitleFor(item, user), content: user })}>
              {t("存模板", "Save Template")}
            </button>
            {length(user) > 140 && (
              <button type="button" className="link-button" onClick={() => setExpanded({ title: t("当轮输入提示词 · 全文精读", "Prompt of This Round · Full Text"), body: user })}>
                {t("展开", "Expand")}
              </button>
            )}
            <button type="button" className="link-button" onClick={() => void copy("user", user)}>
              {copied === "user" ? t("已复制", "Copied") : t("复制", "Copy")}
            </button>
          </>
        )}
      </div>
      <p className="inspector-prompt">{user || <span className="inspector-muted">{t("未记录原始输入", "No original input recorded")}</span>}</p>

      {root && root !== user && (
        <>
          <div className="inspector-row">
            <span className="inspector-label">{t(`初版 V1 原始提示词 · ${length(root)} 字`, `First Version V1 Prompt · ${length(root)} characters`)}</span>
            {user && (
              <button type="button" className="link-button" onClick={() => setCompare(compare === "root" ? "none" : "root")}>
                {compare === "root" ? t("收起改动", "Hide Changes") : t("看改动", "Show Changes")}
              </button>
            )}
            <button type="button" className="link-button" onClick={() => onTemplate({ title: templateTitleFor(item, root), content: root })}>
              {t("存提示词", "Save Prompt")}
            </button>
            {length(root) > 140 && (
              <button type="button" className="link-button" onClick={() => setExpanded({ title: t("初版 V1 原始提示词 · 全文精读", "First Version V1 Prompt · Full Text"), body: root })}>
                {t("展开", "Expand")}
              </button>
            )}
            <button type="button" className="link-button" onClick={() => void copy("root", root)}>
              {copied === "root" ? t("已复制", "Copied") : t("复制", "Copy")}
            </button>
          </div>
          {compare === "root" ? (
            <DiffView from={root} to={user} caption={t("V1 → 当前改动", "V1 → Changes Now")} addedLabel={t("新增", "Added")} removedLabel={t("删改", "Removed")} />
          ) : (
            <p className="inspector-prompt inspector-muted">{root}</p>
          )}
        </>
      )}

      {revised && revised !== user && (
        <>
          <div className="inspector-row">
            <span className="inspector-label">{t("模型展开 Prompt", "Prompt as the Model Expanded It")}</span>
            {user && (
              <button type="button" className="link-button" onClick={() => setCompare(compare === "revised" ? "none" : "revised")}>
                {compare === "revised" ? t("收起改动", "Hide Changes") : t("看改动", "Show Changes")}
              </button>
            )}
            <button type="button" className="link-button" onClick={() => void copy("revised", revised)}>
              {copied === "revised" ? t("已复制", "Copied") : t("复制", "Copy")}
            </button>
          </div>
          {compare === "revised" ? (
            <DiffView from={user} to={revised} caption={t("输入 → 模型扩写", "Input → Model's Expansion")} addedLabel={t("扩写", "Expanded")} removedLabel={t("改写", "Rewritten")} />
          ) : (
            <p className="inspector-prompt inspector-muted">{revised}</p>
          )}
        </>
      )}

      {conversation && (
        <p className="inspector-muted">
          {t("所属会话：", "Conversation: ")}{conversation}
        </p>
      )}

      {expanded && (
        <div className="inspector-overlay" onMouseDown={(event) => event.target === event.currentTarget && setExpanded(null)}>
          <div className="inspector-dialog glass-popover" role="dialog" aria-label={expanded.title}>
            <h3>{expanded.title}</h3>
            <p className="inspector-prompt inspector-prompt--full">{expanded.body}</p>
            <div className="inspector-row">
              <button type="button" className="inspector-button" onClick={() => onTemplate({ title: templateTitleFor(item, expanded.body), content: expanded.body })}>
                {t("存为模板", "Save as Template")}
              </button>
              <button type="button" className="inspector-button" onClick={() => void copy("full", expanded.body)}>
                {copied === "full" ? t("已复制全文", "Copied All") : t("复制全文", "Copy All")}
              </button>
              <button type="button" className="inspector-button" onClick={() => setExpanded(null)}>
                {t("关闭", "Close")}
              </button>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}

/** The form that stores a prompt as a reusable template. */
export function TemplateForm({
  draft,
  onCancel,
  onSave,
}: {
  draft: TemplateDraft;
  onCancel(): void;
  onSave(draft: TemplateDraft): Promise<void>;
}) {
  const t = useLocalise();
  const [title, setTitle] = useState(draft.title);
  const [content, setContent] = useState(draft.content);
  const [saving, setSaving] = useState(false);
  const ready = title.trim() !== "" && content.trim() !== "";
  return (
    <div className="inspector-overlay" onMouseDown={(event) => event.target === event.currentTarget && onCancel()}>
      <div className="inspector-dialog glass-popover" role="dialog" aria-label={t("存为可复用提示词模板", "Save as a Reusable Prompt Template")}>
        <h3>{t("存为可复用提示词模板", "Save as a Reusable Prompt Template")}</h3>
        <p className="inspector-muted">
          {t("提示：把下面文本中每次需要更换的关键词改成 ", "Tip: turn the words you change each time into ")}<code>{t("{{主体}}", "{{subject}}")}</code>{t(" 与 ", " and ")}<code>{t("{{风格}}", "{{style}}")}</code>{t("，保存到左侧「Prompt 模板库」后即可随时填空复用。", ", save it to the Prompt Templates library and fill in the blanks whenever you reuse it.")}
        </p>
        <label className="inspector-field inspector-field--stack">
          <span className="inspector-label">{t("模板名称", "Template name")}</span>
          <input className="inspector-input" value={title} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <textarea className="inspector-input" rows={10} value={content} onChange={(event) => setContent(event.target.value)} />
        <div className="inspector-row inspector-row--end">
          <button type="button" className="inspector-button" onClick={onCancel}>
            {t("取消", "Cancel")}
          </button>
          <button
            type="button"
            className="inspector-button inspector-button--primary"
            disabled={!ready || saving}
            onClick={async () => {
              setSaving(true);
              try {
                await onSave({ title: title.trim(), content: content.trim() });
              } finally {
                setSaving(false);
              }
            }}
          >
            {saving ? t("保存中…", "Saving…") : t("保存到模板库", "Save to Templates")}
          </button>
        </div>
      </div>
    </div>
  );
}
