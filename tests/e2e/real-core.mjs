// Browser run of the real studio: its browser shell on a generated vault, in headless Chromium.
//
//   node tests/e2e/real-core.mjs <brevonix> <home> <expectations.json>
//
// `home` is a private BREVONIX_HOME whose current vault is already generated and indexed;
// the expectations file (written by the test that generated it) says what the gallery must
// show: `total`, the `newest` ids in gallery order, every asset's thumbnail size as
// `thumbs[id] = [width, height]`, the number of `conversations`, and a `search` with its
// `query`, its `chip` text and the `ids` it matches. Starts the program, opens its printed
// address and checks that the gallery lists the vault, that the drawn cards show their own
// thumbnails loaded from the studio's loopback server, that starring, discarding and undoing
// keep the selection and its detail, that the conversations and lineage lists are read, that
// the search narrows the list to its matches and shows its chip, and that SIGTERM ends the
// program cleanly. Exits non-zero on any failure.

import { readFile } from "node:fs/promises";
import { launchChromium, runWithDeadline, startStudio, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 30_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const cardIds = (page) =>
  page.locator(".gallery [data-asset-id]").evaluateAll((cards) => cards.map((card) => card.dataset.assetId));

/** The total of the title bar's count ("200 / 300" or "4"). */
async function listedTotal(page) {
  const text = (await page.locator(".title-bar__count").textContent()) ?? "";
  return Number(text.split("/").pop().trim());
}

async function run() {
  const [program, home, expectationsFile] = process.argv.slice(2);
  expect(program && home && expectationsFile, "usage: real-core.mjs <brevonix> <home> <expectations.json>");
  const expected = JSON.parse(await readFile(expectationsFile, "utf8"));

  const studio = await startStudio(program, home);
  let stopped = false;
  const browser = await launchChromium({ width: 1440, height: 900 });
  try {
    const { page } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    // Every thumbnail answer of the studio, by asset id.
    const thumbAnswers = new Map();
    // The page's calls and their answers, as they pass on its socket to the studio.
    const callsSent = [];
    const answersReceived = [];
    page.on("websocket", (socket) => {
      socket.on("framesent", ({ payload }) => callsSent.push(String(payload)));
      socket.on("framereceived", ({ payload }) => answersReceived.push(String(payload)));
    });
    /** The answer to the next call of `cmd` the page sends from now on. */
    const answerOnTheSocket = async (cmd) => {
      const from = callsSent.length;
      let id;
      const deadline = Date.now() + STEP_TIMEOUT_MS;
      while (Date.now() < deadline) {
        if (id === undefined) {
          const sent = callsSent.slice(from).map((text) => JSON.parse(text)).find((call) => call.cmd === cmd);
          id = sent?.id;
        }
        if (id !== undefined) {
          const answer = answersReceived.map((text) => JSON.parse(text)).find((message) => message.id === id);
          if (answer) return answer;
        }
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      throw new Error(`no answer to ${cmd} passed on the page's socket`);
    };
    page.on("response", (response) => {
      const found = new URL(response.url()).pathname.match(/^\/v1\/media\/thumb\/([^/]+)$/);
      if (found) thumbAnswers.set(found[1], { status: response.status(), type: response.headers()["content-type"] });
    });

    await page.goto(studio.url);
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    expect((await listedTotal(page)) === expected.total, `the title bar lists ${await listedTotal(page)}, not ${expected.total}`);
    const shown = await cardIds(page);
    expect(
      shown.length > 0 && shown.join(",") === expected.newest.slice(0, shown.length).join(","),
      `the gallery draws ${shown.slice(0, 8).join(",")}...; the vault's newest are ${expected.newest.slice(0, 8).join(",")}...`,
    );

    // Each drawn card shows its own thumbnail, decoded, from the studio's loopback server.
    await page.waitForFunction(() => {
      const images = [...document.querySelectorAll(".gallery [data-asset-id] img")];
      return images.length > 0 && images.every((image) => image.complete && image.naturalWidth > 0);
    });
    const images = await page.locator(".gallery [data-asset-id]").evaluateAll((cards) =>
      cards.map((card) => {
        const image = card.querySelector("img");
        return { id: card.dataset.assetId, src: image?.src ?? "", size: [image?.naturalWidth, image?.naturalHeight] };
      }),
    );
    for (const { id, src, size } of images) {
      const link = new URL(src || "about:blank");
      expect(
        link.hostname === "127.0.0.1" && link.pathname === `/v1/media/thumb/${id}`,
        `card ${id} shows ${src || "no picture"}, not the studio's thumbnail`,
      );
      const answer = thumbAnswers.get(id);
      expect(answer?.status === 200 && answer.type === "image/webp", `thumbnail of ${id}: ${JSON.stringify(answer)}`);
      expect(
        size.join("x") === expected.thumbs[id].join("x"),
        `card ${id} decoded a ${size.join("x")} picture; its thumbnail is ${expected.thumbs[id].join("x")}`,
      );
    }

    // Starring, discarding and undoing on the selected card keep it selected, with its detail in
    // the inspector: each change re-reads the selection's detail, and a failed read would move
    // the selection to the first card.
    const target = shown[2];
    const card = page.locator(`.gallery [data-asset-id="${target}"]`);
    const inspectorTitle = page.locator(".inspector .inspector__title");
    const expectSelected = async (step) => {
      await page.waitForFunction(
        (id) => [...document.querySelectorAll('.gallery [data-selected="true"]')].map((c) => c.dataset.assetId).join() === id,
        target,
      ).catch(() => {});
      const selected = await page.locator('.gallery [data-selected="true"]').evaluateAll((cards) => cards.map((c) => c.dataset.assetId));
      expect(selected.join() === target, `after ${step} the selection is ${selected.join() || "nothing"}, not ${target}`);
    };
    await card.click();
    await expectSelected("the click");
    await page.waitForFunction(() => document.querySelector(".inspector .inspector__title")?.textContent?.trim());
    const title = (await inspectorTitle.textContent()).trim();
    await card.hover();
    await card.getByTitle("一键标星 (S)").click();
    await page.getByRole("status").filter({ hasText: "★ 已标星收藏" }).waitFor();
    await card.getByLabel("已星标").waitFor();
    await expectSelected("starring");
    await card.hover();
    await card.getByTitle("淘汰移入回收站 (Ctrl+Z 可撤回)").click();
    await page.getByRole("status").filter({ hasText: "已淘汰移入回收站" }).waitFor();
    await card.waitFor({ state: "detached" });
    await page.waitForFunction(() => !document.querySelector('.gallery [data-selected="true"]'));
    expect((await inspectorTitle.textContent()).trim() === title, `after the discard the inspector shows ${await inspectorTitle.textContent()}`);
    await page.getByRole("button", { name: /撤销 \(Ctrl\+Z\)/ }).click();
    await card.waitFor();
    await expectSelected("the undo");
    expect((await inspectorTitle.textContent()).trim() === title, `after the undo the inspector shows ${await inspectorTitle.textContent()}`);
    expect((await listedTotal(page)) === expected.total, `after the undo the title bar lists ${await listedTotal(page)}`);

    // The conversations view and the lineage trails read their lists from the index.
    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a), [cmd, args]);
    const conversationsAnswer = answerOnTheSocket("cmd_list_conversations");
    await page.getByRole("complementary", { name: "导航栏" }).getByText("按对话分组").click();
    const conversations = await conversationsAnswer;
    expect(
      conversations.ok === true && conversations.value.length === expected.conversations,
      `the conversations view read ${conversations.value?.length} conversations (the vault has ${expected.conversations}): ${JSON.stringify(conversations).slice(0, 200)}`,
    );
    const chains = await invoke("cmd_list_lineage_chains", {});
    const headers = await invoke("cmd_list_lineage_chain_headers", { query: null });
    expect(Array.isArray(chains) && chains.length === 0, `lineage chains: ${JSON.stringify(chains).slice(0, 200)}`);
    expect(headers.total_all === 0 && Array.isArray(headers.items), `lineage headers: ${JSON.stringify(headers).slice(0, 200)}`);
    const detail = await invoke("cmd_get_asset_detail", { assetId: target });
    expect(detail.item.id === target && detail.item.is_favorite === true, `detail of ${target}: ${JSON.stringify(detail.item)}`);
    await page.getByRole("complementary", { name: "导航栏" }).getByText("全部 AI 资产").first().click();
    await page.locator(".gallery [data-asset-id]").first().waitFor();

    // A search narrows the list to its matches and shows its chip.
    const search = page.getByRole("searchbox");
    await search.click();
    await search.pressSequentially(expected.search.query, { delay: 20 });
    await page.waitForFunction(
      (want) => {
        const ids = [...document.querySelectorAll(".gallery [data-asset-id]")].map((card) => card.dataset.assetId);
        return ids.length === want.length && ids.every((id) => want.includes(id));
      },
      expected.search.ids,
    );
    expect((await listedTotal(page)) === expected.search.ids.length, `the search lists ${await listedTotal(page)}`);
    const chip = page.locator(".chip-bar .filter-chip");
    expect((await chip.count()) === 1, `the search shows ${await chip.count()} chips`);
    expect(
      (await chip.textContent()).includes(expected.search.chip),
      `unexpected chip: ${await chip.textContent()} (wanted ${expected.search.chip})`,
    );

    const status = (await page.locator(".status-line__message").allTextContents()).join(" ");
    expect(!status.includes("失败"), `the status line reports a failure: ${status}`);
    expect((await page.getByRole("alert").count()) === 0, "an error card is shown");
    expect(problems.length === 0, problems.join("\n"));

    // The page is still open (its event stream too) when the studio is told to end.
    stopped = true;
    const ended = await studio.stop();
    expect(ended.code === 0 && ended.signal === null, `the studio ended with ${JSON.stringify(ended)}:\n${studio.output()}`);
    console.log(
      `real-core e2e: ${expected.total} assets, ${images.length} thumbnails served and decoded, ` +
        `search "${expected.search.query}" gave ${expected.search.ids.length}, clean exit`,
    );
  } finally {
    await browser.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}

runWithDeadline("real-core e2e", OVERALL_TIMEOUT_MS, run);
