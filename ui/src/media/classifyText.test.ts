// @vitest-environment node
import { describe, expect, it } from "vitest";
import { classifyTextArtifact } from "./classifyText.ts";

const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><text x="1">夏日海报</text></svg>`;
const lottie = JSON.stringify({ v: "5.7.4", fr: 30, nm: "Loading Spinner", layers: [] });
const excalidraw = JSON.stringify({ type: "excalidraw", elements: [] });

describe("classifyTextArtifact", () => {
  it.each([
    ["empty", "  \n ", ["document", "md", "text/markdown", "新建 Markdown 文档", "Markdown 文档", "low"]],
    ["SVG with text", svg, ["svg", "svg", "image/svg+xml", "夏日海报", "SVG 矢量图", "high"]],
    ["SVG after an XML prolog", `<?xml version="1.0"?>\n<svg><title>Logo *mark*</title></svg>`, ["svg", "svg", "image/svg+xml", "Logo mark", "SVG 矢量图", "high"]],
    ["SVG inside a page", `<!DOCTYPE html><html><body>${svg}</body></html>`, ["html", "html", "text/html", "HTML 交互原型页", "HTML 交互网页", "high"]],
    ["HTML title", "<html><head><title>落地页 v2</title></head></html>", ["html", "html", "text/html", "落地页 v2", "HTML 交互网页", "high"]],
    ["HTML fragment", "<div class=card>\n  <h2>价格表</h2>\n</div>", ["html", "html", "text/html", "价格表", "HTML 交互网页", "high"]],
    ["Mermaid with title", "---\ntitle: 下单流程\n---\nflowchart LR\n  A-->B", ["diagram", "mmd", "text/vnd.mermaid", "下单流程", "Mermaid 图表源码", "high"]],
    ["Mermaid comment", "%% 登录时序\nsequenceDiagram\n  A->>B: hi", ["diagram", "mmd", "text/vnd.mermaid", "登录时序", "Mermaid 图表源码", "high"]],
    ["WebVTT", "WEBVTT\n\n00:00.000 --> 00:01.000\nHi", ["subtitle", "vtt", "text/vtt", "WEBVTT", "WebVTT 字幕", "high"]],
    ["SRT", "1\n00:00:01,000 --> 00:00:02,500\n你好", ["subtitle", "srt", "application/x-subrip", "1", "SRT 字幕", "high"]],
    ["Excalidraw", excalidraw, ["diagram", "excalidraw", "application/vnd.excalidraw+json", "Excalidraw 白板架构图", "Excalidraw 图表", "high"]],
    ["Lottie", lottie, ["code", "json", "application/json", "Loading Spinner", "Lottie 动效 JSON", "high"]],
    ["JSON array", "[1, 2, 3]", ["code", "json", "application/json", "JSON 结构化数据", "JSON 数据", "high"]],
    ["JSON named by id", '{"id": "cfg-7", "name": 3}', ["code", "json", "application/json", "cfg-7", "JSON 数据", "high"]],
    ["CSV", "name,size,kind\ncat.png,12,image\ndog.png,14,image", ["spreadsheet", "csv", "text/csv", "name", "CSV 数据表", "medium"]],
    ["TSV", "名称\t尺寸\t类型\n猫\t12\t图", ["spreadsheet", "tsv", "text/tab-separated-values", "名称", "TSV 数据表", "medium"]],
    ["CSS", "/* 品牌色板 */\n:root {\n  --brand: #0d747e;\n}", ["code", "css", "text/css", "品牌色板", "CSS 样式代码", "high"]],
    ["TypeScript", "export interface Asset {\n  id: string;\n}\nexport const load = async () => {};", ["code", "ts", "text/typescript", "Asset", "TypeScript 源码", "high"]],
    ["TSX", 'import React from "react";\nexport function Card() {\n  return <Badge className="x" />;\n}', ["code", "tsx", "text/typescript", "Card", "TypeScript React (TSX)", "high"]],
    ["Python", "import os\n\ndef resize(path):\n    return path", ["code", "py", "text/x-python", "resize", "Python 源码", "high"]],
    ["Markdown, several signs", "# 发布计划\n\n- [ ] 定稿\n- [x] 初稿", ["document", "md", "text/markdown", "发布计划", "Markdown 文档", "high"]],
    ["Markdown, one sign", "先看这里\n**重点**：预算", ["document", "md", "text/markdown", "先看这里", "Markdown 文档", "medium"]],
    ["plain note", "---\n\n明天交付海报\n第二行", ["document", "md", "text/markdown", "明天交付海报", "Markdown / 文本笔记", "low"]],
  ])("%s", (_case, text, [mediaType, extension, mimeType, suggestedTitle, formatLabel, confidence]) => {
    expect(classifyTextArtifact(text)).toMatchObject({ mediaType, extension, mimeType, suggestedTitle, formatLabel, confidence });
  });

  it.each([
    ["a single CSV line is a note", "a,b,c", "document"],
    ["two CSV lines are a table", "a,b,c\n1,2,3", "spreadsheet"],
    ["uneven commas are no table", "a,b,c\n1,2", "document"],
    ["braces forbid a table", "a,b,{c}\n1,2,3", "document"],
    ["three CSV lines are a table", "a,b,c\n1,2,3\n4,5,6", "spreadsheet"],
    ["a brace in the first of three lines forbids a table", "a,{b},c\n1,2,3\n4,5,6", "document"],
    ["a graph LR line is a Mermaid diagram", "graph LR\n  A --> B", "diagram"],
    ["broken JSON goes on to the next rules", "{ not: json }", "document"],
    ["CSS words inside a script are not CSS", ".a { color: red; }\nconst x = 1;", "document"],
  ])("%s", (_case, text, mediaType) => {
    expect(classifyTextArtifact(text).mediaType).toBe(mediaType);
  });

  it("names the code language and cuts long titles at 42 characters", () => {
    expect(classifyTextArtifact("flowchart TD\nA-->B")).toMatchObject({ codeLanguage: "mermaid" });
    expect(classifyTextArtifact("plain words").codeLanguage).toBeUndefined();
    const long = `# ${"标".repeat(50)}`;
    expect(classifyTextArtifact(long).suggestedTitle).toBe(`${"标".repeat(42)}…`);
  });
});
