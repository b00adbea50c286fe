import { ClipboardPaste, FileJson, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { AssetListItem } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { parseClientReviewText, type ParsedReviewItem } from "./clientReviewParse.ts";
import "./delivery.css";

export interface ClientReviewImportModalProps {
  initialText: string;
  items: readonly AssetListItem[];
  language: string;
  onApply(items: ParsedReviewItem[]): Promise<void>;
  /** Applies, then hands the revision items to the remix tray; absent where the caller has no tray. */
  onApplyAndRemix?(items: ParsedReviewItem[]): Promise<void>;
  onClose(): void;
}

const DECISION_LABELS = {
  approved: ["✓ 同意定稿", "✓ Approved"],
  revision: ["✎ 需修改", "✎ Revise"],
  rejected: ["✕ 不采用", "✕ Rejected"],
} as const;

/** Takes back a client's review (the code in a message, or the review file) and files it. */
export default function ClientReviewImportModal(props: ClientReviewImportModalProps) {
  const { onClose } = props;
  const en = props.language === "en";
  const t = (zh: string, english: string) => (en ? english : zh);
  const [text, setText] = useState(props.initialText);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const busyRef = useRef(false);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing && !busyRef.current) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const receipt = useMemo(() => parseClientReviewText(text), [text]);
  const byId = useMemo(() => new Map(props.items.map((item) => [String(item.id), item])), [props.items]);
  const matched = receipt ? receipt.items.filter((item) => byId.has(item.asset_id)).length : 0;
  const count = (d: ParsedReviewItem["decision"]) => receipt?.items.filter((item) => item.decision === d).length ?? 0;
  const revisions = count("revision");

  const readClipboard = async () => {
    setNotice(null);
    try {
      const clip = await navigator.clipboard.readText();
      if (clip.trim() === "") setNotice(t("剪贴板当前为空，请先复制甲方微信或邮件回复文本", "Clipboard is empty."));
      else setText(clip);
    } catch {
      setNotice(t("未能直接读取剪贴板，请在下方输入框按 ⌘V 粘贴", "Clipboard read denied. Please paste directly with ⌘V."));
    }
  };
  const readFile = async (file: File | undefined) => {
    if (!file) return;
    try {
      setText(await file.text());
      setNotice(null);
    } catch {
      setNotice(t("读取回执文件失败", "Failed to read selected file."));
    }
  };
  const run = async (apply: (items: ParsedReviewItem[]) => Promise<void>) => {
    if (!receipt || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setNotice(null);
    try {
      await apply(receipt.items);
      onClose();
    } catch (failure) {
      setNotice(describeError(failure));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <div className="dlv-backdrop" onMouseDown={(event) => event.target === event.currentTarget && !busyRef.current && onClose()}>
      <div className="dlv-dialog dlv-dialog--narrow" role="dialog" aria-modal="true" aria-label={t("导入甲方审片回执", "Import Client Review")}>
        <header className="dlv-head">
          <FileJson size={18} />
          <h2>{t("导入甲方审片回执 · 一键回流工作台", "Import Client Review · Back to the Workbench")}</h2>
          <span className="dlv-spacer" />
          <button type="button" className="dlv-icon" aria-label={t("关闭", "Close")} disabled={busy} onClick={onClose}>
            <X size={15} />
          </button>
        </header>
        <section className="dlv-body">
          <h4>{t("1. 粘贴甲方回复或回执", "1. Paste the client's reply or receipt")}</h4>
          <textarea
            className="dlv-post"
            aria-label={t("回执文本", "Receipt text")}
            placeholder={t("粘贴甲方发回的整段微信 / 邮件回复，或审片回执 JSON", "Paste the client's whole message, or the review JSON")}
            value={text}
            onChange={(event) => setText(event.target.value)}
          />
          <div className="dlv-row">
            <button type="button" className="dlv-button" onClick={() => void readClipboard()}>
              <ClipboardPaste size={13} /> {t("读取剪贴板", "Read Clipboard")}
            </button>
            <button type="button" className="dlv-button" onClick={() => fileInput.current?.click()}>
              <FileJson size={13} /> {t("选择回执文件 (.json)", "Choose .json / .txt")}
            </button>
            <input
              ref={fileInput}
              type="file"
              accept=".json,.txt,application/json,text/plain"
              hidden
              data-testid="review-file"
              onChange={(event) => void readFile(event.target.files?.[0])}
            />
          </div>
          <h4>{t("2. 回执解析预览", "2. Receipt preview")}</h4>
          {receipt ? (
            <div className="dlv-preview">
              <p className="dlv-preview__title">
                {receipt.title ?? t("客户审片回执", "Client review")}
                {receipt.client_name && <span>{` · ${t("审阅方：", "Reviewer: ")}${receipt.client_name}`}</span>}
                {receipt.proposal_version && <span>{` · ${receipt.proposal_version}`}</span>}
              </p>
              <p>{t(`已匹配当前库内素材 ${matched}/${receipt.items.length} 项`, `Matched in this library: ${matched}/${receipt.items.length}`)}</p>
              <div className="dlv-chips">
                <span className="dlv-chip dlv-chip--ok">{`✓ 同意定稿 ${count("approved")}`}</span>
                <span className="dlv-chip dlv-chip--warn">{`✎ 需修改 ${revisions}`}</span>
                <span className="dlv-chip dlv-chip--bad">{`✕ 不采用 ${count("rejected")}`}</span>
              </div>
              <ul className="dlv-items">
                {receipt.items.map((item, i) => {
                  const asset = byId.get(item.asset_id);
                  const title = asset?.title || item.title || asset?.file_name || item.asset_id;
                  return (
                    <li key={`${item.asset_id}-${i}`} data-decision={item.decision}>
                      {asset?.thumb_url ? <img src={asset.thumb_url} alt="" /> : <code>{item.asset_id.slice(0, 8)}</code>}
                      <span className="dlv-items__title">{title}</span>
                      {!asset && <span className="dlv-muted">{t("（不在当前库）", "(not in this library)")}</span>}
                      <span className="dlv-items__decision">{DECISION_LABELS[item.decision][en ? 1 : 0]}</span>
                      {item.comment && <q>{item.comment}</q>}
                    </li>
                  );
                })}
              </ul>
            </div>
          ) : (
            text.trim() !== "" && (
              <p className="dlv-error" role="alert">
                {t("未识别到有效的翠隼审片回执", "No valid Brevonix review receipt detected")}
                <br />
                <small>{t("请粘贴包含完整「[BREVONIX-REVIEW-V1:...]」段落的回复，或有效的回执 JSON", "Include a complete [BREVONIX-REVIEW-V1:...] passage or valid review JSON")}</small>
              </p>
            )
          )}
          {notice && (
            <p className="dlv-error" role="alert">
              {notice}
            </p>
          )}
        </section>
        <footer className="dlv-foot">
          <span className="dlv-spacer" />
          <button type="button" className="dlv-button" disabled={busy} onClick={onClose}>
            {t("取消", "Cancel")}
          </button>
          {props.onApplyAndRemix && revisions > 0 && (
            <button type="button" className="dlv-button" disabled={busy || !receipt} onClick={() => void run(props.onApplyAndRemix!)}>
              {t(`回流并装入 AI 续创参考篮 (${revisions} 项)`, `Apply and load the AI remix tray (${revisions})`)}
            </button>
          )}
          <button type="button" className="dlv-button dlv-button--primary" disabled={busy || !receipt} onClick={() => void run(props.onApply)}>
            {busy ? t("正在回流…", "Applying…") : t("一键回流状态与甲方批注（支持 ⌘Z 撤销）", "Apply statuses and notes (⌘Z to undo)")}
          </button>
        </footer>
      </div>
    </div>
  );
}
