import { describe, expect, it } from "vitest";
import { formatIcsTime, parseCalendar, writeCalendar } from "./calendar.ts";
import { deckLongLayout, hifiPageHeight, wrapLines } from "./longImage.ts";
import { lottieSummary, recolourLottie, replaceSvgColour, svgColours, tokenizeLine } from "./codeLogic.ts";
import { markdownCards } from "./mdCards.ts";
import { coverSource, encodeWav, initialVideoSource, isDarkFrame, placeholderWaveform, posterUrl, scrubTime, setLoopEnd, setLoopStart, trimSpan } from "./mediaLogic.ts";
import { initialCamera, parseDxf, parseGlb, parseObj } from "./mesh.ts";
import { columnStats, gridWindow, sameWindow, setCell, sheetsFromResponse, SORT_NOISE } from "./sheetLogic.ts";
import { deckMarkdown, deckSlides, slideEdit } from "./slides.ts";
import { parseSubtitles, shiftCues, writeSubtitles } from "./subtitles.ts";
import { markdownTable, parseDelimited, selectAllSql, sortRows, toCsv } from "./tableLogic.ts";

describe("video and audio", () => {
  it("trims the whole clip when A and B are 0.05 s apart or less", () => {
    expect(trimSpan(12.0, 12.04, 30)).toEqual({ start: 0, end: 30, fromLoop: false });
    expect(trimSpan(12.0, 14, 30)).toEqual({ start: 12, end: 14, fromLoop: true });
    expect(trimSpan(null, null, 0.4).end).toBe(1);
  });

  it("loops from 0 when ] comes before [, and drops a B that is no longer after A", () => {
    expect(setLoopEnd(5, null)).toEqual({ a: 0, b: 5 });
    expect(setLoopEnd(0.05, null)).toBeNull();
    expect(setLoopStart(6, 5)).toEqual({ a: 6, b: null });
    expect(setLoopStart(2, 5)).toEqual({ a: 2, b: 5 });
  });

  it.each([
    // start, dx, dy, duration, expected time
    [10, 5, 5, 120, null], // under 8 px: no scrub yet
    [10, 42, 0, 120, 16], // 42 px of 420 over a 60 s window
    [1, 84, 0, 20, 5], // a short clip scrubs over its own length
    [1, -84, 0, 20, 0], // never before the start
    [18, 210, 0, 20, 20], // never past the end
  ])("scrubs a right-button drag from %s s by %s px", (start, dx, dy, duration, want) => {
    const t = scrubTime(start, dx, dy, duration);
    if (want === null) expect(t).toBeNull();
    else expect(t).toBeCloseTo(want, 6);
  });

  it("starts containers the web view cannot play on the preview route", () => {
    const original = "http://127.0.0.1:9/v1/media/original/a1?k=x";
    expect(initialVideoSource("clip.MKV", original)).toEqual({ url: "http://127.0.0.1:9/v1/media/preview/a1?k=x", state: "compat_loading" });
    expect(initialVideoSource("clip.mp4", original)).toEqual({ url: original, state: "original" });
    expect(posterUrl("http://h/v1/media/thumb/a1")).toBe("http://h/v1/media/thumb/a1");
    expect(posterUrl(original)).toBeNull();
    expect(posterUrl("/demo/teaser.webm")).toBeNull();
  });

  it("makes a cover from the poster early in the clip or over a dark frame", () => {
    expect(coverSource(0.3, false, true, true)).toBe("poster");
    expect(coverSource(2, true, true, true)).toBe("poster");
    expect(coverSource(2, false, true, true)).toBe("frame");
    expect(coverSource(0.3, false, false, true)).toBe("frame");
    expect(coverSource(0, false, false, false)).toBeNull();
    const dark = new Uint8ClampedArray(64 * 36 * 4);
    const light = dark.map(() => 200);
    expect([isDarkFrame(dark, 64, 36), isDarkFrame(light, 64, 36)]).toEqual([true, false]);
  });

  it("draws the same stand-in waveform for the same id", () => {
    const a = placeholderWaveform("ast_1");
    expect(a).toHaveLength(72);
    expect(placeholderWaveform("ast_1")).toEqual(a);
    expect(placeholderWaveform("ast_2")).not.toEqual(a);
    expect(a.every((h) => h >= 12 && h <= 96)).toBe(true);
  });

  it("encodes a selection as 16-bit PCM WAV with clamped samples", () => {
    const left = new Float32Array([0, 1, -1, 2, -2, 0.5]);
    const wav = encodeWav([left], 2, 1, 3);
    const view = new DataView(wav.buffer);
    expect(new TextDecoder().decode(wav.subarray(0, 4))).toBe("RIFF");
    expect(view.getUint32(40, true)).toBe(8);
    expect([0, 1, 2, 3].map((i) => view.getInt16(44 + 2 * i, true))).toEqual([-32768, 32767, -32768, 16383]);
  });
});

