/** How long a status message stays in the status line. */
export const STATUS_DURATION_MS = 3600;
/** How long the undo notice stays once shown or once the pointer has left it. */
export const UNDO_NOTICE_DURATION_MS = 6000;

const FAILURE_PATTERN = /失败|\bfailed\b|error:|"code"\s*:/i;
// The core's answers to a job the user cancelled ("任务已由用户取消", "语音转写已由用户取消", …).
const USER_CANCEL_PATTERN = /已由用户取消|"code"\s*:\s*"MEDIA_TASK_CANCELLED"/;

/** Status texts that report a failure also open the error card; a job the user cancelled did not fail. */
export function isFailureStatus(message: string): boolean {
  return FAILURE_PATTERN.test(message) && !USER_CANCEL_PATTERN.test(message);
}

const UNDOABLE_WORDS = [
  "Ctrl+Z",
  "回收站",
  "已恢复",
  "拆分为平级",
  "创作脉络",
  "版本血缘",
  "回流",
  "已归入",
  "已设为",
  "已添加标签",
  "已移除标签",
  // The same steps as the English interface words them.
  "Trash",
  "Restored",
  "Filed under",
  "Set as",
  "Tag added",
  "Tag removed",
  "Creative Trail",
  "lineage",
];

/** Whether a status message offers to undo the step it reports. */
export function opensUndoNotice(message: string, undoable: boolean | undefined): boolean {
  if (/^(已撤销|已重做|Undone:|Redone:)/u.test(message)) return false;
  return undoable === true || UNDOABLE_WORDS.some((word) => message.includes(word));
}
