// The asset inspector and the asset context menu in headless Chromium, against the real studio.
//
//   node tests/e2e/inspector-ui.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME whose current vault holds a few pictures. Driving the page as
// a user does, checks that:
// - a title, a rating and a tag edited in the inspector are stored (read back with
//   cmd_get_asset_detail), and the trash button's undo notice brings the asset back;
// - the asset context menu opens with the mouse (right click on a card) and with the keyboard
//   (Shift+F10 on the selected card), its submenus open from the keyboard, and quick tag run
//   from it stores the tag typed there;
// - the batch panel appears for a multi-selection.
// With SCREENSHOT_DIR set, the inspector is also photographed in the dark and the light theme.
// Exits non-zero on any failure.

import path from "node:path";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 180_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: inspector-ui.mjs <brevonix> <home>");
  const shots = process.env.SCREENSHOT_DIR ?? "";
  let started = null;

  try {
  await withStudioPage(
    program,
    home,
    async ({ page, invoke, studio }) => {
      started = studio;
      const cards = page.locator(".gallery [data-asset-id]");
      await cards.first().waitFor();
      const inspector = page.getByRole("complementary", { name: "检视器" });
      const detailOf = async (id) => (await invoke("cmd_get_asset_detail", { assetId: id })).item;
      const eventually = async (check, message) => {
        const deadline = Date.now() + 15_000;
        for (;;) {
          const value = await check();
          if (value) return value;
          expect(Date.now() < deadline, message);
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      };

      // Select the first card and edit its title, rating and tags in the inspector.
      const first = cards.first();
      const id = await first.getAttribute("data-asset-id");
      await first.click();
      await inspector.getByRole("button", { name: "重命名作品标题 (F2)" }).click();
      const title = inspector.getByLabel("作品标题");
      await title.fill("检视器 E2E 标题");
      await title.press("Enter");
      await eventually(async () => (await detailOf(id)).title === "检视器 E2E 标题", "the new title was not stored");
      await inspector.getByRole("heading", { name: "检视器 E2E 标题" }).waitFor();

      await inspector.getByRole("button", { name: "评为 4 星" }).click();
      await eventually(async () => (await detailOf(id)).rating === 4, "the rating was not stored");
      await inspector.getByPlaceholder("添加标签，按回车确认 (快捷键 T)…").fill("#检视标签");
      await inspector.getByPlaceholder("添加标签，按回车确认 (快捷键 T)…").press("Enter");
      await eventually(async () => (await detailOf(id)).tags?.includes("检视标签"), "the tag was not stored");
      await inspector.getByRole("button", { name: "移除标签 检视标签" }).waitFor();

      if (shots) {
        await inspector.evaluate((el) => el.scrollTo(0, 0));
        await inspector.screenshot({ path: path.join(shots, "inspector-dark.png") });
        await page.locator(".app-footer__button", { hasText: "晨雾" }).click();
        await page.waitForFunction(() => document.querySelector(".app-frame")?.getAttribute("data-theme-resolved") === "light");
        await inspector.evaluate((el) => el.scrollTo(0, 0));
        await inspector.screenshot({ path: path.join(shots, "inspector-light.png") });
        await page.screenshot({ path: path.join(shots, "workbench-light.png") });
      }

      // Trash from the inspector, then undo from the notice.
      await inspector.getByRole("button", { name: "移入回收站 (Del)" }).click();
      await eventually(async () => (await detailOf(id)).is_archived === true, "the asset was not trashed");
      await page.locator(".undo-notice").getByRole("button", { name: "撤销 (Ctrl+Z)" }).click();
      await eventually(async () => (await detailOf(id)).is_archived !== true, "undo did not bring the asset back");
      await page.locator(`.gallery [data-asset-id="${id}"]`).waitFor();

      // The context menu with the mouse.
      const second = cards.nth(1);
      const secondId = await second.getAttribute("data-asset-id");
      await second.click({ button: "right" });
      const menu = page.getByRole("menu", { name: "作品操作" });
      await menu.waitFor();
      expect((await menu.getByRole("group", { name: "快速评分" }).count()) === 1, "the single-asset menu has no rating strip");
      expect((await second.getAttribute("data-selected")) === "true", "the right-clicked card was not selected");
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached" });

      // The context menu with the keyboard: Shift+F10, arrows into a submenu, then quick tag.
      await page.keyboard.press("Shift+F10");
      await menu.waitFor();
      const focused = () =>
        page.evaluate(() => {
          const active = document.activeElement;
          return active?.getAttribute("role")?.startsWith("menuitem") ? (active.textContent ?? "") : "";
        });
      expect((await focused()) !== "", "the menu took no keyboard focus");
      let steps = 0;
      while (!(await focused()).includes("归类到项目")) {
        await page.keyboard.press("ArrowDown");
        expect(++steps < 30, "the arrow keys never reached the assign submenu");
      }
      await page.keyboard.press("ArrowRight");
      await page.getByRole("menu", { name: "归类到项目" }).waitFor();
      await page.keyboard.press("ArrowLeft");
      while (!(await focused()).includes("快速打标")) {
        await page.keyboard.press("ArrowDown");
        expect(++steps < 60, "the arrow keys never reached quick tag");
      }
      await page.keyboard.press("Enter");
      const tagField = page.getByPlaceholder("快速打标 (1 项)：搜索或输入新标签回车…");
      await tagField.waitFor();
      await tagField.fill("键盘标签");
      await tagField.press("Enter");
      await eventually(async () => (await detailOf(secondId)).tags?.includes("键盘标签"), "quick tag did not store the tag");
      await page.keyboard.press("Escape");
      await tagField.waitFor({ state: "detached" });

      // A multi-selection turns the inspector into the batch panel.
      await cards.nth(0).click();
      await cards.nth(2).click({ modifiers: ["Shift"] });
      await page.getByRole("complementary", { name: "批量检视" }).waitFor();
    },
    { width: 1440, height: 960 },
  );
  } catch (error) {
    // What the program wrote tells why it stopped badly.
    if (started) console.error(started.output().split("\n").slice(-40).join("\n"));
    throw error;
  }
}

runWithDeadline("inspector-ui", OVERALL_TIMEOUT_MS, run);