describe("documents, slides and sheets", () => {
  it("writes an event without UID back with a generated one, CRLF lines and its footer", () => {
    const source = "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nSUMMARY:Kick\\, off\nDTSTART;TZID=Asia/Shanghai:20261201T093000\nATTENDEE;CN=Ann:mailto:ann@x.io\nX-FOO:bar\nEND:VEVENT\nBEGIN:VTIMEZONE\nTZID:Asia/Shanghai\nEND:VTIMEZONE\nEND:VCALENDAR\n";
    const cal = parseCalendar(source);
    expect(cal.events[0]).toMatchObject({ uid: "event-1@calendar.local", summary: "Kick, off", attendees: ["Ann <ann@x.io>"], extra: ["X-FOO:bar"] });
    const out = writeCalendar(cal);
    expect(out.endsWith("END:VCALENDAR\r\n")).toBe(true);
    expect(out.split("\r\n").every((line) => !line.includes("\n"))).toBe(true);
    expect(out).toContain("UID:event-1@calendar.local\r\n");
    expect(out).toContain("DTSTART;TZID=Asia/Shanghai:20261201T093000\r\n");
    expect(out).toContain("SUMMARY:Kick\\, off\r\n");
    expect(out).toContain("ATTENDEE;CN=Ann:mailto:ann@x.io\r\n");
    expect(out).toContain("BEGIN:VTIMEZONE\r\nTZID:Asia/Shanghai\r\nEND:VTIMEZONE\r\nEND:VCALENDAR\r\n");
    expect(writeCalendar({ header: [], events: [], footer: [] })).toBe("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Brevonix//Calendar Editor//EN\r\nEND:VCALENDAR\r\n");
  });

  it("shows iCalendar times as dates, UTC times or themselves", () => {
    expect(["20261201T093000Z", "20261201", "20261201T0930", "soon", ""].map(formatIcsTime)).toEqual([
      "2026-12-01 09:30 UTC",
      "2026-12-01（全天）",
      "2026-12-01 09:30",
      "soon",
      "未设置时间",
    ]);
  });

  it("cuts 30 lines under one heading into five cards, continued ones marked", () => {
    const md = ["# 标题", ...Array.from({ length: 30 }, (_, i) => `- 第 ${i + 1} 条 **重点**`)].join("\n");
    const cards = markdownCards(md, "文档");
    expect(cards.map((c) => c.heading)).toEqual(["标题", "标题（续）", "标题（续）", "标题（续）", "标题（续）"]);
    expect(cards[0]!.lines[0]).toBe("• 第 1 条 重点");
    expect(markdownCards("```\ncode\n```\n![a](b.png)\n[链接](http://x)", "T")).toEqual([{ heading: "T", lines: ["链接"] }]);
    expect(markdownCards("[](u) a [b [c](d) e ![f](g)", "T")[0]!.lines).toEqual(["a b [c e"]);
    // A line of open brackets, or of links never closed, is read once, not from every bracket.
    const started = performance.now();
    expect(markdownCards("[".repeat(65_000) + "\n" + "[a](".repeat(16_000), "T")[0]!.lines).toHaveLength(2);
    expect(performance.now() - started).toBeLessThan(2_000);
  });

  it("builds one slide from the first five lines when none are stored, and drops blank bullets", () => {
    const slides = deckSlides({}, "Deck", "\n a \nb\n\nc\nd\ne\nf", "note");
    expect(slides).toEqual([{ index: 1, title: "Deck", bullets: ["a", "b", "c", "d", "e"], notes: "note" }]);
    expect(deckSlides({}, "D", "  ", null)[0]!.bullets).toEqual(["暂未解析到幻灯片分页大纲，可点击右上角用系统软件打开原文件"]);
    expect(slideEdit(slides[0]!, 0, { title: " ", bullets: "x\n\n  \ny ", notes: "  " })).toEqual({ index: 1, title: "Deck", bullets: ["x", "y"], notes: null });
    expect(deckMarkdown("D", slides)).toContain("## P1. Deck\n- a");
  });

  it("sorts 1,200, ¥300 and abc with numbers as numbers and text by collation", () => {
    const rows = [["abc"], ["1,200"], ["¥300"]];
    expect(sortRows(rows, 0, "asc", SORT_NOISE).map((r) => r[0])).toEqual(["¥300", "1,200", "abc"]);
    expect(sortRows(rows, 0, "desc", SORT_NOISE).map((r) => r[0])).toEqual(["abc", "1,200", "¥300"]);
    expect(sortRows([[null], ["2"], ["1"]], 0, "desc", /,/g).map((r) => r[0])).toEqual(["2", "1", null]);
  });

  it("reads, edits, sums and exports grids", () => {
    expect(sheetsFromResponse({ sheets: [{ name: "", rows: [] }] })).toEqual([{ name: "Sheet1", rows: [["", "", ""]] }]);
    expect(sheetsFromResponse(null)).toEqual([{ name: "Sheet1", rows: [["", "", ""]] }]);
    expect(setCell([["a"]], 1, 2, "x")).toEqual([["a", "", ""], ["", "", "x"]]);
    expect(columnStats(["1,000", "€20", "", "n/a"])).toEqual({ nonEmpty: 3, sum: 1020, mean: 510 });
    expect(parseDelimited('a,"b,""c"""\r\n1,2,3\n', ",")).toEqual([["a", 'b,"c"', ""], ["1", "2", "3"]]);
    expect(markdownTable(["a|b", null], [["x\ny", "z"]])).toBe("| a\\|b | NULL |\n| --- | --- |\n| x y | z |");
    expect(toCsv(["n", "q"], [["a,b", 'say "hi"'], [null, "x\ry"]])).toBe('n,q\n"a,b","say ""hi"""\n,"x\ry"');
    // Cells a spreadsheet would run as formulas are written as text; numbers stay numbers.
    expect(
      toCsv(["c"], [["=cmd|' /C calc'!A0"], ['=HYPERLINK("http://x","y")'], ["@SUM(1+1)*cmd|'/c calc'!A0"],
        ["+1+cmd|x"], ["-2+3"], ["\t=1"], ["-5"], ["+3.25"], ["1e-3"], ["a=b"], ["x@y"]]),
    ).toBe(
      "c\n'=cmd|' /C calc'!A0\n\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\n'@SUM(1+1)*cmd|'/c calc'!A0\n" +
        "'+1+cmd|x\n'-2+3\n'\t=1\n-5\n+3.25\n1e-3\na=b\nx@y",
    );
    expect(selectAllSql('we"ird')).toBe('SELECT * FROM "we""ird" LIMIT 100');
  });
});

