// Browser run of the keyboard-driven workbench over the demonstration bridge in Chromium.
//
// Serves ui/dist (or $UI_DIST) and opens "/?demo=1" as a first-time user. Checks, driving only
// the keyboard where a user would:
// - the welcome tour opens with the workbench inert, pages with the arrow keys, and Escape on
//   page 2 closes it, remembers it and gives the workbench back;
// - Ctrl+J opens the palette, "type:video" and Enter filter the gallery to videos;
// - Q opens the quick jump and the initials "xpyg" select 新品预告片 (预 is outside the pinyin
//   table, so its initial comes from the browser's Chinese collator); Enter opens it in the viewer;
// - the collator puts each of the 23 initial boundaries under its own letter;
// - Ctrl+, opens the preferences, the shortcuts tab rebinds the quick jump to J by keyboard,
//   Escape closes them and J then opens the quick jump; "?" toggles the shortcut sheet;
// - a right-button drag to the right moves to the next project and opens no context menu.
// Saves screenshots of the tour, the palette, the preferences and the shortcut sheet into
// $E2E_SCREENSHOT_DIR, else a fresh temporary folder. Exits non-zero on failure.
//
//   node tests/e2e/demo-keys.mjs        (run from ui/: npm run e2e)

import path from "node:path";
import { runWithDeadline, watchProblems, startDemo } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 90_000;
const STEP_TIMEOUT_MS = 15_000;
const BOUNDARIES = "阿芭擦搭蛾发噶哈击喀垃妈拿哦啪期然撒塌挖昔压匝";
const LETTERS = "abcdefghjklmnopqrstwxyz";

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

/** Waits until the page's animations have ended (frames are slow on a busy machine). */
async function settled(page) {
  await page
    .waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"), null, { timeout: 8000 })
    .catch(() => {});
}

