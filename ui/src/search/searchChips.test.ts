import { describe, expect, it } from "vitest";
import {
  applyTagSuggestion,
  clearChipTokens,
  pillIsActive,
  removeChipToken,
  searchChips,
  togglePillToken,
  tokenizeSearch,
} from "./searchChips.ts";

const shown = (text: string, lang: "zh" | "en" = "zh") =>
  searchChips(text, lang).map((chip) => `${chip.excluded ? "-" : ""}${chip.label}: ${chip.value}`);

describe("search tokens", () => {
  it("splits at white space outside quotes and keeps quotes only in the raw text", () => {
    expect(tokenizeSearch('cat  "red car"\u3000tag:"a b"')).toEqual([
      { raw: "cat", text: "cat" },
      { raw: '"red car"', text: "red car" },
      { raw: 'tag:"a b"', text: "tag:a b" },
    ]);
    expect(tokenizeSearch('"" ')).toEqual([{ raw: '""', text: "" }]);
  });
});

describe("search chips", () => {
  it.each([
    ['cat "two words" type:vid', ["模态: 视频"]],
    ["-#draft", ["-排除标签: #draft"]],
    ["#a|b", ["标签: #a | b"]],
    ["tag:海报", ["标签: #海报"]],
    ["hit:no", ["-爆款: 否"]],
    ["-hit:no", ["爆款: 是"]],
    ["ext:png sort:oldest", []],
    ["status:review|ready|nonsense", ["状态: 待审 / 待发"]],
    ["status:nonsense", []],
    ["-published:xhs|wx", ["-未发渠道: 小红书 / 公众号"]],
    ["-unpublished:xhs", ["已发渠道: 小红书"]],
    ["来源：即梦", ["来源: 即梦 AI"]],
    ["ratio:16/9 aspect:竖版", ["比例: 16:9", "画幅: 竖版"]],
    ["stars:3+ rating:>4 star:<0 stars:<=5 stars:=2 stars:6", ["评分: ≥3★", "评分: ≥5★", "评分: ≤0★", "评分: ≤5★", "评分: 2★"]],
    ["has:批注 -has:psd", ["包含: 修改批注", "-不含: PSD 源文件"]],
    ["date:7天 time:3w date:tomorrow", ["时间: 近 7 天", "时间: 近 3 周"]],
    ["- -: type: foo:bar", []],
  ])("%s", (text, chips) => {
    expect(shown(text)).toEqual(chips);
  });

  it("follows the interface language", () => {
    expect(shown("type:ppt provider:doubao date:12h hit:1", "en")).toEqual([
      "Modality: Slides",
      "Source: Doubao",
      "Date: Last 12h",
      "Viral Hit: Yes",
    ]);
  });
});

describe("editing the search through chips and pills", () => {
  it("removes only the first occurrence of a chip's token and clears all chips", () => {
    expect(removeChipToken("type:image cat type:image", "type:image")).toBe("cat type:image");
    expect(removeChipToken('"tag:a b" cat', '"tag:a b"')).toBe("cat");
    expect(clearChipTokens("cat #x stars:5 sort:oldest", "zh")).toBe("cat sort:oldest");
  });

  it.each([
    ["type:image cat", "type:video", "type:video cat"],
    ["type:video cat", "type:video", "cat"],
    ["rating:>=4", "stars:5", "stars:5"],
    ["cat", "stars:>=4", "cat stars:>=4"],
    ["stars:4+", "stars:>=4", ""],
    ["cat date:week", "date:7d", "cat"],
    ["-published:xhs -pub:wechat", "-published:wechat", "-published:xhs"],
  ])("toggling a pill on %j with %s gives %j", (text, pill, result) => {
    expect(togglePillToken(text, pill)).toBe(result);
  });

  it("shows a pill as active only when a token has its meaning", () => {
    expect(pillIsActive("stars:4+", "stars:>=4")).toBe(true);
    expect(pillIsActive("-hit:false", "hit:true")).toBe(true);
    expect(pillIsActive("hit:false", "hit:true")).toBe(false);
  });

  it("places a chosen tag suggestion", () => {
    expect(applyTagSuggestion("", "海报")).toBe("#海报 ");
    expect(applyTagSuggestion("cat #po", "poster")).toBe("cat #poster ");
    expect(applyTagSuggestion("cat ", "poster")).toBe("cat #poster ");
  });
});