describe("tall exports", () => {
  const mono = (text: string) => Array.from(text).length * 10;

  it.each([
    ["abcdef", 30, 5, ["abc", "def"]],
    ["abcdefghij", 30, 2, ["abc", "def"]], // cut at the line limit
    ["", 30, 3, []],
    ["长图导出", 20, 3, ["长图", "导出"]],
  ])("wraps %j at %s px into at most %s lines", (text, width, max, want) => {
    expect(wrapLines(mono, text, width, max)).toEqual(want);
  });

  it("sizes the deck's long image by its blocks and leaves out those past the 14000 px cap", () => {
    expect(deckLongLayout([100, 200])).toEqual({ height: 220 + 128 + 228 + 120, tops: [220, 348] });
    const many = deckLongLayout(Array(60).fill(400));
    expect(many.height).toBe(14000);
    // 220 + n × 428 + 120 <= 14000 holds up to n = 31.
    expect(many.tops).toHaveLength(31);
    expect(many.tops.at(-1)! + 400 + 28 + 120).toBeLessThanOrEqual(14000);
  });

  it("cuts the 2× typeset page at 4800 page pixels and says so", () => {
    expect(hifiPageHeight(1000)).toEqual({ height: 1064, cut: false });
    expect(hifiPageHeight(4736)).toEqual({ height: 4800, cut: false });
    expect(hifiPageHeight(9000)).toEqual({ height: 4800, cut: true });
  });
});

