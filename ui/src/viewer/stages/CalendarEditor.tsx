import { useEffect, useMemo, useState } from "react";
import { calendarDigest, formatIcsTime, newEvent, parseCalendar, writeCalendar, type Calendar, type CalendarEvent } from "../calendar.ts";
import { CommonButtons, SaveBar, saveStageText, SourceEditor, useSaving } from "../StageParts.tsx";
import { downloadText } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";
import { useLocalise } from "../../i18n/language.ts";

export function CalendarEditor({ asset, text, handlers }: StageProps & { text: string }) {
  const t = useLocalise();
  const stored = useMemo(() => parseCalendar(text), [text]);
  const [cal, setCal] = useState<Calendar>(stored);
  const [view, setView] = useState<"cards" | "source">("cards");
  const [editing, setEditing] = useState<string | null>(null);
  const { saving, run } = useSaving(handlers);
  useEffect(() => setCal(stored), [stored]);
  const output = writeCalendar(cal);
  const dirty = output !== writeCalendar(stored);
  const patch = (id: string, change: Partial<CalendarEvent>) =>
    setCal({ ...cal, events: cal.events.map((e) => (e.id === id ? { ...e, ...change } : e)) });
  const add = () => {
    const e = newEvent(new Date());
    setCal({ ...cal, events: [...cal.events, e] });
    setEditing(e.id);
  };
  return (
    <div className="stage stage--calendar">
      <header className="stage-header">
        <span className="stage-badge">ICS · {t(`${cal.events.length} 个日程`, `${cal.events.length} events`)}</span>
        <button type="button" aria-pressed={view === "cards"} onClick={() => setView("cards")}>{t("日程卡片", "Event Cards")}</button>
        <button type="button" aria-pressed={view === "source"} onClick={() => setView("source")}>{t("ICS 源码", "ICS Source")}</button>
        <span className="stage-spacer" />
        <button type="button" onClick={add}>{t("新增日程", "Add Event")}</button>
        {dirty && <button type="button" onClick={() => setCal(stored)}>{t("还原", "Revert")}</button>}
        <button type="button" onClick={() => handlers.copyText?.(calendarDigest(cal.events), t("日程摘要", "event summary"))}>{t("复制摘要", "Copy Summary")}</button>
        <button type="button" onClick={() => downloadText(output, asset.fileName || `${asset.title}.ics`, "text/calendar")}>{t("导出 .ics", "Export .ics")}</button>
        {handlers.openExternally && <button type="button" onClick={handlers.openExternally}>{t("系统日历打开", "Open in the System Calendar")}</button>}
        <CommonButtons handlers={{ exportOriginal: handlers.exportOriginal }} />
      </header>
      {view === "source" ? (
        <SourceEditor value={output.replace(/\r\n/g, "\n")} onChange={(next) => setCal(parseCalendar(next))} label={t("ICS 源码", "ICS Source")} />
      ) : cal.events.length === 0 ? (
        <div className="stage-empty">
          {t("当前 .ics 文件暂无 VEVENT 日程节点", "This .ics file has no VEVENT entries")}
          <button type="button" onClick={add}>{t("添加一个日程", "Add an Event")}</button>
        </div>
      ) : (
        <div className="cal-cards">
          {cal.events.map((e) => (
            <article key={e.id} className="cal-card" data-event-uid={e.uid}>
              {editing === e.id ? (
                <div className="stage-form">
                  <label>{t("日程标题 (SUMMARY)", "Title (SUMMARY)")}<input value={e.summary} onChange={(x) => patch(e.id, { summary: x.target.value })} /></label>
                  <label>{t("开始时间 (DTSTART，如 20261201T093000Z)", "Start (DTSTART, e.g. 20261201T093000Z)")}<input value={e.dtstart} onChange={(x) => patch(e.id, { dtstart: x.target.value })} /></label>
                  <label>{t("结束时间 (DTEND)", "End (DTEND)")}<input value={e.dtend} onChange={(x) => patch(e.id, { dtend: x.target.value })} /></label>
                  <label>{t("地点 / 会议链接 (LOCATION)", "Place / meeting link (LOCATION)")}<input value={e.location} onChange={(x) => patch(e.id, { location: x.target.value })} /></label>
                  <label>{t("日程详情 (DESCRIPTION)", "Details (DESCRIPTION)")}<textarea value={e.description} onChange={(x) => patch(e.id, { description: x.target.value })} /></label>
                  <button type="button" onClick={() => setEditing(null)}>{t("完成编辑", "Done")}</button>
                </div>
              ) : (
                <>
                  <div className="cal-date">{e.dtstart.slice(4, 6) || "--"}月 {e.dtstart.slice(6, 8)}</div>
                  <strong>{e.summary || t("未命名日程", "Untitled event")}</strong>
                  <div>{formatIcsTime(e.dtstart)}{e.dtend ? ` ~ ${formatIcsTime(e.dtend)}` : ""}</div>
                  {e.location && <div>{e.location}</div>}
                  {e.rrule && <div>{e.rrule}</div>}
                  {e.organizer && <div>{t("组织者：", "Organiser: ")}{e.organizer}</div>}
                  {e.attendees.length > 0 && <div>{e.attendees.join("、")}</div>}
                  <button type="button" onClick={() => setEditing(e.id)}>{t("编辑", "Edit")}</button>
                  <button type="button" aria-label={t("删除日程", "Delete Event")} onClick={() => setCal({ ...cal, events: cal.events.filter((x) => x.id !== e.id) })}>×</button>
                </>
              )}
            </article>
          ))}
        </div>
      )}
      <SaveBar
        dirty={dirty}
        saving={saving}
        nextVersion={asset.nextVersionNum}
        onSave={(m) => void run(async () => { await saveStageText(handlers, m, output, t("ICS 日程文件在线修订", "ICS calendar edit")); return ""; })}
      />
    </div>
  );
}
