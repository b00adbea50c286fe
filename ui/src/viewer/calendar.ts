export interface CalendarEvent {
  id: string;
  uid: string;
  summary: string;
  dtstart: string;
  dtstartParams: string;
  dtend: string;
  dtendParams: string;
  location: string;
  description: string;
  organizer: string;
  attendees: string[];
  rrule: string;
  status: string;
  extra: string[];
}
export interface Calendar {
  header: string[];
  events: CalendarEvent[];
  footer: string[];
}

/** The domain of generated event identifiers. */
export const LOCAL_UID_SUFFIX = "@calendar.local";

const unescape = (v: string) => v.replace(/\\([nN,;\\])/g, (_, c: string) => (c === "n" || c === "N" ? "\n" : c));
const escape = (v: string) => v.replace(/\\/g, "\\\\").replace(/\n/g, "\\n").replace(/,/g, "\\,").replace(/;/g, "\\;");

export function blankEvent(id: string): CalendarEvent {
  return { id, uid: "", summary: "", dtstart: "", dtstartParams: "", dtend: "", dtendParams: "", location: "", description: "", organizer: "", attendees: [], rrule: "", status: "", extra: [] };
}

export function parseCalendar(source: string): Calendar {
  const lines = source.replace(/\r\n?/g, "\n").replace(/\n[ \t]/g, "").split("\n");
  const cal: Calendar = { header: [], events: [], footer: [] };
  let current: CalendarEvent | null = null;
  let seenEvent = false;
  for (const line of lines) {
    if (line === "") continue;
    if (line.toUpperCase() === "BEGIN:VEVENT") {
      seenEvent = true;
      current = blankEvent(`ev${cal.events.length + 1}`);
      continue;
    }
    if (line.toUpperCase() === "END:VEVENT" && current) {
      if (!current.uid) current.uid = `event-${cal.events.length + 1}${LOCAL_UID_SUFFIX}`;
      cal.events.push(current);
      current = null;
      continue;
    }
    if (!current) {
      if (!seenEvent) cal.header.push(line);
      else if (line.toUpperCase() !== "END:VCALENDAR") cal.footer.push(line);
      continue;
    }
    const colon = line.indexOf(":");
    if (colon < 0) {
      current.extra.push(line);
      continue;
    }
    const head = line.slice(0, colon);
    const value = line.slice(colon + 1);
    const semi = head.indexOf(";");
    const name = (semi < 0 ? head : head.slice(0, semi)).toUpperCase();
    const params = semi < 0 ? "" : head.slice(semi);
    switch (name) {
      case "UID": current.uid = value.trim(); break;
      case "SUMMARY": current.summary = unescape(value); break;
      case "DTSTART": current.dtstart = value.trim(); current.dtstartParams = params; break;
      case "DTEND": current.dtend = value.trim(); current.dtendParams = params; break;
      case "LOCATION": current.location = unescape(value); break;
      case "DESCRIPTION": current.description = unescape(value); break;
      case "ORGANIZER": current.organizer = value.replace(/^mailto:/i, ""); break;
      case "ATTENDEE": {
        const address = value.replace(/^mailto:/i, "");
        const cn = /;CN=("?)([^;:"]*)\1/i.exec(params);
        current.attendees.push(cn ? `${cn[2]} <${address}>` : address);
        break;
      }
      case "RRULE": current.rrule = value; break;
      case "STATUS": current.status = value; break;
      default: current.extra.push(line);
    }
  }
  return cal;
}

export function writeCalendar(cal: Calendar): string {
  const out: string[] = cal.header.length ? [...cal.header] : ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Brevonix//Calendar Editor//EN"];
  if (out[0]?.toUpperCase() !== "BEGIN:VCALENDAR") out.unshift("BEGIN:VCALENDAR");
  for (const e of cal.events) {
    out.push("BEGIN:VEVENT");
    if (e.uid) out.push(`UID:${e.uid}`);
    if (e.dtstart) out.push(`DTSTART${e.dtstartParams}:${e.dtstart}`);
    if (e.dtend) out.push(`DTEND${e.dtendParams}:${e.dtend}`);
    if (e.summary) out.push(`SUMMARY:${escape(e.summary)}`);
    if (e.location) out.push(`LOCATION:${escape(e.location)}`);
    if (e.description) out.push(`DESCRIPTION:${escape(e.description)}`);
    if (e.organizer) out.push(`ORGANIZER:mailto:${e.organizer}`);
    for (const a of e.attendees) {
      const m = /^(.*)<([^>]+)>$/.exec(a);
      out.push(m ? `ATTENDEE;CN=${m[1]!.trim()}:mailto:${m[2]}` : `ATTENDEE:mailto:${a}`);
    }
    if (e.rrule) out.push(`RRULE:${e.rrule}`);
    if (e.status) out.push(`STATUS:${e.status}`);
    out.push(...e.extra, "END:VEVENT");
  }
  out.push(...cal.footer, "END:VCALENDAR");
  return out.map((line) => `${line}\r\n`).join("");
}

/** "2026-12-01 09:30 UTC", "2026-12-01（全天）", the text itself, or "未设置时间". */
export function formatIcsTime(value: string): string {
  const v = value.trim();
  if (!v) return "未设置时间";
  const m = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})?(Z)?)?$/.exec(v);
  if (!m) return v;
  const [, y, mo, d, h, mi, , z] = m;
  if (h === undefined) return `${y}-${mo}-${d}（全天）`;
  return `${y}-${mo}-${d} ${h}:${mi}${z ? " UTC" : ""}`;
}

/** A new event from the current hour to the next. */
export function newEvent(now: Date): CalendarEvent {
  const pad = (n: number) => String(n).padStart(2, "0");
  const day = `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}`;
  const id = `ev_${now.getTime().toString(36)}`;
  return {
    ...blankEvent(id),
    uid: `${id}${LOCAL_UID_SUFFIX}`,
    summary: "新建日程事项",
    status: "CONFIRMED",
    dtstart: `${day}T${pad(now.getHours())}0000`,
    dtend: `${day}T${pad((now.getHours() + 1) % 24)}0000`,
  };
}

export function calendarDigest(events: readonly CalendarEvent[]): string {
  return events
    .map((e, i) => {
      const lines = [`${i + 1}. ${e.summary || "未命名日程"}`, `   时间：${formatIcsTime(e.dtstart)}${e.dtend ? ` ~ ${formatIcsTime(e.dtend)}` : ""}`];
      if (e.location) lines.push(`   地点：${e.location}`);
      if (e.description) lines.push(`   备注：${e.description}`);
      return lines.join("\n");
    })
    .join("\n");
}
