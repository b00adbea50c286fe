// The asset viewer in headless Chromium against the real studio.
//
//   node tests/e2e/viewer-core.mjs <brevonix> <home> <kind>=<asset id>...
//
// `home` is a private BREVONIX_HOME whose vault holds one generated file of each kind named on the
// command line (see viewer_core_test.cpp for their contents). Each is opened from the gallery with
// a double click; its stage must draw what the core read from the file (no error panel), and the
// editing controls of the stage are used once, each result read back from the core: the crop dialog
// (crop as a new version, rotation in place), the video's filmstrip, an A-B trim whose new version
// then plays, seeks and is made the family's final version, a conversion, a new sound track and a
// still frame, an audio trim, a workbook cell saved as a version, a slide's text patched, a
// document's pictures taken out, a book's chapters, an archive entry read and unpacked, subtitles
// shifted and saved, an SVG recoloured, an HTML page's own script run in its frame and a heading
// edited there in place, a database's table and a console query; the video is also
// packed for an AI chat (its context and key frames written to the cache), its cover workshop's
// layout is locked (kept in the sidecar) and a note at a frame is queued for an agent's rework. A
// screenshot of every stage is saved in $E2E_SCREENSHOT_DIR (else a fresh temporary folder).
// Exits non-zero on any failure.

