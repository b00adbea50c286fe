import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { describeError } from "../errors/structuredError.ts";
import type { StageHandlers } from "./stageTypes.ts";
import { tr, useLocalise } from "../i18n/language.ts";

/** The two save choices; shown only while something is edited or a save runs. */
export function SaveBar({
  dirty,
  saving,
  nextVersion,
  compact,
  overwriteRefused,
  onSave,
}: {
  dirty: boolean;
  saving: boolean;
  nextVersion: number;
  compact?: boolean;
  /** Why the original cannot be written over (the editor shows only part of it); a new version stays possible. */
  overwriteRefused?: string;
  onSave(mode: "overwrite" | "new_version"): void;
}) {
  const t = useLocalise();
  if (!dirty && !saving) return null;
  const disabled = saving || !dirty;
  return (
    <div className="stage-savebar" role="group" aria-label={t("保存修改", "Save Changes")}>
      <button
        type="button"
        disabled={disabled || !!overwriteRefused}
        title={overwriteRefused ?? t("原子覆盖当前原文件并刷新索引（已保留本地快照，随时按 Ctrl+Z 撤回）", "Overwrite the original in one step and refresh the index (a snapshot is kept: Ctrl+Z undoes it)")}
        onClick={() => onSave("overwrite")}
      >
        {compact ? t("覆盖原文件", "Overwrite") : t("覆盖原文件 (Ctrl+Z可撤)", "Overwrite (Ctrl+Z undoes)")}
      </button>
      <button
        type="button"
        className="primary"
        disabled={disabled}
        title={t("保留原文件不变，生成新版本并挂载至当前血缘树", "Keep the original and add a new version to its lineage")}
        onClick={() => onSave("new_version")}
      >
        {t("存为 V", "Save as V")}{nextVersion}
      </button>
    </div>
  );
}

/** t("系统打开", "Open with System") and t("导出原文件", "Export Original"); `onExport` replaces the export when the stage holds edited text. */
export function CommonButtons({ handlers, onExport }: { handlers: StageHandlers; onExport?: () => void }) {
  const t = useLocalise();
  return (
    <>
      {handlers.openExternally && (
        <button type="button" onClick={handlers.openExternally}>
          {t("系统打开", "Open with System")}
        </button>
      )}
      {(onExport || handlers.exportOriginal) && (
        <button type="button" onClick={onExport ?? handlers.exportOriginal}>
          {t("导出原文件", "Export Original")}
        </button>
      )}
    </>
  );
}

/** A text area with a line-number gutter that scrolls with it; Ctrl+S saves as a new version. */
export function SourceEditor({
  value,
  onChange,
  onSaveNewVersion,
  label,
}: {
  value: string;
  onChange(next: string): void;
  onSaveNewVersion?: () => void;
  label?: string;
}) {
  const t = useLocalise();
  const gutter = useRef<HTMLDivElement>(null);
  const lines = value.split("\n").length;
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "s") {
      event.preventDefault();
      onSaveNewVersion?.();
    }
  };
  return (
    <div className="stage-editor">
      <div className="stage-editor__gutter" ref={gutter} aria-hidden="true">
        {Array.from({ length: lines }, (_, i) => (
          <div key={i}>{i + 1}</div>
        ))}
      </div>
      <textarea
        aria-label={label ?? t("源码", "Source")}
        spellCheck={false}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onScroll={(event) => {
          if (gutter.current) gutter.current.scrollTop = event.currentTarget.scrollTop;
        }}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}

/** A label that flips to its "copied" form for about 1.6 seconds. */
export function useFlip(): [string | null, (key: string) => void] {
  const [flipped, setFlipped] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return [
    flipped,
    (key: string) => {
      setFlipped(key);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setFlipped(null), 1600);
    },
  ];
}

/** Runs a save and reports its outcome; returns whether it worked. */
export function useSaving(handlers: StageHandlers) {
  const [saving, setSaving] = useState(false);
  const run = async (work: () => Promise<string>, failurePrefix = tr("保存失败：", "Saving failed: ")): Promise<boolean> => {
    setSaving(true);
    try {
      const message = await work();
      if (message) handlers.notify?.(message);
      return true;
    } catch (failure) {
      handlers.notify?.(`${failurePrefix}${describeError(failure)}`);
      return false;
    } finally {
      setSaving(false);
    }
  };
  return { saving, run };
}

/** A failure shown in the stage itself, with the command's own text. */
export function StageError({ title, error, children }: { title: string; error: string; children?: React.ReactNode }) {
  return (
    <div className="stage-error" role="alert">
      <strong>{title}</strong>
      <p>{error}</p>
      {children && <div className="stage-error__actions">{children}</div>}
    </div>
  );
}

export function StageLoading({ text }: { text: string }) {
  return <div className="stage-loading">{text}</div>;
}

/** Saves edited text as an asset edit, or as a text version where the viewer has no edit handler. */
export async function saveStageText(
  handlers: StageHandlers,
  mode: "overwrite" | "new_version",
  text: string,
  note: string,
): Promise<void> {
  if (handlers.saveAssetEdit) {
    await handlers.saveAssetEdit({ mode, textContent: text, editNote: note || null });
  } else if (handlers.saveTextVersion) {
    await handlers.saveTextVersion(text, note);
  } else {
    throw new Error(tr("当前视图不支持保存", "This view cannot be saved"));
  }
}
