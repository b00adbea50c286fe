/*
 * Holds the text content of the sample files: four documents as string constants and the slides as
 * a list built on request. The constants are views of string literals, so they stay valid for the
 * whole run and can be copied from at any time. Everything between the raw string delimiters is
 * file content, so indentation or remarks added there end up in the sample asset. The palette
 * colours are written out in each text, with no shared constant, so a change of colour has to be
 * repeated in each.
 */
#include "vault/sample_texts.h"

namespace brevonix::vault::sample_texts {

// The text starts right after the opening parenthesis so that the heading is on the file's first
// line, with no blank line before it.
const std::string_view kDesignSpecMarkdown = R"md(# 翠隼 · QUON 4.1 全模态暗房视觉规范

## 1. 核心美学基因

- 主色：玄墨黑 `#141312` 作为画布与暗房底色，宋瓷青 `#5eb3b8` 作为交互与信息主色。
- 点缀：暗金 `#dfa944` 只用于定稿封面、星标与血缘高亮，克制出现，强调结论。
- 版式：瑞士网格、充足留白，文字层级不超过三级。

## 2. File-over-App 数据承诺

- 每一份原始文件都以原格式保存在金库的 `assets` 目录下，按年、月与资产 ID 分层，旁边是它的 `meta.json`。
- 删除 SQLite 缓存之后，整个搜索索引与血缘图谱都可以从这些 `meta.json` 完整重建。
- 没有私有容器格式，离开翠隼也能直接使用全部资产。

## 3. 商业交付清单

- 图片交付时剥离提示词等元数据，避免创作过程外泄。
- 按模态自动分文件夹打包：图片、视频、文档、矢量与网页各归其位。
- 单文件离线客户画廊：客户可星标、逐页翻阅并导出反馈。
)md";

// The named delimiter is needed here: url(#bg) followed by a quote would end a plain raw string.
// The viewBox equals the width and height, so one unit is one pixel at natural size. Ring and
// dashes share the centre (320, 196); the outer ring reaches down to about 306, clear of the
// caption at 352.
const std::string_view kEmblemSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="420" viewBox="0 0 640 420">
  <title>青瓷月轮矢量徽标</title>
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#11181c"/>
      <stop offset="1" stop-color="#1b343b"/>
    </linearGradient>
    <linearGradient id="ring" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#5eb3b8"/>
      <stop offset="1" stop-color="#dfa944"/>
    </linearGradient>
  </defs>
  <rect x="0" y="0" width="640" height="420" rx="20" fill="url(#bg)"/>
  <circle cx="320" cy="196" r="108" fill="none" stroke="url(#ring)" stroke-width="4"/>
  <circle cx="320" cy="196" r="74" fill="none" stroke="#5eb3b8" stroke-opacity="0.38" stroke-width="2" stroke-dasharray="6 8"/>
  <path d="M244 232 C 286 170, 338 150, 402 168 C 356 178, 318 206, 296 248 C 282 236, 264 232, 244 232 Z" fill="#5eb3b8" fill-opacity="0.88"/>
  <circle cx="378" cy="142" r="6" fill="#dfa944"/>
  <text x="320" y="352" text-anchor="middle" fill="#f3efe9" font-size="18" letter-spacing="6" font-family="sans-serif">QUON · 翠隼 4.1</text>
</svg>
)svg";

// Style and script are inline, so the card works as a single file. The script finds swatches by
// data-hex and reads data-name for the label; a new button needs both, plus its own background
// style. The starting text and colour of the output line repeat the first swatch by hand.
const std::string_view kPaletteCardHtml = R"html(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>翠隼暗房色卡交互器</title>
<style>
  body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
         background: #141312; color: #f3efe9; font-family: sans-serif; }
  .card { width: 420px; padding: 28px; border-radius: 16px; background: #1d1c1a; box-shadow: 0 12px 40px rgba(0,0,0,.45); }
  .hint { color: #9a958d; font-size: 13px; }
  .grid { display: grid; grid-template-columns: repeat(4, 1fr); gap: 10px; margin: 18px 0; }
  button { height: 64px; border: 0; border-radius: 10px; color: #141312; cursor: pointer; font-size: 12px; }
  #output { font-size: 15px; color: #5eb3b8; }
</style>
</head>
<body>
<div class="card">
  <h1>翠隼 4.1 东方色系交互色卡</h1>
  <p class="hint">点击任意色块，切换当前主色。</p>
  <div class="grid">
    <button data-name="宋瓷青" data-hex="#5eb3b8" style="background:#5eb3b8">宋瓷青</button>
    <button data-name="鎏暗金" data-hex="#dfa944" style="background:#dfa944">鎏暗金</button>
    <button data-name="朱砂红" data-hex="#c84b31" style="background:#c84b31">朱砂红</button>
    <button data-name="花青靛" data-hex="#2d4263" style="background:#2d4263">花青靛</button>
  </div>
  <p id="output">当前主色：宋瓷青 (#5eb3b8)</p>
</div>
<script>
  const output = document.getElementById("output");
  document.querySelectorAll("button[data-hex]").forEach((button) => {
    button.addEventListener("click", () => {
      const hex = button.dataset.hex;
      output.textContent = "当前主色：" + button.dataset.name + " (" + hex + ")";
      output.style.color = hex;
    });
  });
</script>
</body>
</html>
)html";

// Each role has one token, and the lookup returns the first match, so 'accent' gives #5eb3b8. A
// second token with the same role would not be reached by it.
const std::string_view kTokensTypeScript = R"ts(export interface VexPaletteToken {
  name: string;
  hex: string;
  role: 'surface' | 'accent' | 'highlight';
}

export const VEX_DARKROOM_TOKENS: readonly VexPaletteToken[] = [
  { name: '玄墨黑', hex: '#141312', role: 'surface' },
  { name: '宋瓷青', hex: '#5eb3b8', role: 'accent' },
  { name: '鎏暗金', hex: '#dfa944', role: 'highlight' },
] as const;

export function resolveAccentHex(role: VexPaletteToken['role']): string {
  const token = VEX_DARKROOM_TOKENS.find((t) => t.role === role);
  return token ? token.hex : '#5eb3b8';
}
)ts";

// Each slide is a title followed by its lines of text. The deck's title and prompt in the sample
// table both speak of four pages, so adding or removing a slide means changing them too.
std::vector<media_multimodal::DeckSlide> deck_slides() {
    return {
        {"翠隼 · QUON 4.1 全模态商业发行提案",
         {"让每一次生成都有归处 — 图片 / 视频 / PPT / 文档 / 矢量 / 互动网页统一本地金库",
          "100% File-over-App 架构：原始文件 + meta.json 永久自主可控"}},
        {"创作者全链路痛点与解决方案",
         {"跨平台零碎归档：自动捕获 ChatGPT / Claude / Gemini / Sora / Gamma / 即梦 资产",
          "全模态 FTS5 毫秒检索：直接搜 PPT 内页文字、PDF 摘录、代码与提示词"}},
        {"跨模态血缘演进与在线精修",
         {"视频抽帧 -> 视觉参考图 -> 互动网页原型，一棵 DAG 血缘树全链路可回溯",
          "内置 Markdown / SVG / HTML / 代码在线版本编辑，一键保存 V2 并设为定稿封面"}},
        {"工作室级商业交付",
         {"批量脱敏导出 + 按模态自动分文件夹", "单文件离线全模态提案画廊：支持客户星标、逐页翻阅 PPT 与导出 JSON 反馈"}},
    };
}

}  // namespace brevonix::vault::sample_texts