import { mkdir, mkdtemp, readdir, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 420_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function eventually(check, message, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    expect(Date.now() < deadline, message);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
}

/** Waits until the status line shows `text`; fails at once with the status when it reports a failure. */
async function statusShows(page, text, timeoutMs = 60_000) {
  const handle = await page.waitForFunction(
    (want) => {
      const texts = [...document.querySelectorAll(".status-line__message")].map((el) => el.textContent ?? "");
      if (texts.some((t) => t.includes(want))) return "ok";
      const failed = texts.find((t) => /失败|错误|不存在|无法/.test(t));
      return failed ? `failed: ${failed}` : null;
    },
    text,
    { timeout: timeoutMs },
  );
  const result = await handle.jsonValue();
  expect(result === "ok", `waiting for "${text}" the status line reported ${result}`);
}

async function run() {
  const [program, home, ...pairs] = process.argv.slice(2);
  // The studio started below inherits it: shares to an AI chat leave the clipboard alone.
  process.env.BREVONIX_TEST_NO_CLIPBOARD = "1";
  expect(program && home && pairs.length > 0, "usage: viewer-core.mjs <brevonix> <home> <kind>=<id>...");
  const ids = Object.fromEntries(pairs.map((p) => p.split("=")));
  const shotDir = process.env.E2E_SCREENSHOT_DIR ?? (await mkdtemp(path.join(tmpdir(), "brevonix-viewer-core-")));
  await mkdir(shotDir, { recursive: true });

  await withStudioPage(
    program,
    home,
    async ({ page, invoke }) => {
      const viewer = page.getByTestId("asset-viewer");
      const detailOf = (id) => invoke("cmd_get_asset_detail", { assetId: id });
      const childrenOf = async (id) => {
        const detail = await detailOf(id);
        return detail.lineage_edges.filter((e) => e.parent_asset_id === id).map((e) => e.child_asset_id);
      };
      const newChildOf = async (id, before, what) =>
        eventually(async () => (await childrenOf(id)).find((c) => !before.includes(c)), `${what}: no new version under ${id}`);

      await page.locator(".gallery [data-asset-id]").first().waitFor();
      let stepName = "start";
      const step = (name) => {
        stepName = name;
        console.log(`viewer core e2e: ${name}`);
      };
      const stages = async () => {
      async function open(kind, ready) {
        step(`open ${kind}`);
        const id = ids[kind];
        const search = page.locator(".search-box input");
        let card = page.locator(`.gallery [data-asset-id="${id}"]`).first();
        if ((await card.count()) === 0) {
          const detail = await detailOf(id);
          await search.fill(detail.item.file_name ?? detail.file_name ?? "");
          await search.blur();
          card = page.locator(`.gallery [data-asset-id="${id}"]`).first();
        }
        // A gallery laid out again between the scroll and the click (thumbnails arriving, an
        // earlier edit's refresh) can put another card under the pointer: the viewer is then
        // closed and the card opened again.
        const title = (await detailOf(id)).item.title;
        for (let attempt = 1; ; attempt += 1) {
          await card.scrollIntoViewIfNeeded();
          await card.dblclick();
          await viewer.waitFor();
          if ((await viewer.getAttribute("aria-label")) === title || attempt === 3) break;
          await page.keyboard.press("Escape");
          await viewer.waitFor({ state: "detached" });
        }
        await viewer.locator(ready).first().waitFor();
        const errors = await viewer.locator(".stage-error, [role=alert]").allTextContents();
        expect(errors.length === 0, `the ${kind} stage shows an error: ${errors.join(" | ")}`);
        await page.waitForTimeout(300);
        await page.screenshot({ path: path.join(shotDir, `viewer-core-${kind}.png`) });
      }

      async function close() {
        await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
        await page.keyboard.press("Escape");
        await viewer.waitFor({ state: "detached" });
        const search = page.locator(".search-box input");
        if ((await search.inputValue()) !== "") {
          await search.fill("");
          await search.blur();
        }
      }

      const stageText = (selector) => viewer.locator(selector).first().textContent();

      // The picture: a 1:1 crop saved as a new version, then a quarter turn written in place.
      {
        await open("image", '[data-testid="viewer-image"]');
        const before = await childrenOf(ids.image);
        step("crop");
        await viewer.getByRole("button", { name: "裁剪", exact: true }).click();
        const dialog = page.getByRole("dialog", { name: "可视化裁剪工坊" });
        await dialog.locator("canvas").waitFor();
        await dialog.getByRole("button", { name: "1:1", exact: true }).click();
        await dialog.getByRole("button", { name: "存为新版本 V+1" }).click();
        await dialog.waitFor({ state: "detached" });
        await statusShows(page, "已生成裁剪与修图新版本 V+1（240×240）");
        const cropped = await newChildOf(ids.image, before, "the crop");
        const made = (await detailOf(cropped)).item;
        expect(made.width === 240 && made.height === 240, `the crop is ${made.width}×${made.height}`);

        await viewer.getByRole("button", { name: "裁剪", exact: true }).click();
        await dialog.locator("canvas").waitFor();
        await dialog.getByRole("button", { name: "↻ +90°" }).click();
        await dialog.getByRole("button", { name: "覆写原图 (可 Ctrl+Z)" }).click();
        await dialog.waitFor({ state: "detached" });
        await statusShows(page, "已完成快捷修图并覆写原图");
        await close();
      }

      // The video: filmstrip, A-B trim, the trimmed version playing and seeking, conversion,
      // new sound track and a still frame.
      {
        await open("video", '[data-testid="stage-video"]');
        step("filmstrip");
        await viewer.locator(".stage-filmstrip img").nth(7).waitFor();
        const stripped = await viewer.locator(".stage-filmstrip img").evaluateAll((imgs) =>
          imgs.every((img) => img.complete && img.naturalWidth > 0),
        );
        expect(stripped, "the filmstrip's frames did not load from the core");
        await page.waitForFunction(() => document.querySelector('[data-testid="stage-video"]')?.readyState >= 2);
        const seekTo = (t) =>
          page.evaluate(
            (time) =>
              new Promise((resolve) => {
                const v = document.querySelector('[data-testid="stage-video"]');
                v.addEventListener("seeked", () => resolve(v.currentTime), { once: true });
                v.currentTime = time;
              }),
            t,
          );
        step("A-B trim");
        await seekTo(0.5);
        await page.keyboard.press("[");
        await seekTo(1.7);
        await page.keyboard.press("]");
        await viewer.getByRole("button", { name: /^A-B / }).waitFor();
        const before = await childrenOf(ids.video);
        await viewer.getByRole("button", { name: "裁切 A-B 存新版" }).click();
        await statusShows(page, "已裁切为新版本视频并入库");
        const trimmed = await newChildOf(ids.video, before, "the trim");
        const trimmedMs = (await detailOf(trimmed)).item.duration_ms;
        // A lossless cut starts on the key frame at or before A: 1.2 s up to 1.7 s of the 3 s clip.
        expect(trimmedMs > 1100 && trimmedMs < 1800, `the trimmed clip lasts ${trimmedMs} ms`);
        step("trimmed version plays");
        // The viewer moved to the new version: it plays and seeks.
        await page.waitForFunction(
          (want) => {
            const v = document.querySelector('[data-testid="stage-video"]');
            return v && v.readyState >= 2 && Math.abs(v.duration - want) < 0.3;
          },
          trimmedMs / 1000,
        );
        const landed = await seekTo(0.8);
        expect(Math.abs(landed - 0.8) < 0.1, `the trimmed version sought to ${landed}`);
        step("right-button scrub");
        // 105 px to the left with the right button held: back by 105/420 of the clip's length.
        const area = await viewer.getByTestId("video-scrub-area").boundingBox();
        const cx = area.x + area.width / 2;
        const cy = area.y + area.height / 2;
        await page.mouse.move(cx, cy);
        await page.mouse.down({ button: "right" });
        await page.mouse.move(cx - 50, cy, { steps: 3 });
        await page.mouse.move(cx - 105, cy, { steps: 3 });
        await viewer.getByRole("status").filter({ hasText: "右键刷帧" }).waitFor();
        await page.mouse.up({ button: "right" });
        const scrubbed = await page.evaluate(() => document.querySelector('[data-testid="stage-video"]').currentTime);
        const length = await page.evaluate(() => document.querySelector('[data-testid="stage-video"]').duration);
        const wanted = 0.8 - (105 / 420) * length;
        expect(Math.abs(scrubbed - wanted) < 0.1, `the scrub landed at ${scrubbed}, not ${wanted}`);
        await page.getByTestId("stage-video").evaluate((v) => {
          v.muted = true;
          return v.play();
        });
        await page.waitForFunction(() => document.querySelector('[data-testid="stage-video"]').currentTime > 0.9);
        await page.screenshot({ path: path.join(shotDir, "viewer-core-video-trimmed.png") });

        step("final version");
        await viewer.getByRole("button", { name: "设为定稿版本" }).click();
        await statusShows(page, "已设为定稿版本");
        const covers = await eventually(async () => {
          const family = await detailOf(trimmed);
          return JSON.stringify(family).includes('"is_cover":true') ? family : null;
        }, "the trimmed version did not become the family's final version");
        expect(covers.item.is_cover === true, `the trimmed version's cover flag: ${covers.item.is_cover}`);

        // Exporting the original: the desktop window asks where; this page has no file dialog,
        // so the chosen place is handed to the command as the window's dialog would hand it.
        step("export original");
        const exported = path.join(shotDir, "exported-trim.mp4");
        const { file_abs_path: trimmedFile } = await detailOf(trimmed);
        expect((await invoke("cmd_export_asset", { fileAbsPath: trimmedFile, destPath: exported })) === exported, "export answer");
        expect(Buffer.compare(await readFile(exported), await readFile(trimmedFile)) === 0, "the exported file differs from the original");

        // Back to the first version through the version strip.
        await viewer.getByTestId("version-strip").getByRole("button", { name: /^V1/ }).click();
        await page.waitForFunction(
          (id) => document.querySelector('[data-testid="stage-video"]')?.currentSrc.includes(id),
          ids.video,
        );
        step("convert");
        const beforeConvert = await childrenOf(ids.video);
        await viewer.getByRole("button", { name: "智能转码" }).click();
        await viewer.getByRole("menuitem", { name: /MOV/ }).click();
        await statusShows(page, "已转码为 MOV 并挂入创作脉络");
        const converted = await newChildOf(ids.video, beforeConvert, "the conversion");
        expect((await detailOf(converted)).file_abs_path.endsWith(".mov"), "the conversion is no .mov file");

        step("new sound track");
        await viewer.getByRole("button", { name: "换配音" }).click();
        await viewer.getByRole("menuitem", { name: /Theme tune|theme\.ogg/ }).click();
        await statusShows(page, "已替换音轨生成新版本视频（保留双亲血缘）");

        await page.waitForFunction(() => document.querySelector('[data-testid="stage-video"]')?.readyState >= 2);
        step("still frame");
        const beforeStill = await childrenOf(ids.video);
        await viewer.getByRole("button", { name: "截取静帧" }).click();
        await statusShows(page, "静帧并入库");
        const still = await newChildOf(ids.video, beforeStill, "the still frame");
        expect((await detailOf(still)).item.media_type === "image", "the still frame is no picture");

        step("cover workshop lock");
        await viewer.getByRole("button", { name: "做爆款封面" }).click();
        const workshop = viewer.getByRole("dialog", { name: "视频静帧 · 爆款社媒封面工坊" });
        await workshop.getByRole("button", { name: "锁定人工封面版式（AI 返工免覆写）" }).click();
        await statusShows(page, "已锁定人工封面版式");
        const sidecar = JSON.parse(await readFile(path.join(path.dirname((await detailOf(ids.video)).file_abs_path), "meta.json"), "utf8"));
        const overlay = sidecar.extra_meta?.stage_overlay;
        expect(overlay?.locked_by_user === true && overlay.cover_recipe?.aspect === "3:4", `stage overlay: ${JSON.stringify(overlay)}`);
        await workshop.getByRole("button", { name: "关闭" }).click();

        // The studio of this run keeps off the system clipboard: the pack itself is checked.
        step("share to AI");
        await viewer.getByRole("button", { name: "发给 AI" }).click();
        await statusShows(page, "帧关键帧与上下文到剪贴板");
        const caches = await readdir(path.join(home, "cache"));
        const packs = await Promise.all(
          caches.map((key) => readFile(path.join(home, "cache", key, "ai-packs", ids.video, "context.md"), "utf8").catch(() => null)),
        );
        const context = packs.find((text) => text !== null);
        expect(context?.includes("## Extracted Keyframes") && context.includes(`- **Asset ID**: \`${ids.video}\``), `context pack: ${context?.slice(0, 300)}`);

        step("frame note for an agent");
        await viewer.getByRole("button", { name: "此帧批注" }).click();
        await viewer.getByPlaceholder(/输入当前帧的修改意见/).fill("字幕加大");
        await viewer.getByRole("button", { name: "打点并发给 AI 返工" }).click();
        await statusShows(page, "派发至 AI 审改队列");
        const inbox = await invoke("cmd_list_review_inbox", {});
        const queued = inbox.find((item) => item.asset_id === ids.video);
        expect(queued?.status === "pending" && queued.prompt_block.includes("字幕加大"), `review inbox: ${JSON.stringify(inbox).slice(0, 400)}`);
        const noted = (await detailOf(ids.video)).annotations ?? [];
        expect(noted.some((a) => a.text === "字幕加大" && a.status === "sent"), `annotations: ${JSON.stringify(noted)}`);
        await close();
      }

      // The audio: the decoded waveform and a trimmed selection saved as a version.
      {
        await open("audio", '[data-testid="waveform"] span');
        await viewer.getByText("PCM 实测波形").waitFor();
        await page.waitForFunction(() => document.querySelector("audio")?.readyState >= 1);
        const setTime = async (t) => {
          await page.evaluate(
            (time) =>
              new Promise((resolve) => {
                const a = document.querySelector("audio");
                a.addEventListener("seeked", resolve, { once: true });
                a.currentTime = time;
              }),
            t,
          );
          // The stage marks the time it last showed.
          await page.waitForTimeout(200);
        };
        await setTime(0.5);
        await viewer.getByRole("button", { name: "设起点" }).click();
        await setTime(2.0);
        await viewer.getByRole("button", { name: "设终点" }).click();
        const before = await childrenOf(ids.audio);
        await viewer.getByRole("button", { name: /^存为 V2$/ }).click();
        await statusShows(page, "已另存裁切声轨为 V2");
        const cut = await newChildOf(ids.audio, before, "the audio trim");
        const cutItem = (await detailOf(cut)).item;
        const ms = cutItem.duration_ms;
        // The selection 0.5 s to 2.0 s as sent; the stored Ogg cut holds that span only.
        expect(cutItem.user_prompt === "音频裁切 (00:00.5-00:02.0)", `the audio trim's note: ${cutItem.user_prompt}`);
        expect(ms > 1200 && ms < 1800, `the trimmed audio lasts ${ms} ms`);
        await close();
      }

      // The workbook: a cell edited and saved as a version, read back from the core.
      {
        await open("spreadsheet", '[data-cell="1:1"]');
        expect((await stageText('[data-cell="1:0"]')) === "Video", "the grid does not show the workbook's cells");
        await viewer.locator('[data-cell="1:1"]').dblclick();
        await viewer.getByLabel("单元格").fill("150");
        await page.keyboard.press("Enter");
        const before = await childrenOf(ids.spreadsheet);
        await viewer.getByRole("button", { name: /^存为 V2$/ }).click();
        await statusShows(page, "已保存表格为 V");
        const saved = await newChildOf(ids.spreadsheet, before, "the workbook save");
        const grid = await invoke("cmd_read_spreadsheet_data", { assetId: saved });
        expect(grid.sheets[0].rows[1][1] === "150", `the saved workbook reads ${JSON.stringify(grid.sheets)}`);
        await close();
      }

      // The deck: the second slide's title rewritten as a new version.
      {
        await open("presentation", '[data-testid="deck-slide"]');
        expect((await stageText('[data-testid="deck-slide"] h2')) === "Launch plan", "the deck does not show its slide");
        await viewer.getByRole("button", { name: "下一页" }).click();
        await viewer.getByRole("button", { name: "编辑当前页文案" }).click();
        await viewer.getByLabel("本页标题").fill("Market window");
        const before = await childrenOf(ids.presentation);
        await viewer.getByRole("button", { name: /^存为 V2$/ }).click();
        await statusShows(page, "已另存修订后 PPTX 为 V2");
        const patched = await newChildOf(ids.presentation, before, "the slide patch");
        const slides = (await detailOf(patched)).preview_meta?.slides ?? [];
        expect(slides[1]?.title === "Market window" && slides[0]?.title === "Launch plan", `the slides: ${JSON.stringify(slides)}`);
        await close();
      }

      // The Word document: its text, and its two pictures taken out.
      {
        await open("docx", ".doc-reader");
        await viewer.locator(".doc-reader", { hasText: "Quarter summary text" }).waitFor();
        await viewer.getByRole("button", { name: "提取 DOCX 配图" }).click();
        await statusShows(page, "已从 DOCX 拆解提取 2 张内嵌配图并挂入演化脉络");
        expect((await childrenOf(ids.docx)).length === 2, "the document's pictures are not its children");
        await close();
      }

      // The e-book: its chapters as the core read them.
      {
        await open("epub", ".epub-body");
        await viewer.locator(".epub-body", { hasText: "The ship left at dawn." }).waitFor();
        await viewer.getByRole("button", { name: "下一章" }).click();
        await viewer.locator(".epub-body", { hasText: "Land ahead." }).waitFor();
        await close();
      }

      // The archive: an entry read without unpacking, then unpacked into the vault.
      {
        await open("archive", ".archive-entry");
        await viewer.getByRole("button", { name: "readme.md" }).click();
        await viewer.locator(".archive-text", { hasText: "# Kit readme" }).waitFor();
        const before = await childrenOf(ids.archive);
        await viewer.getByLabel("选择 src/app.py").check();
        await viewer.locator(".stage-header button.primary").click();
        const unpacked = await newChildOf(ids.archive, before, "the unpacking");
        expect((await detailOf(unpacked)).item.file_name === "app.py", "the unpacked entry is not app.py");
        await close();
      }

      // The subtitles: cues as written, shifted by half a second and saved as a version.
      {
        await open("subtitle", ".cue");
        const cues = await viewer.getByLabel("台词").evaluateAll((areas) => areas.map((a) => a.value));
        expect(JSON.stringify(cues) === JSON.stringify(["Hello harbour", "Goodbye harbour"]), `the cues: ${cues}`);
        await viewer.getByRole("button", { name: /\+500\s*ms|\+0\.5s/ }).click();
        const before = await childrenOf(ids.subtitle);
        await viewer.getByRole("button", { name: /^存为 V2$/ }).click();
        await statusShows(page, "已另存为新版本");
        const shifted = await newChildOf(ids.subtitle, before, "the subtitle save");
        const text = await invoke("cmd_get_asset_text_content", { assetId: shifted });
        expect(String(text).includes("00:00:01,000 --> 00:00:02,000"), `the shifted subtitles: ${text}`);
        await close();
      }

      // The CSV file in the grid.
      {
        await open("csv", '[data-cell="1:0"]');
        expect((await stageText('[data-cell="2:0"]')) === "radio", "the CSV grid does not show the file's rows");
        await close();
      }

      // The SVG: drawn, and its orange recoloured into a new version.
      {
        await open("svg", '[data-testid="svg-image"]');
        await page.waitForFunction(() => document.querySelector('[data-testid="svg-image"]')?.naturalWidth > 0);
        await viewer.getByLabel("#ff6600", { exact: false }).fill("#00aa44");
        const before = await childrenOf(ids.svg);
        await viewer.getByRole("button", { name: /^存为 V2$/ }).click();
        await statusShows(page, "已另存为新版本");
        const recoloured = await newChildOf(ids.svg, before, "the recolouring");
        const text = String(await invoke("cmd_get_asset_text_content", { assetId: recoloured }));
        expect(text.toLowerCase().includes("#00aa44") && !text.toLowerCase().includes("#ff6600"), `the recoloured SVG: ${text}`);
        await close();
      }

      // Markdown and code: the text the core holds.
      {
        await open("markdown", '[data-testid="markdown-reader"] h1');
        expect((await stageText('[data-testid="markdown-reader"] h1')).includes("Launch brief"), "the brief's heading");
        await close();
        // The page's own script runs in its frame, under the frame's policy (no remote loads),
        // and a heading edited there in place reaches the source.
        await open("html", '[data-testid="html-frame"]');
        const framed = page.frameLocator('[data-testid="html-frame"]');
        await framed.locator("#ran", { hasText: "script ran" }).waitFor();
        await framed.locator("#net", { hasText: "refused connect-src" }).waitFor();
        await viewer.getByRole("button", { name: "双击直改文字" }).click();
        const heading = framed.locator("h1[data-retype-ok]", { hasText: "Harbour landing" });
        await heading.dblclick();
        await page.keyboard.press("End");
        await page.keyboard.type(" now open");
        await page.keyboard.press("Enter");
        await statusShows(page, "已原地直改 HTML 文本");
        await page.waitForTimeout(500);
        const after = (await page.locator(".status-line__message").allTextContents()).join(" | ");
        expect(!after.includes("无法安全回写"), `one edit was reported twice, the second refused: ${after}`);
        await close();
        await open("code", '[data-testid="code-view"]');
        await viewer.locator('[data-testid="code-view"]', { hasText: "def countdown(n):" }).waitFor();
        await close();
      }

      // The database: the table's rows and a console query.
      {
        await open("sqlite", '[data-testid="sqlite-result"]');
        await viewer.getByRole("button", { name: /orders/ }).first().waitFor();
        await viewer.locator('[data-testid="sqlite-result"]', { hasText: "lamp" }).waitFor();
        await viewer.getByRole("button", { name: "SQL 查数台" }).click();
        await viewer.getByLabel("SQL").fill("SELECT item FROM orders WHERE price > 40 ORDER BY item");
        await viewer.getByRole("button", { name: "执行查询" }).click();
        await eventually(
          async () => {
            const cells = await viewer.locator('[data-testid="sqlite-result"] tbody td').allTextContents();
            return cells.join(",").includes("chair") && !cells.join(",").includes("lamp");
          },
          "the console query's rows did not show",
        );
        await page.screenshot({ path: path.join(shotDir, "viewer-core-sqlite-query.png") });
        await close();
      }
      };
      try {
        await stages();
      } catch (error) {
        await page.screenshot({ path: path.join(shotDir, "viewer-core-failure.png") }).catch(() => {});
        const status = (await page.locator(".status-line__message").allTextContents().catch(() => [])).join(" | ");
        const media = await page
          .evaluate(() =>
            [...document.querySelectorAll("video, audio")].map((m) => `${m.tagName} ${m.currentSrc} ready ${m.readyState} network ${m.networkState} error ${m.error?.code ?? "-"} ${m.error?.message ?? ""}`),
          )
          .catch(() => []);
        if (media.length) console.error(`media elements:\n${media.join("\n")}`);
        throw new Error(`${stepName}: ${error instanceof Error ? error.message : error}\nstatus line: ${status}`);
      }
    },
    // The HTML page's own request, refused in its frame as it must be.
    { width: 1440, height: 900, expectedProblems: [/https:\/\/example\.invalid\/track/] },
  );
  console.log(`viewer core e2e: ${Object.keys(ids).length} stages against the studio; screenshots in ${shotDir}`);
}

runWithDeadline("viewer core e2e", OVERALL_TIMEOUT_MS, run);
