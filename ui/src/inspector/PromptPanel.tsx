import { useState } from "react";
import type { AssetDetail, AssetListItem } from "../bridge/records.ts";
import { writeClipboardText } from "../actions/index.ts";
import { text } from "./types.ts";
import { wordDiff } from "./wordDiff.ts";

export interface TemplateDraft {
  title: string;
  content: string;
}

/** The default name of a template made from a prompt section. */
export function templateTitleFor(item: AssetListItem, prompt: string): string {
  return (
    text(item.title).trim() ||
    text(item.conversation_title).trim() ||
    Array.from(prompt.replace(/\s+/g, " ").trim()).slice(0, 20).join("") ||
    "Prompt 模板"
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
  const [compare, setCompare] = useState<"none" | "root" | "revised">("none");
  const [expanded, setExpanded] = useState<{ title: string; body: string } | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const user = text(item.user_prompt);
  const root = text(detail.root_user_prompt);
  const revised = text(item.revised_prompt);
  const conversation = text(item.conversation_title) || text(detail.thread_context);
  const copy = async (key: string, value: string) => {
    if (await writeClipboardText(value)) {
      setCopied(key);
      setTimeout(() => setCopied((current) => (current === key ? null : current)), 1500);
    }
  };
  const length = (value: string) => Array.from(value).length;

  return (
    <section className="inspector-section" aria-label="提示词">
      <div className="inspector-row">
        <span className="inspector-label">当轮输入提示词{length(user) > 80 ? ` · ${length(user)} 字` : ""}</span>
        {user && (
          <>
            <button type="button" className="link-button" onClick={() => onTemplate({ title: templateTitleFor(item, user), content: user })}>
              存模板
            </button>
            {length(user) > 140 && (
              <button type="button" className="link-button" onClick={() => setExpanded({ title: "当轮输入提示词 · 全文精读", body: user })}>
                展开
              </button>
            )}
            <button type="button" className="link-button" onClick={() => void copy("user", user)}>
              {copied === "user" ? "已复制" : "复制"}
            </button>
          </>
        )}
      </div>
      <p className="inspector-prompt">{user || <span className="inspector-muted">未记录原始输入</span>}</p>

      {root && root !== user && (
        <>
          <div className="inspector-row">
            <span className="inspector-label">初版 V1 原始提示词 · {length(root)} 字</span>
            {user && (
              <button type="button" className="link-button" onClick={() => setCompare(compare === "root" ? "none" : "root")}>
                {compare === "root" ? "收起改动" : "看改动"}
              </button>
            )}
            <button type="button" className="link-button" onClick={() => onTemplate({ title: templateTitleFor(item, root), content: root })}>
              存提示词
            </button>
            {length(root) > 140 && (
              <button type="button" className="link-button" onClick={() => setExpanded({ title: "初版 V1 原始提示词 · 全文精读", body: root })}>
                展开
              </button>
            )}
            <button type="button" className="link-button" onClick={() => void copy("root", root)}>
              {copied === "root" ? "已复制" : "复制"}
            </button>
          </div>
          {compare === "root" ? (
            <DiffView from={root} to={user} caption="V1 → 当前改动" addedLabel="新增" removedLabel="删改" />
          ) : (
            <p className="inspector-prompt inspector-muted">{root}</p>
          )}
        </>
      )}

      {revised && revised !== user && (
        <>
          <div className="inspector-row">
            <span className="inspector-label">模型展开 Prompt</span>
            {user && (
              <button type="button" className="link-button" onClick={() => setCompare(compare === "revised" ? "none" : "revised")}>
                {compare === "revised" ? "收起改动" : "看改动"}
              </button>
            )}
            <button type="button" className="link-button" onClick={() => void copy("revised", revised)}>
              {copied === "revised" ? "已复制" : "复制"}
            </button>
          </div>
          {compare === "revised" ? (
            <DiffView from={user} to={revised} caption="输入 → 模型扩写" addedLabel="扩写" removedLabel="改写" />
          ) : (
            <p className="inspector-prompt inspector-muted">{revised}</p>
          )}
        </>
      )}

      {conversation && (
        <p className="inspector-muted">
          所属会话：{conversation}
        </p>
      )}

      {expanded && (
        <div className="inspector-overlay" onMouseDown={(event) => event.target === event.currentTarget && setExpanded(null)}>
          <div className="inspector-dialog glass-popover" role="dialog" aria-label={expanded.title}>
            <h3>{expanded.title}</h3>
            <p className="inspector-prompt inspector-prompt--full">{expanded.body}</p>
            <div className="inspector-row">
              <button type="button" className="inspector-button" onClick={() => onTemplate({ title: templateTitleFor(item, expanded.body), content: expanded.body })}>
                存为模板
              </button>
              <button type="button" className="inspector-button" onClick={() => void copy("full", expanded.body)}>
                {copied === "full" ? "已复制全文" : "复制全文"}
              </button>
              <button type="button" className="inspector-button" onClick={() => setExpanded(null)}>
                关闭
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
  const [title, setTitle] = useState(draft.title);
  const [content, setContent] = useState(draft.content);
  const [saving, setSaving] = useState(false);
  const ready = title.trim() !== "" && content.trim() !== "";
  return (
    <div className="inspector-overlay" onMouseDown={(event) => event.target === event.currentTarget && onCancel()}>
      <div className="inspector-dialog glass-popover" role="dialog" aria-label="存为可复用提示词模板">
        <h3>存为可复用提示词模板</h3>
        <p className="inspector-muted">
          提示：把下面文本中每次需要更换的关键词改成 <code>{"{{主体}}"}</code> 与 <code>{"{{风格}}"}</code>，保存到左侧「Prompt 模板库」后即可随时填空复用。
        </p>
        <label className="inspector-field inspector-field--stack">
          <span className="inspector-label">模板名称</span>
          <input className="inspector-input" value={title} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <textarea className="inspector-input" rows={10} value={content} onChange={(event) => setContent(event.target.value)} />
        <div className="inspector-row inspector-row--end">
          <button type="button" className="inspector-button" onClick={onCancel}>
            取消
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
            {saving ? "保存中…" : "保存到模板库"}
          </button>
        </div>
      </div>
    </div>
  );
}
