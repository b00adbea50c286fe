import { useEffect, useMemo, useState } from "react";
import { calendarDigest, formatIcsTime, newEvent, parseCalendar, writeCalendar, type Calendar, type CalendarEvent } from "../calendar.ts";
import { CommonButtons, SaveBar, saveStageText, SourceEditor, useSaving } from "../StageParts.tsx";
import { downloadText } from "../stageModel.ts";
import type { StageProps } from "../stageTypes.ts";

export function CalendarEditor({ asset, text, handlers }: StageProps & { text: string }) {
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
        <span className="stage-badge">ICS · {cal.events.length} 个日程</span>
        <button type="button" aria-pressed={view === "cards"} onClick={() => setView("cards")}>日程卡片</button>
        <button type="button" aria-pressed={view === "source"} onClick={() => setView("source")}>ICS 源码</button>
        <span className="stage-spacer" />
        <button type="button" onClick={add}>新增日程</button>
        {dirty && <button type="button" onClick={() => setCal(stored)}>还原</button>}
        <button type="button" onClick={() => handlers.copyText?.(calendarDigest(cal.events), "日程摘要")}>复制摘要</button>
        <button type="button" onClick={() => downloadText(output, asset.fileName || `${asset.title}.ics`, "text/calendar")}>导出 .ics</button>
        {handlers.openExternally && <button type="button" onClick={handlers.openExternally}>系统日历打开</button>}
        <CommonButtons handlers={{ exportOriginal: handlers.exportOriginal }} />
      </header>
      {view === "source" ? (
        <SourceEditor value={output.replace(/\r\n/g, "\n")} onChange={(next) => setCal(parseCalendar(next))} label="ICS 源码" />
      ) : cal.events.length === 0 ? (
        <div className="stage-empty">
          当前 .ics 文件暂无 VEVENT 日程节点
          <button type="button" onClick={add}>添加一个日程</button>
        </div>
      ) : (
        <div className="cal-cards">
          {cal.events.map((e) => (
            <article key={e.id} className="cal-card" data-event-uid={e.uid}>
              {editing === e.id ? (
                <div className="stage-form">
                  <label>日程标题 (SUMMARY)<input value={e.summary} onChange={(x) => patch(e.id, { summary: x.target.value })} /></label>
                  <label>开始时间 (DTSTART，如 20261201T093000Z)<input value={e.dtstart} onChange={(x) => patch(e.id, { dtstart: x.target.value })} /></label>
                  <label>结束时间 (DTEND)<input value={e.dtend} onChange={(x) => patch(e.id, { dtend: x.target.value })} /></label>
                  <label>地点 / 会议链接 (LOCATION)<input value={e.location} onChange={(x) => patch(e.id, { location: x.target.value })} /></label>
                  <label>日程详情 (DESCRIPTION)<textarea value={e.description} onChange={(x) => patch(e.id, { description: x.target.value })} /></label>
                  <button type="button" onClick={() => setEditing(null)}>完成编辑</button>
                </div>
              ) : (
                <>
                  <div className="cal-date">{e.dtstart.slice(4, 6) || "--"}月 {e.dtstart.slice(6, 8)}</div>
                  <strong>{e.summary || "未命名日程"}</strong>
                  <div>{formatIcsTime(e.dtstart)}{e.dtend ? ` ~ ${formatIcsTime(e.dtend)}` : ""}</div>
                  {e.location && <div>{e.location}</div>}
                  {e.rrule && <div>{e.rrule}</div>}
                  {e.organizer && <div>组织者：{e.organizer}</div>}
                  {e.attendees.length > 0 && <div>{e.attendees.join("、")}</div>}
                  <button type="button" onClick={() => setEditing(e.id)}>编辑</button>
                  <button type="button" aria-label="删除日程" onClick={() => setCal({ ...cal, events: cal.events.filter((x) => x.id !== e.id) })}>×</button>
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
        onSave={(m) => void run(async () => { await saveStageText(handlers, m, output, "ICS 日程文件在线修订"); return ""; })}
      />
    </div>
  );
}