describe("code, vectors, models and subtitles", () => {
  it("shows a Lottie panel only for a JSON object with layers, and recolours near matches", () => {
    expect(lottieSummary('{"v":"5.7","fr":24}')).toBeNull();
    expect(lottieSummary("[1]")).toBeNull();
    const anim = JSON.stringify({ fr: 25, ip: 0, op: 50, layers: [{ nm: "Ball", shapes: [{ c: { a: 0, k: [1, 0, 0, 1] } }] }, {}] });
    expect(lottieSummary(anim)).toMatchObject({ version: "5.x", fps: 25, frames: 50, duration: 2, width: 512, layers: ["Ball", "Layer 2"], colours: ["#ff0000"] });
    expect(lottieSummary(recolourLottie(anim, "#fe0101", "#00ff00"))!.colours).toEqual(["#00ff00"]);
  });

  it("lists #FFF and #ffffff as one colour and replaces both forms", () => {
    const svg = '<svg><rect fill="#FFF"/><circle fill="#ffffff"/><path fill="#ffffff80"/><g stroke="#0a0B0c"/></svg>';
    const colours = svgColours(svg);
    expect(colours).toEqual([{ hex: "#ffffff", forms: ["#FFF", "#ffffff"] }, { hex: "#0a0b0c", forms: ["#0a0B0c"] }]);
    expect(replaceSvgColour(svg, colours[0]!.forms, "#ABCDEF")).toBe('<svg><rect fill="#abcdef"/><circle fill="#abcdef"/><path fill="#ffffff80"/><g stroke="#0a0B0c"/></svg>');
  });

  it("colours comments, strings, keywords and literals", () => {
    expect(tokenizeLine("  // note")).toEqual([{ text: "  // note", kind: "comment" }]);
    const kinds = tokenizeLine('const a = "x" + 42;').filter((t) => t.kind !== "plain").map((t) => [t.text, t.kind]);
    expect(kinds).toEqual([["const", "keyword"], ['"x"', "string"], ["42", "literal"]]);
  });

  it("opens a .dxf drawing flat, in wireframe and without turning", () => {
    const dxf = ["0", "SECTION", "2", "ENTITIES", "0", "LINE", "8", "Walls", "10", "0", "20", "0", "11", "5", "21", "0", "0", "TEXT", "8", "Notes", "10", "1", "20", "1", "1", "Door", "0", "ENDSEC", "0", "EOF"].join("\n");
    const g = parseDxf(dxf);
    expect(g).toMatchObject({ drawing: true, segments: [[[0, 0, 0], [5, 0, 0]]], labels: [{ text: "Door" }], layers: ["Walls", "Notes"] });
    expect(initialCamera(g.drawing)).toEqual({ yaw: 0, pitch: 0, distance: 2.35, shading: "wireframe", autoRotate: false });
    expect(initialCamera(false).autoRotate).toBe(true);
    expect(parseObj("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4").faces).toEqual([[0, 1, 2], [0, 2, 3]]);
    expect(() => parseGlb(new TextEncoder().encode("not a model at all, long enough"))).toThrow();
  });

  it("reads three LRC lines as three cues, the last lasting 3 s", () => {
    const cues = parseSubtitles("\uFEFF[00:01.50]一\n[00:03]二\n[0:05.1]三\n[ar:someone]", "lrc");
    expect(cues.map((c) => [c.startMs, c.endMs, c.text])).toEqual([[1500, 3000, "一"], [3000, 5100, "二"], [5100, 8100, "三"]]);
    expect(writeSubtitles(cues, "lrc")).toBe("[00:01.50] 一\n[00:03.00] 二\n[00:05.10] 三\n");
  });

  it("clamps a −500 ms shift at 0 and keeps 50 ms of each cue", () => {
    const shifted = shiftCues([{ id: "1", startMs: 200, endMs: 400, text: "a" }], -500);
    expect(shifted[0]).toMatchObject({ startMs: 0, endMs: 50 });
  });

  it("reads and writes SRT and VTT blocks", () => {
    const srt = "1\r\n00:00:01,000 --> 00:00:02,5\r\n第一行\r\n两行\r\n\r\n2\r\n01:02.003 --> 01:03.000 align:start\r\nB\r\n";
    const cues = parseSubtitles(srt, "srt");
    expect(cues.map((c) => [c.startMs, c.endMs, c.text])).toEqual([[1000, 2500, "第一行\n两行"], [62003, 63000, "B"]]);
    expect(writeSubtitles(cues, "srt")).toBe("1\n00:00:01,000 --> 00:00:02,500\n第一行\n两行\n\n2\n00:01:02,003 --> 00:01:03,000\nB\n");
    const vtt = writeSubtitles(cues, "vtt");
    expect(vtt.startsWith("WEBVTT\n\n00:00:01.000 --> 00:00:02.500\n")).toBe(true);
    expect(parseSubtitles(`${vtt}\nNOTE skip\n`, "vtt")).toHaveLength(2);
  });
});

