// Browser run of the interface's words over the demonstration bridge in Chromium.
//
// Serves ui/dist (or $UI_DIST) and opens "/?demo=1". Visits the main views (the workbench with
// its title bar, sidebar, gallery in grid and list layout, inspector and footer; an asset's
// context menu; the command palette; the shortcut sheet; the asset viewer; the conversations
// and the prompt templates) twice:
// - in the default language, no visible text and no title, aria-label or placeholder carries a
//   Mac key sign or the Mac's names for the system and its file browser;
// - after the language preference is switched to English, no visible text or attribute carries
//   a Chinese character, except inside the elements that draw the sample vault's own data
//   (USER_DATA below: titles, tags, prompts, project and category names, notes).
// Saves a screenshot of each English view into $E2E_SCREENSHOT_DIR, else a fresh temporary
// folder. Exits non-zero on failure, listing every offending text with where it was drawn.
//
//   node tests/e2e/demo-words.mjs        (after a vite build; CTest runs every demo-*.mjs)

import path from "node:path";
import { runWithDeadline, watchProblems, startDemo } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 15_000;

const MAC_WORDS = /⌘|⌥|Finder|访达|macOS/u;
const CHINESE = /[\u3400-\u9fff\uf900-\ufaff]/u;

// The elements that draw the sample vault's own data (titles, excerpts, tags, projects,
// categories, smart folders, conversations, plug-in titles), whose words are the user's.
const USER_DATA = [
  ".asset-card__title",
  ".asset-card__meta",
  ".asset-card__excerpt",
  ".asset-row__title",
  ".asset-row__tags",
  ".asset-row__project",
  ".side-entry__label",
  ".side-section__body .side-entry",
  ".found-box__row",
  ".tab-bar__label",
  ".inspector__title",
  ".inspector-chip",
  ".inspector-prompt",
  ".inspector-notes",
  ".inspector-section > p.inspector-muted",
  '.palette__row:is([data-entry="proj"], [data-entry="cat"], [data-entry="tag"], [data-entry="smart"]) .palette__label',
  ".viewer-title",
  ".stage-card > div:last-of-type",
  ".plugin-panel__title",
  ".conv-card__head h4",
  ".conv-card__placeholder",
  ".conv-card__prompt",
  ".conv-card__chips",
  ".conv-card__assign .cat-chip",
  ".tpl-card h4",
  // A template's note line runs its tags and kit name into its counts.
  ".tpl-card .cat-note",
  ".tpl-var__name",
  ".tpl-filled",
];
// Attributes that name user data on an element whose other words are the interface's.
const USER_DATA_ATTRIBUTES = [
  ['[data-testid="asset-viewer"]', "aria-label"],
  [".tpl-var input", "placeholder"],
  [".inspector-grid__cell", "title"],
];

// The sidebar entries the run follows, in each language.
const CHINESE_LABELS = { all: "全部 AI 资产", conversations: "按对话分组", templates: "提示词与风格" };
const ENGLISH_LABELS = { all: "All AI Assets", conversations: "By Conversation", templates: "Prompts & Styles" };

/**
 * The texts of the page a reader sees: visible text nodes (with the element drawing them) and
 * the title, aria-label and placeholder of visible elements; those inside `skip` are left out.
 */
function pageWords([skip, skipAttributes]) {
  const out = [];
  const excluded = (element) => skip.length > 0 && element.closest(skip.join(",")) !== null;
  const where = (element) => {
    const parts = [];
    for (let node = element; node && parts.length < 3 && node !== document.body; node = node.parentElement) {
      parts.unshift(node.tagName.toLowerCase() + (node.classList.length ? `.${[...node.classList].join(".")}` : ""));
    }
    return parts.join(" > ");
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const parent = node.parentElement;
    if (!text || !parent || parent.closest("script,style,noscript")) continue;
    if (!parent.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) || excluded(parent)) continue;
    out.push({ text, where: where(parent) });
  }
  for (const element of document.body.querySelectorAll("[title],[aria-label],[placeholder]")) {
    if (!element.checkVisibility({ checkVisibilityCSS: true }) || excluded(element)) continue;
    for (const name of ["title", "aria-label", "placeholder"]) {
      if (skipAttributes.some(([selector, attribute]) => attribute === name && element.matches(selector))) continue;
      const text = element.getAttribute(name);
      if (text) out.push({ text, where: `${where(element)} [${name}]` });
    }
  }
  return out;
}

