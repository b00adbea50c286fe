/** Texts of the sample vault's text assets: demonstration content only. */

export const BRIEF_MD = `# 青柠气泡水发布会策划简报

## 目标
- 在 6 月新品发布会上讲清「零糖、真果汁、气泡更细」三个卖点
- 为社媒准备可复用的主视觉、预告片和落地页

## 受众
一二线城市 22–35 岁、关注健康饮品的年轻白领。

## 交付物
1. 主讲 Deck（6 页）
2. 发布会落地页原型
3. 15 秒预告片与字幕
`;

export const LANDING_HTML = `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>青柠气泡水 · 新品发布</title>
<style>
  body { margin: 0; font-family: sans-serif; background: #0e7c86; color: #fff; }
  .hero { padding: 96px 24px; text-align: center; }
  .count { font-size: 48px; letter-spacing: 4px; }
</style>
</head>
<body>
<section class="hero">
  <h1>零糖 · 真果汁 · 更细的气泡</h1>
  <p>6 月 18 日 20:00 线上发布</p>
  <div class="count" id="count">--:--:--</div>
</section>
<script>
  const launch = Date.parse("2025-06-18T20:00:00+08:00");
  setInterval(() => {
    const left = Math.max(0, launch - Date.now());
    const h = String(Math.floor(left / 3600000)).padStart(2, "0");
    const m = String(Math.floor(left / 60000) % 60).padStart(2, "0");
    const s = String(Math.floor(left / 1000) % 60).padStart(2, "0");
    document.getElementById("count").textContent = h + ":" + m + ":" + s;
  }, 1000);
</script>
</body>
</html>
`;

export const LOGO_SVG_V1 = `<svg xmlns="http://www.w3.org/2000/svg" width="760" height="400" viewBox="0 0 760 400">
  <rect width="760" height="400" fill="#ffffff"/>
  <circle cx="200" cy="200" r="120" fill="none" stroke="#0e7c86" stroke-width="10"/>
  <path d="M200 80 L200 320 M80 200 L320 200 M115 115 L285 285 M285 115 L115 285" stroke="#0e7c86" stroke-width="6"/>
  <text x="360" y="220" font-family="sans-serif" font-size="64" fill="#0e7c86">LIME</text>
</svg>
`;

export const LOGO_SVG_V2 = `<svg xmlns="http://www.w3.org/2000/svg" width="760" height="400" viewBox="0 0 760 400">
  <rect width="760" height="400" fill="#f5fbe9"/>
  <circle cx="200" cy="200" r="120" fill="#c8f560" stroke="#0e7c86" stroke-width="10"/>
  <path d="M200 80 L200 320 M80 200 L320 200 M115 115 L285 285 M285 115 L115 285" stroke="#ffffff" stroke-width="6"/>
  <text x="360" y="220" font-family="sans-serif" font-size="64" font-weight="700" fill="#0e7c86">LIME</text>
</svg>
`;

export const COUNTDOWN_TS_V1 = `export function countdown(target: Date, now = new Date()): string {
  const left = Math.max(0, target.getTime() - now.getTime());
  const hours = Math.floor(left / 3_600_000);
  const minutes = Math.floor(left / 60_000) % 60;
  return \`\${hours}h \${minutes}m\`;
}
`;

export const COUNTDOWN_TS_V2 = `const pad = (n: number) => String(n).padStart(2, "0");

/** Time left until the launch, as hh:mm:ss. */
export function countdown(target: Date, now = new Date()): string {
  const left = Math.max(0, target.getTime() - now.getTime());
  const hours = Math.floor(left / 3_600_000);
  const minutes = Math.floor(left / 60_000) % 60;
  const seconds = Math.floor(left / 1000) % 60;
  return \`\${pad(hours)}:\${pad(minutes)}:\${pad(seconds)}\`;
}
`;

export const BUDGET_CSV = `渠道,预算(万元),预估曝光(万),负责人
小红书,45,820,林悦
抖音,60,1500,周航
B站,20,380,陈可
公众号,12,160,林悦
线下快闪,30,45,赵一
`;

export const FLOW_MMD = `flowchart LR
  A[刷到预告片] --> B{点击落地页}
  B -->|预约| C[发布会提醒]
  B -->|离开| D[再营销广告]
  C --> E[直播间下单]
  D --> B
`;

export const TEASER_SRT = `1
00:00:00,000 --> 00:00:01,200
夏天，需要一点清醒

2
00:00:01,200 --> 00:00:02,400
零糖，真果汁

3
00:00:02,400 --> 00:00:03,200
更细的气泡

4
00:00:03,200 --> 00:00:04,000
青柠气泡水 · 6 月 18 日见
`;

export const REPORT_TEXT = `Consumer Insight Report
Sparkling lime drinks: who buys them and why.
Demonstration document.
`;

export const ARCHIVE_FILES: ReadonlyArray<readonly [path: string, mediaType: string, mimeType: string, text: string]> = [
  [
    "README.md",
    "document",
    "text/markdown",
    "# 品牌组件包\n\n设计令牌、Hero 卡片组件与渠道价格表，供落地页和活动页复用。\n",
  ],
  [
    "src/tokens.css",
    "code",
    "text/css",
    ":root {\n  --brand-teal: #0e7c86;\n  --brand-lime: #c8f560;\n  --radius-card: 20px;\n}\n",
  ],
  [
    "src/HeroCard.tsx",
    "code",
    "text/typescript",
    'export function HeroCard({ title }: { title: string }) {\n  return <section className="hero-card">{title}</section>;\n}\n',
  ],
  ["data/pricing.csv", "spreadsheet", "text/csv", "规格,零售价\n330ml,5.5\n500ml,7.9\n"],
];