/** Presses Tab until the focused element satisfies `test` (at most `limit` presses). */
async function tabTo(page, test, what, limit = 60) {
  for (let i = 0; i < limit; i++) {
    if (await page.evaluate(test)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error(`Tab never reached ${what}`);
}

async function run() {
  const { server, origin, shotDir, browser } = await startDemo({ firstRun: true });
  let stage = "start";
  try {
    const { page } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(`${origin}/?demo=1`);
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    await page.waitForLoadState("networkidle");

    // The welcome tour, first time only.
    stage = 'The welcome tour, first time only.';
    const tour = page.getByRole("dialog", { name: "翠隼新手引导" });
    await tour.waitFor();
    const inert = () => page.evaluate(() => document.querySelector("[data-workbench-root]").inert);
    expect((await inert()) === true, "the workbench is not inert behind the tour");
    await settled(page);
    await page.screenshot({ path: path.join(shotDir, "tour-page1.png") });
    await page.keyboard.press("ArrowRight");
    await tour.getByText("02 / 04").waitFor();
    await settled(page);
    await page.screenshot({ path: path.join(shotDir, "tour-page2.png") });
    await page.keyboard.press("Escape");
    await tour.waitFor({ state: "detached" });
    expect((await page.evaluate(() => localStorage.getItem("brevonix:onboarded"))) === "true", "closing the tour was not remembered");
    expect((await inert()) === false, "the workbench stays inert after the tour");

    // The palette: filter to the video kind.
    stage = 'The palette: filter to the video kind.';
    const palette = page.getByRole("dialog", { name: "快速跳转" });
    const paletteFocused = () => page.waitForFunction(() => document.activeElement?.getAttribute("role") === "combobox");
    await page.keyboard.press("Control+j");
    await palette.waitFor();
    await paletteFocused();
    await settled(page);
    await page.screenshot({ path: path.join(shotDir, "palette.png") });
    await page.keyboard.type("type:video");
    await palette.getByRole("option", { name: /只看动态视频/ }).waitFor();
    await page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelector(".title-bar__title")?.textContent?.includes("视频"));

    // Back to everything, then the pinyin quick jump.
    stage = 'Back to everything, then the pinyin quick jump.';
    await page.keyboard.press("Control+j");
    await paletteFocused();
    await page.keyboard.type("全部");
    await palette.getByRole("option", { name: /全部 AI 资产/ }).waitFor();
    await page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached" });
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    await page.mouse.click(5, 890); // a neutral spot, so that no field has the focus
    await page.keyboard.press("q");
    const jump = page.getByRole("textbox", { name: "拼音瞬筛" });
    await jump.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "拼音瞬筛");
    await page.keyboard.type("xpyg");
    await page.locator(".quick-jump__current", { hasText: "新品预告片" }).waitFor();
    await page.locator(".gallery [data-selected='true'][data-asset-id='ast_demo_teaser_video']").waitFor();
    await page.screenshot({ path: path.join(shotDir, "quick-jump.png") });
    await page.keyboard.press("Enter");
    await jump.waitFor({ state: "detached" });
    await page.getByTestId("asset-viewer").waitFor();
    await page.keyboard.press("Escape");
    await page.getByTestId("asset-viewer").waitFor({ state: "detached" });

    // The platform collator's initials of the boundary characters.
    stage = "The platform collator's initials of the boundary characters.";
    const initials = await page.evaluate(
      ([boundaries, letters]) => {
        const collator = new Intl.Collator("zh-CN", { sensitivity: "base" });
        const marks = Array.from(boundaries);
        return marks
          .map((char) => {
            let found = -1;
            marks.forEach((mark, i) => {
              if (collator.compare(mark, char) <= 0) found = i;
            });
            return found < 0 ? "" : letters[found];
          })
          .join("");
      },
      [BOUNDARIES, LETTERS],
    );
    expect(initials === LETTERS, `the collator orders the boundaries as ${initials}`);

    // Preferences by keyboard: rebind the quick jump to J.
    stage = 'Preferences by keyboard: rebind the quick jump to J.';
    await page.keyboard.press("Control+Comma");
    const prefs = page.getByRole("dialog", { name: "偏好设置" });
    await prefs.waitFor();
    await tabTo(page, () => document.activeElement?.textContent === "快捷键", "the shortcuts tab");
    await page.keyboard.press("Enter");
    await prefs.getByText("可自定义高频工作流键位（点击右侧按键录制）").waitFor();
    await tabTo(page, () => document.activeElement?.closest("[data-action='quickJump']") !== null, "the quick-jump key");
    await page.keyboard.press("Enter");
    await prefs.getByText("请按下新按键 (Esc 取消)…").waitFor();
    await page.keyboard.press("f");
    await prefs.getByRole("alert").getByText(/已分配给「快速归类到项目 \/ 分类」/).waitFor();
    await page.keyboard.press("j");
    await prefs.locator("[data-action='quickJump']").getByText("已自定义").waitFor();
    await settled(page);
    await page.screenshot({ path: path.join(shotDir, "preferences-shortcuts.png") });
    await page.keyboard.press("Escape");
    await prefs.waitFor({ state: "detached" });
    await page.keyboard.press("j");
    await jump.waitFor();
    await page.keyboard.press("Escape");
    await jump.waitFor({ state: "detached" });

    // The shortcut sheet toggles with "?".
    stage = 'The shortcut sheet toggles with "?".';
    await page.keyboard.press("?");
    const help = page.getByRole("dialog", { name: "快捷键与右键手势速查" });
    await help.waitFor();
    await settled(page);
    await page.screenshot({ path: path.join(shotDir, "shortcut-help.png") });
    await page.keyboard.press("?");
    await help.waitFor({ state: "detached" });

    // A right drag to the right moves to the next non-empty project; no context menu follows.
    stage = 'A right drag to the right moves to the next non-empty project; no context menu follows.';
    await page.evaluate(() => {
      window.__menus = 0;
      window.addEventListener("contextmenu", () => (window.__menus += 1));
    });
    await page.mouse.move(700, 500);
    await page.mouse.down({ button: "right" });
    await page.mouse.move(730, 500, { steps: 4 });
    await page.mouse.move(760, 500, { steps: 4 });
    await page.mouse.up({ button: "right" });
    await page.waitForFunction(() => document.querySelector(".app-footer")?.textContent?.includes("手势切项目"));
    expect((await page.evaluate(() => window.__menus)) === 0, "a context menu reached the page after a gesture");

    expect(problems.length === 0, `problems on the page:\n${problems.join("\n")}`);
    console.log(`demo keys: tour, palette, quick jump, preferences, help and gestures passed; screenshots in ${shotDir}`);
  } catch (error) {
    await browser.page.screenshot({ path: path.join(shotDir, "failure.png") }).catch(() => {});
    throw new Error(`${stage} (screenshot failure.png): ${error instanceof Error ? error.message : error}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("demo keys", OVERALL_TIMEOUT_MS, run);
