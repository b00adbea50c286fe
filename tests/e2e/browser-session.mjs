// Browser run of the studio's browser shell: what the printed address, the session cookie and
// the tab's own storage each open.
//
//   node tests/e2e/browser-session.mjs <brevonix> <home>
//
// Starts the program on the private home `home`, opens its address in headless Chromium and
// checks that the page runs a command, that a reload still runs one, that the address opens
// nothing a second time, that another tab with only the cookie gets no key and runs nothing,
// and that no other page can frame the studio's page. Exits non-zero on any failure.

import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { launchChromium, runWithDeadline, startStudio, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 30_000;
const KEY_IN_PAGE = /SECRET = "[0-9a-f]+"/;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

/** Writes `text` to `file` through the page's command bridge; the command's answer or its error. */
const writeThroughBridge = (page, file, text) =>
  page.evaluate(
    ([destPath, dataBase64]) =>
      window.__BREVONIX_INTERNALS__.invoke("cmd_write_base64_file", { destPath, dataBase64 }).then(
        () => "written",
        (error) => `refused: ${error}`,
      ),
    [file, Buffer.from(text).toString("base64")],
  );

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: browser-session.mjs <brevonix> <home>");
  const studio = await startStudio(program, home);
  const origin = new URL(studio.url).origin;
  let stopped = false;
  const browser = await launchChromium();
  try {
    const { context, page } = browser;
    context.setDefaultTimeout(STEP_TIMEOUT_MS);
    // Errors of the page, and failed requests to the shell's own port (the media of the sample
    // project, on the loopback interface's port, are not this run's subject).
    const seen = watchProblems(page);
    const problems = () => seen.filter((p) => !/^(request failed|HTTP \d+): /.test(p) || p.includes(origin));
    const expectNoProblems = () => expect(problems().length === 0, problems().join("\n"));

    // The address opens the page with its key; the address bar drops the spent token.
    const first = await page.goto(studio.url);
    expect(first.status() === 200 && KEY_IN_PAGE.test(await first.text()), `the address answered ${first.status()}`);
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    expect(!page.url().includes("t="), `the address bar still shows the token: ${page.url()}`);
    const before = path.join(home, "before-reload.txt");
    expect((await writeThroughBridge(page, before, "one")) === "written", "the opened page could not run a command");
    expectNoProblems();

    // A reload gets the page without its key and runs commands with the key the tab kept.
    const reloaded = await page.reload();
    const reloadBody = await reloaded.text();
    expect(reloaded.status() === 200 && !KEY_IN_PAGE.test(reloadBody), "the reload was handed the key again");
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    // The reload cut the requests of the page it replaced short; only what came after counts.
    seen.length = 0;
    const after = path.join(home, "after-reload.txt");
    const afterReload = await writeThroughBridge(page, after, "two");
    expect(afterReload === "written", `after the reload the page could not run a command: ${afterReload}`);
    expect((await readFile(before, "utf8")) === "one" && (await readFile(after, "utf8")) === "two", "the files differ");

    // Another tab of the same browser has the cookie but not the tab's storage: no key, no command.
    const other = await context.newPage();
    // (The page's own script leaves it at once, so its body is read through the browser's cookies.)
    const bare = await context.request.get(`${origin}/`);
    expect(bare.status() === 200 && !KEY_IN_PAGE.test(await bare.text()), "the cookie alone was handed the key");
    expect((await bare.text()).includes("sessionStorage.getItem"), "the page for the cookie alone is not the reload page");
    await other.goto(`${origin}/`);
    await other.waitForURL(`${origin}/__bridge/no-key`);
    const notice = (await other.locator("body").textContent()) ?? "";
    expect(notice.includes("brevonix --browser"), `the tab without a key shows: ${notice}`);
    const stolen = path.join(home, "cookie-only.txt");
    const replayed = await other.evaluate(
      async ([destPath]) => {
        const call = JSON.stringify({ id: 1, cmd: "cmd_write_base64_file", args: { destPath, dataBase64: "eA==" } });
        const outcomes = [];
        for (const key of ["", "0".repeat(48)]) {
          outcomes.push(
            await new Promise((resolve) => {
              const socket = new WebSocket(`ws://${location.host}/__bridge/socket?s=${key}`);
              socket.onopen = () => {
                socket.send(call);
                resolve("opened");
              };
              socket.onclose = () => resolve("refused");
            }),
          );
        }
        outcomes.push(String((await fetch("/__bridge/socket?s=")).status));
        return outcomes;
      },
      [stolen],
    );
    expect(replayed.join() === "refused,refused,403", `sockets with the cookie alone: ${replayed.join(", ")}`);
    expect(!existsSync(stolen), "a call with the cookie alone wrote a file");

    // The printed address opens nothing a second time: refused without the cookie, and with it
    // the page without a key, which sends this tab on to the notice.
    const again = await fetch(studio.url);
    const againText = await again.text();
    expect(again.status === 403 && againText.includes("brevonix --browser"), `the spent address answered ${again.status}`);
    const againWithCookie = await context.request.get(studio.url);
    expect(!KEY_IN_PAGE.test(await againWithCookie.text()), "the spent address with the cookie was handed the key");
    await other.goto(studio.url);
    await other.waitForURL(`${origin}/__bridge/no-key`);

    // A page of another origin cannot frame the studio's page.
    const framer = await context.newPage();
    await framer.setContent(`<iframe src="${origin}/"></iframe>`);
    await framer.waitForTimeout(1000);
    const framed = framer.frames().find((frame) => frame !== framer.mainFrame());
    const framedUrl = framed?.url() ?? "";
    const framedBridge = framed ? await framed.evaluate(() => typeof window.__BREVONIX_INTERNALS__).catch(() => "none") : "none";
    expect(!framedUrl.startsWith(origin) && framedBridge !== "object", `the studio's page was framed: ${framedUrl}`);

    // The first tab still works after all of this.
    const last = path.join(home, "last.txt");
    expect((await writeThroughBridge(page, last, "three")) === "written", "the first tab lost its bridge");
    expectNoProblems();

    stopped = true;
    const ended = await studio.stop();
    expect(ended.code === 0 && ended.signal === null, `the studio ended with ${JSON.stringify(ended)}:\n${studio.output()}`);
    console.log("browser-session e2e: command before and after reload, cookie alone refused, address spent, framing refused");
  } finally {
    await browser.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}

runWithDeadline("browser-session e2e", OVERALL_TIMEOUT_MS, run);
