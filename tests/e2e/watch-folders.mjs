// Watched folders in headless Chromium, against the real studio.
//
//   node tests/e2e/watch-folders.mjs <brevonix> <home> <folder>
//
// `home` is a private BREVONIX_HOME with a vault; `folder` an empty folder to watch.
//
// Checks that:
// - a rule added through the page's bridge is answered, listed and written to
//   `watch_folders.json` in the configuration folder;
// - a file that was in the folder before the poller first saw it is never announced, while a
//   file dropped in later reaches the page as "vault://watch-folder-incoming" (its payload as
//   sent, and the interface's import notice naming the folder);
// - removing the rule by its id leaves an empty list.
// Exits non-zero on any failure.

import { readFileSync, realpathSync, writeFileSync } from "node:fs";
import path from "node:path";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 90_000;
const STEP_TIMEOUT_MS = 30_000;
const EVENT = "vault://watch-folder-incoming";

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function run() {
  const [program, home, folder] = process.argv.slice(2);
  expect(program && home && folder, "usage: watch-folders.mjs <brevonix> <home> <folder>");
  const rulesFile = path.join(home, "config", "watch_folders.json");
  const canonical = realpathSync(folder);
  writeFileSync(path.join(folder, "already-here.png"), "recorded, never announced");

  const { names, dropped } = await withStudioPage(program, home, async ({ page, invoke }) => {
    const added = await invoke("cmd_upsert_watch_folder", {
      path: folder,
      label: "中转",
      enabled: true,
      defaultProjectId: null,
      autoTrashSource: false,
    });
    expect(added.length === 1 && /^wf_[0-9a-z]{26}$/.test(added[0].id), `added ${JSON.stringify(added)}`);
    expect(added[0].path === canonical && added[0].label === "中转", `the rule ${JSON.stringify(added[0])}`);
    const listed = await invoke("cmd_list_watch_folders", {});
    expect(JSON.stringify(listed) === JSON.stringify(added), `listed ${JSON.stringify(listed)}`);
    expect(JSON.parse(readFileSync(rulesFile, "utf8"))[0].id === added[0].id, "watch_folders.json misses the rule");

    // The poller records the folder on its first pass after the rule appears, so a file dropped
    // before that pass is part of what was there. New files go in once a second until one is
    // announced: the first of them after the recording pass is.
    const announcements = () => page.evaluate((name) => window.__seenEvents.filter((e) => e.name === name).map((e) => e.payload), EVENT);
    const until = Date.now() + STEP_TIMEOUT_MS;
    let dropped = 0;
    while ((await announcements()).length === 0) {
      expect(Date.now() < until, `no announcement within ${STEP_TIMEOUT_MS} ms of ${dropped} dropped files`);
      writeFileSync(path.join(folder, `drop ${++dropped}.png`), `picture ${dropped}`);
      await sleep(1000);
    }
    const [event] = await announcements();
    expect(event.folder_id === added[0].id && event.folder_label === "中转" && event.folder_path === canonical,
      `the announcement's folder: ${JSON.stringify(event)}`);
    expect(event.predicted_project_id === null && event.auto_trash_source === false, `the announcement: ${JSON.stringify(event)}`);
    const names = event.files.map((file) => file.name);
    expect(names.length > 0 && names.every((name) => /^drop \d+\.png$/.test(name)), `announced ${JSON.stringify(names)}`);
    const first = event.files[0];
    expect(first.ext === "png" && first.media_type === "image" && first.path === path.join(canonical, first.name) &&
      first.size === `picture ${first.name.match(/\d+/)[0]}`.length, `the file ${JSON.stringify(first)}`);
    await page.locator(".notice-card", { hasText: `中转目录「中转」新增 ${names.length} 个新素材` }).waitFor();

    expect((await invoke("cmd_remove_watch_folder", { pathOrId: added[0].id })).length === 0, "the rule survived");
    expect(readFileSync(rulesFile, "utf8") === "[]", "watch_folders.json still holds a rule");
    return { names, dropped };
  }, { ready: (page) => page.locator(".gallery [data-asset-id]").first().waitFor(), recordEvents: true });
  console.log(`watch-folders e2e: rule added, listed and removed; ${names.length} file(s) announced after ${dropped} drops`);
}

runWithDeadline("watch-folders", OVERALL_TIMEOUT_MS, run);
