import { describe, expect, it } from "vitest";
import {
  hunks,
  LINE_CELL_CAP,
  lineDiff,
  promptSimilarity,
  sentencePieces,
  slicePacer,
  splitPairs,
  tokenize,
  visibleItems,
  wordDiff,
} from "./diff.ts";

const lines = (n: number, label = "line") => Array.from({ length: n }, (_, i) => `${label} ${i + 1}`);

describe("line diff", () => {
  it("one changed middle line of 100 shows 3 rows of context each side and two folded runs", async () => {
    const before = lines(100);
    const after = [...before];
    after[49] = "changed";
    const rows = await lineDiff(before.join("\r\n"), after.join("\n"));
    expect(rows.filter((r) => r.type !== "same")).toEqual([
      { type: "del", oldNo: 50, newNo: null, text: "line 50" },
      { type: "add", oldNo: null, newNo: 50, text: "changed" },
    ]);
    const items = visibleItems(rows, true, new Set());
    expect(items.filter((i) => i.kind === "gap")).toEqual([
      { kind: "gap", start: 0, length: 46 },
      { kind: "gap", start: 54, length: 47 },
    ]);
    expect(items.filter((i) => i.kind === "row")).toHaveLength(3 + 2 + 3);
    expect(visibleItems(rows, true, new Set([0])).filter((i) => i.kind === "gap")).toHaveLength(1);
    expect(hunks(rows)).toEqual([[49, 50]]);
  });

  it("runs of one or two unchanged rows between changes stay visible", async () => {
    const rows = await lineDiff(["a", "x", "b", "c", "d", "e", "f", "g", "h", "i", "y"].join("\n"), ["a", "b", "c", "d", "e", "f", "g", "h", "i"].join("\n"));
    expect(visibleItems(rows, true, new Set()).every((i) => i.kind === "row")).toBe(true);
  });

  it("past the cell cap the middle is all deletions, then all additions", async () => {
    const side = Math.ceil(Math.sqrt(LINE_CELL_CAP)) + 1;
    const rows = await lineDiff(["head", ...lines(side, "old"), "tail"].join("\n"), ["head", ...lines(side, "new"), "tail"].join("\n"));
    const kinds = rows.map((r) => r.type).join("");
    expect(kinds).toBe(`same${"del".repeat(side)}${"add".repeat(side)}same`);
  });

  it("below the cap the table interleaves changes, deletions first on ties, and yields while it works", async () => {
    let turns = 0;
    const pacer = slicePacer(undefined, 0);
    const counted = { tick: () => { turns++; return pacer.tick(); } };
    const rows = await lineDiff("a\nb\nc\nd", "a\nx\nc\ny", counted);
    expect(rows.map((r) => `${r.type}:${r.text}`)).toEqual(["same:a", "del:b", "add:x", "same:c", "del:d", "add:y"]);
    expect(turns).toBeGreaterThan(0);
  });

  it.each([
    ["", "", []],
    ["", "a\nb", ["add", "add"]],
    ["a", "", ["del"]],
  ])("edge texts %j → %j", async (a, b, kinds) => {
    expect((await lineDiff(a, b)).map((r) => r.type)).toEqual(kinds);
  });

  it("split layout pairs removed and added rows within a run", async () => {
    const rows = await lineDiff("a\nb\nc\nz", "a\nB\nC\nD\nz");
    const pairs = splitPairs(rows, rows.map((_, i) => i));
    expect(pairs.map(([l, r]) => [l?.text ?? null, r?.text ?? null])).toEqual([
      ["a", "a"],
      ["b", "B"],
      ["c", "C"],
      [null, "D"],
      ["z", "z"],
    ]);
  });
});

describe("prompt tokens and similarity", () => {
  it("cuts words with inner hyphens and apostrophes, ideographs one by one, spaces as runs", () => {
    expect(tokenize("a well-lit  room's 夏日!")).toEqual(["a", " ", "well-lit", "  ", "room's", " ", "夏", "日", "!"]);
    expect(tokenize("x-")).toEqual(["x", "-"]);
  });

  it.each([
    ["", "  ", 1],
    ["a", "", 0],
    ["Same text", "Same text", 1],
    ["red fox", "RED cat", 0.5],
    ["a cinematic sunset over the sea", "海面上的电影感日落", 0],
  ])("similarity of %j and %j is %s", (a, b, value) => {
    expect(promptSimilarity(a, b)).toBe(value);
  });

  it("word diff counts changed non-space tokens and joins neighbours of one kind", async () => {
    const diff = await wordDiff("a red fox jumps", "a big brown fox jumps");
    expect(diff.pieces).toEqual([
      { type: "same", text: "a " },
      { type: "del", text: "red" },
      { type: "add", text: "big brown" },
      { type: "same", text: " fox jumps" },
    ]);
    expect([diff.added, diff.removed]).toEqual([2, 1]);
    expect(await wordDiff(" same ", "same")).toEqual({ pieces: [{ type: "same", text: "same" }], added: 0, removed: 0 });
  });

  it("very long prompts are compared by sentence pieces", async () => {
    expect(sentencePieces("一句。Two, three!\nfour")).toEqual(["一句", "。", "Two", ", ", "three", "!\n", "four"]);
    const long = (word: string) => Array.from({ length: 700 }, () => `${word} ${word}.`).join(" ");
    const diff = await wordDiff(long("alpha"), `${long("alpha")} omega.`);
    expect(diff.pieces.map((p) => p.type)).toEqual(["same", "add", "same"]);
    expect(diff.pieces[1]!.text).toBe(". omega");
    expect(diff.added).toBe(2);
  });
});