describe("spreadsheet window", () => {
  const m = { rowHeight: 28, colWidth: 120, numWidth: 48 };
  it.each([
    // view, rows, columns, expected window
    ["at the top left", { top: 0, left: 0, height: 560, width: 1200 }, 5000, 120, { firstRow: 0, lastRow: 25, firstCol: 0, lastCol: 12 }],
    ["scrolled down and across", { top: 28_000, left: 6048, height: 560, width: 1200 }, 5000, 120, { firstRow: 994, lastRow: 1025, firstCol: 48, lastCol: 62 }],
    ["past the last row and column", { top: 140_000, left: 14_400, height: 560, width: 1200 }, 5000, 120, { firstRow: 4994, lastRow: 5000, firstCol: 117, lastCol: 120 }],
    ["a grid smaller than the view", { top: 0, left: 0, height: 560, width: 1200 }, 3, 2, { firstRow: 0, lastRow: 3, firstCol: 0, lastCol: 2 }],
    ["an empty grid", { top: 300, left: 300, height: 560, width: 1200 }, 0, 0, { firstRow: 0, lastRow: 0, firstCol: 0, lastCol: 0 }],
  ])("draws the rows and columns in view and a margin, %s", (_what, view, rows, cols, expected) => {
    expect(gridWindow(view, rows, cols, m)).toEqual(expected);
  });

  it("covers every row and column that is in view", () => {
    for (const top of [0, 27, 28, 29, 5_000, 13_999]) {
      const w = gridWindow({ top, left: 0, height: 560, width: 1200 }, 5000, 120, m);
      // Data row k spans (k + 1) × 28 to (k + 2) × 28.
      const firstSeen = Math.max(0, Math.floor(top / 28) - 1);
      const lastSeen = Math.floor((top + 560) / 28) - 1;
      expect(w.firstRow).toBeLessThanOrEqual(firstSeen);
      expect(w.lastRow).toBeGreaterThan(lastSeen);
    }
    expect(sameWindow(gridWindow({ top: 0, left: 0, height: 560, width: 1200 }, 10, 10, m), { firstRow: 0, lastRow: 10, firstCol: 0, lastCol: 10 })).toBe(true);
  });
});