/** Each view's offending texts, as "view: text (where)" lines. */
async function offending(page, view, pattern, skip, skipAttributes = []) {
  const words = await page.evaluate(pageWords, [skip, skipAttributes]);
  return words.filter(({ text }) => pattern.test(text)).map(({ text, where }) => `${view}: ${JSON.stringify(text)} (${where})`);
}

async function settled(page) {
  await page
    .waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"), null, { timeout: 8000 })
    .catch(() => {});
}

/**
 * Opens each main view in turn and hands it to `check` by name; every view is closed again
 * before the next, so the gallery is back in its default layout at the end.
 */
async function visitViews(page, check, labels) {
  const firstCard = page.locator(".gallery [data-asset-id]").first();
  await firstCard.click();
  await page.locator(".inspector").first().waitFor();
  await settled(page);
  await check("workbench");

  await firstCard.click({ button: "right" });
  const menu = page.getByRole("menu").first();
  await menu.waitFor();
  await settled(page);
  await check("context-menu");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });

  await firstCard.click({ modifiers: ["Control"] });
  await page.locator(".gallery [data-asset-id]").nth(1).click({ modifiers: ["Control"] });
  await page.getByRole("complementary", { name: /^(批量检视|Batch Inspector)$/u }).waitFor();
  await settled(page);
  await check("batch-inspector");
  await firstCard.click();

  await page.getByRole("button", { name: /\(Alt\+4\)/u }).click();
  await page.locator('.gallery[data-layout="list"] .asset-row').first().waitFor();
  await settled(page);
  await check("list");
  await page.getByRole("button", { name: /\(Alt\+1\)/u }).click();
  await page.locator('.gallery[data-layout="justified"]').waitFor();

  await page.keyboard.press("Control+j");
  const palette = page.locator(".palette").first();
  await palette.waitFor();
  await settled(page);
  await check("palette");
  await page.keyboard.press("Escape");
  await palette.waitFor({ state: "detached" });

  await page.locator("body").press("?");
  const sheet = page.locator(".help-panel").first();
  await sheet.waitFor();
  await settled(page);
  await check("shortcut-sheet");
  await page.keyboard.press("Escape");
  await sheet.waitFor({ state: "detached" });

  await firstCard.dblclick();
  const viewer = page.getByTestId("asset-viewer");
  await viewer.waitFor();
  await settled(page);
  await check("viewer");
  await page.keyboard.press("Escape");
  await viewer.waitFor({ state: "detached" });

  // The catalogue's own views, reached from the sidebar, then back to the gallery.
  for (const [view, name] of [
    ["conversations", labels.conversations],
    ["templates", labels.templates],
  ]) {
    await page.locator(".sidebar .side-entry", { hasText: name }).first().click();
    await page.locator(".gallery").waitFor({ state: "detached" });
    await page.waitForLoadState("networkidle");
    await settled(page);
    await check(view);
  }
  await page.locator(".sidebar .side-entry", { hasText: labels.all }).first().click();
  await page.locator(".gallery [data-asset-id]").first().waitFor();
}

async function run() {
  const { server, origin, shotDir, browser } = await startDemo();
  try {
    const { page } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(`${origin}/?demo=1`);
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    await page.waitForLoadState("networkidle");

    const macWords = [];
    await visitViews(page, async (view) => macWords.push(...(await offending(page, view, MAC_WORDS, []))), CHINESE_LABELS);
    if (macWords.length > 0) throw new Error(`Mac words in the default language:\n${macWords.join("\n")}`);

    await page.keyboard.press("Control+,");
    const prefs = page.getByRole("dialog").filter({ has: page.getByRole("tab", { name: "通用" }) });
    await prefs.waitFor();
    await prefs.getByRole("button", { name: "English · Brevonix" }).click();
    await page.waitForFunction(() => document.title.startsWith("Brevonix"));
    await page.keyboard.press("Escape");
    await prefs.waitFor({ state: "detached" });

    const chinese = [];
    await visitViews(page, async (view) => {
      chinese.push(...(await offending(page, view, CHINESE, USER_DATA, USER_DATA_ATTRIBUTES)));
      await page.screenshot({ path: path.join(shotDir, `english-${view}.png`) });
    }, ENGLISH_LABELS);
    if (chinese.length > 0) throw new Error(`Chinese words in English:\n${[...new Set(chinese)].join("\n")}`);

    if (problems.length > 0) throw new Error(problems.join("\n"));
    console.log(`demo words e2e: main views checked in both languages; screenshots in ${shotDir}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("demo words e2e", OVERALL_TIMEOUT_MS, run);
