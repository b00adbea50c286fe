import { afterEach, describe, expect, it, vi } from "vitest";
import { plainPost, postMetrics, stripMarkdown, threadSplit } from "./post.ts";
import { copyArticle, renderMarkdownArticle, renderMarkdownPreview, replaceLinks } from "./render.ts";

/** Parses rendered HTML and lists what could run script or load from an unsafe address. */
function dangers(html: string): string[] {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  const found: string[] = [];
  for (const el of Array.from(doc.body.querySelectorAll("*"))) {
    const tag = el.tagName.toLowerCase();
    if (!["section", "p", "h1", "h2", "h3", "h4", "a", "img", "figure", "figcaption", "strong", "em", "del", "code", "pre", "span", "sup", "br", "hr", "ul", "ol", "li", "blockquote", "table", "thead", "tbody", "tr", "th", "td", "div"].includes(tag)) {
      found.push(`element ${tag}`);
    }
    for (const attr of Array.from(el.attributes)) {
      if (!["style", "href", "src", "alt", "id", "target", "rel"].includes(attr.name)) found.push(`attribute ${attr.name}`);
      if ((attr.name === "href" || attr.name === "src") && !/^(https?:|mailto:|#|\/(?!\/)|data:image\/)/i.test(attr.value)) {
        found.push(`address ${attr.value}`);
      }
    }
  }
  return found;
}

describe("markdown renderer safety", () => {
  const hostile = [
    "<script>alert(1)</script>",
    "<img src=x onerror=alert(1)>",
    "[click](javascript:alert(1))",
    "[click](JaVaScRiPt:alert(1))",
    "[click](java\tscript:alert(1))",
    "[x](data:text/html;base64,PHNjcmlwdD4=)",
    "![a](javascript:alert(1))",
    '![a" onerror="alert(1)](https://ok.example/a.png)',
    '[a](https://ok.example/"onmouseover="alert(1))',
    "![a](//evil.example/x.png)",
    "![a](data:image/svg+xml;utf8,<svg onload=alert(1)>)",
    "`<b onclick=x>`",
    "# <iframe src=javascript:1>",
    "| <a href=javascript:1>x</a> | b |\n| --- | --- |\n| <svg/onload=1> | c |",
    "> <style>*{}</style>",
    "- [x] <object data=x>",
    "```\n</code></pre><script>1</script>\n```",
    "\uE0000\uE001 [a](https://ok.example/*x*) **b**",
    "[**a**](vbscript:msgbox(1))",
  ];
  it.each(hostile)("keeps only safe markup for %j", (input) => {
    expect(dangers(renderMarkdownPreview(input).html)).toEqual([]);
    expect(dangers(renderMarkdownArticle(input, { theme: "xhs" }))).toEqual([]);
  });

  it("drops unsafe links to their text and unsafe images to faded alt text", () => {
    const html = renderMarkdownPreview("see [docs](javascript:alert(1)) and ![chart](ftp://host/a.png) and [ok](https://a.example/x?a=1&b=2)").html;
    const doc = new DOMParser().parseFromString(html, "text/html");
    const links = Array.from(doc.querySelectorAll("a"));
    expect(links.map((a) => a.getAttribute("href"))).toEqual(["https://a.example/x?a=1&b=2"]);
    expect(links[0]!.getAttribute("target")).toBe("_blank");
    expect(doc.body.textContent).toContain("see docs and [chart]");
    expect(doc.querySelector("img")).toBeNull();
  });
});

describe("markdown structure", () => {
  it("numbers repeated heading slugs and names punctuation-only headings 'section'", () => {
    const { toc } = renderMarkdownPreview("# Hello World\n## Hello World\n### ！？…\n#### `Code` *x*");
    expect(toc).toEqual([
      { id: "md-hello-world", level: 1, text: "Hello World" },
      { id: "md-hello-world-2", level: 2, text: "Hello World" },
      { id: "md-section", level: 3, text: "！？…" },
      { id: "md-code-x", level: 4, text: "Code x" },
    ]);
  });

  it("gives each web address one footnote in article mode, listed once at the end", () => {
    const md = "[A](https://a.example) then [again](https://a.example) and [B](https://b.example)\n\nmore";
    const html = renderMarkdownArticle(md);
    expect(html.match(/\[1\]/g)).toHaveLength(3);
    expect(html.match(/参考链接/g)).toHaveLength(1);
    expect(html.lastIndexOf("参考链接")).toBeGreaterThan(html.lastIndexOf("more"));
    expect(html).toContain("B：https://b.example");
    expect(renderMarkdownArticle(md, { wechatSafeLinks: false })).not.toContain("参考链接");
    expect(renderMarkdownPreview(md).html).not.toContain("参考链接");
  });

  it.each([
    ["open brackets", "[".repeat(65_000)],
    ["open brackets and one link mark", "[".repeat(65_000) + "](x"],
    ["closed labels before one link mark", "[a] ".repeat(16_000) + "](x"],
    ["labels whose address never closes", "[a](b".repeat(13_000)],
  ])("renders 64 KB of %s without searching the rest of the line from each", (_, line) => {
    const started = performance.now();
    const html = renderMarkdownPreview(line).html;
    expect(performance.now() - started).toBeLessThan(2_000);
    expect(html).toContain(line.slice(0, 1_000));
  });

  // The scanner finds what the expressions it replaced found, on every short line of link marks.
  it("reads links and images as the expressions did", () => {
    const TARGET = String.raw`((?:[^()\s]|\([^()\s]*\))+)`;
    const link = new RegExp(`\\[([^\\]]+)\\]\\(${TARGET}(?:\\s+&quot;[^)]*?&quot;)?\\)`, "g");
    const image = new RegExp(`!\\[([^\\]]*)\\]\\(${TARGET}(?:\\s+&quot;[^)]*?&quot;)?\\)`, "g");
    const pieces = ["[", "]", "(", ")", "!", "a", " ", "&quot;"];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    for (let n = 0; n < 20_000; n += 1) {
      let line = "";
      for (let k = next() % 14; k > 0; k -= 1) line += pieces[next() % pieces.length];
      const mark = (label: string, target: string) => `<${label}|${target}>`;
      expect(replaceLinks(line, false, mark), line).toBe(line.replace(link, (_m, l: string, t: string) => mark(l, t)));
      expect(replaceLinks(line, true, mark), line).toBe(line.replace(image, (_m, l: string, t: string) => mark(l, t)));
    }
  });

  it("reads a table only with its separator line", () => {
    expect(renderMarkdownPreview("| a | b |\n| :--: | --: |\n| 1 | 2 |").html).toMatch(/<th style="text-align:center.*<th style="text-align:right/);
    const plain = renderMarkdownPreview("| a | b |\n| 1 | 2 |").html;
    expect(plain).not.toContain("<table");
    expect(plain.startsWith("<p")).toBe(true);
  });

  it("uses a valid custom accent and ignores an invalid one", () => {
    expect(renderMarkdownArticle("### t", { customAccentHex: " #abc " })).toContain("color:#abc");
    expect(renderMarkdownArticle("### t", { customAccentHex: "red;background:url(x)" })).toContain("color:#0e7c86");
  });
});

describe("plain post", () => {
  it("numbers second-level headings and marks lists, tasks, quotes and rules", () => {
    const md = "# 标题\n正文 **粗**\n## 第一\n- 项\n- [x] 完成\n- [ ] 待办\n> 引语\n---\n## 第二\n1. 一";
    expect(plainPost(md)).toBe("【标题】\n正文 粗\n\n▎01 · 第一\n• 项\n✓ 完成\n○ 待办\n「引语」\n──────────\n\n▎02 · 第二\n1. 一");
  });

  it("adds only the hashtags the text lacks, ignoring letter case", () => {
    expect(plainPost("好物 #AI绘画", ["ai绘画", "#新品", "设 计", ""])).toBe("好物 #AI绘画\n\n#新品 #设计");
  });

  // The links and images are replaced by a scan, not an expression; these are the expressions'
  // own answers, nested and unclosed brackets included.
  it.each([
    ["see [the docs](https://x.y/a) now", "see the docs now"],
    ["![cat](c.png) and ![ ](d.png)", "[图：cat] and"],
    ["[a [b](u) c", "a [b c"],
    ["[a](u [b](v)", "a"],
    ["[](u) [x]y(z) [ok](", "[](u) [x]y(z) [ok]("],
    ["![a](u)[b](v)![c]", "[图：a]b![c]"],
    ["[one\ntwo](u) ![](x) [[x](y)]", "one\ntwo  [x]"],
    ["no links] here) [", "no links] here) ["],
  ])("strips %j", (md, words) => {
    expect(stripMarkdown(md)).toBe(words);
  });
});

describe("thread split", () => {
  it("keeps a text of 280 characters as one unnumbered post", () => {
    const text = "短句。".repeat(93) + "好";
    expect(Array.from(text)).toHaveLength(280);
    expect(threadSplit(text)).toEqual([text]);
  });

  it("numbers posts i/n and keeps each within the limit", () => {
    const text = Array.from({ length: 15 }, (_, i) => `This is sentence number ${i} of the thread.`).join(" ");
    const posts = threadSplit(text);
    expect(posts).toHaveLength(3);
    posts.forEach((post, i) => {
      expect(post.endsWith(`\n\n${i + 1}/3`)).toBe(true);
      expect(Array.from(post).length).toBeLessThanOrEqual(280);
    });
    expect(posts.map((p) => p.replace(/\n\n\d\/3$/, "")).join(" ")).toBe(text);
  });

  it("cuts a sentence without stops at its last blank past half the width, else at the width", () => {
    const words = Array.from({ length: 120 }, (_, i) => `w${i}`).join(" ");
    const posts = threadSplit(words, 80);
    posts.forEach((post) => expect(Array.from(post).length).toBeLessThanOrEqual(80));
    expect(posts.map((p) => p.replace(/\n\n\d+\/\d+$/, "")).join(" ")).toBe(words);
    const solid = threadSplit("字".repeat(200), 80);
    expect(solid.map((p) => p.replace(/\n\n\d+\/\d+$/, "")).join("")).toBe("字".repeat(200));
  });

  // Each of these took seconds to split or strip when the text was read again for every cut or
  // every bracket; now each takes milliseconds.
  it.each([
    ["words", "word ".repeat(13_000)],
    ["one long word", "字".repeat(65_000)],
    ["open brackets", "[".repeat(65_000)],
    ["unclosed links", "[a](".repeat(16_000)],
  ])("splits and strips 64 KB of %s in linear time", (_, text) => {
    const started = performance.now();
    const posts = threadSplit(text, 280);
    plainPost(text);
    expect(performance.now() - started).toBeLessThan(2_000);
    expect(posts.length).toBeGreaterThan(200);
    posts.forEach((post) => expect(Array.from(post).length).toBeLessThanOrEqual(280));
  });
});

describe("post metrics", () => {
  it.each([
    ["a".repeat(22), true, false],
    ["字".repeat(22), true, true],
    ["字".repeat(20), false, false],
  ])("title %j: xhs over %s, wechat over %s", (title, xhs, wechat) => {
    const m = postMetrics(title, "body");
    expect([m.xhsTitleOver, m.wechatTitleOver]).toEqual([xhs, wechat]);
  });
});

describe("article copy", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("writes HTML and Markdown together, and falls back to the HTML as plain text", async () => {
    const write = vi.fn(async () => {});
    const writeText = vi.fn(async () => {});
    class Item {
      constructor(public types: Record<string, Blob>) {}
    }
    vi.stubGlobal("ClipboardItem", Item);
    vi.stubGlobal("navigator", { clipboard: { write, writeText } });
    expect(await copyArticle("# Hi")).toBe(true);
    const item = (write.mock.calls[0] as unknown as [Item[]])[0][0]!;
    expect(Object.keys(item.types)).toEqual(["text/html", "text/plain"]);
    const plainText = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(item.types["text/plain"]!);
    });
    expect(plainText).toBe("# Hi");
    expect(writeText).not.toHaveBeenCalled();

    write.mockRejectedValueOnce(new Error("refused"));
    expect(await copyArticle("# Hi")).toBe(true);
    expect((writeText.mock.calls[0] as unknown as [string])[0]).toMatch(/^<section/);

    write.mockRejectedValueOnce(new Error("refused"));
    writeText.mockRejectedValueOnce(new Error("denied"));
    expect(await copyArticle("# Hi")).toBe(false);
  });
});
