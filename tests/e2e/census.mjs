// Census of the interface's controls against the real studio: its browser shell on a generated
// vault, in headless Chromium.
//
//   node tests/e2e/census.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME whose current vault is already generated. Clicks every
// visible control of the start screen and of each menu, view and dialog one level deep
// (census-walk.mjs), with every call through the page's command bridge recorded, and fails on a
// control that changes nothing and calls nothing, whose command fails with anything but the
// core's "not available" error, or that another box covers. Commands that would reach outside
// the run (a web address, the file manager, another program) are answered in the page as done
// and never sent. Exits non-zero on failure.

import { runWithDeadline, withStudioPage } from "./harness.mjs";
import { SHARED_EXCEPTIONS, reportCensus } from "./census-exceptions.mjs";
import { recordCalls, walkCensus } from "./census-walk.mjs";

const OVERALL_TIMEOUT_MS = 600_000;

/** Controls the real-core run does not click, beside the shared ones. */
const CORE_EXCEPTIONS = [
  // The core keeps the chosen language: every later screen would open under other labels. The
  // demonstration run clicks it, as a reload there starts again in Chinese.
  { selector: "[role=dialog] button", label: "English · Brevonix", reason: "switches the kept language of every later screen" },
];

/** Commands that would open something outside the run; the census answers them itself. */
const WITHHELD = [
  "cmd_open_external_url",
  "cmd_reveal_in_finder",
  "cmd_open_vault_in_finder",
  "cmd_open_in_editor",
  "cmd_open_extension_folder",
  "cmd_open_chrome_extensions_page",
  "cmd_launch_remix_intent",
  "cmd_locate_in_conversation",
  // Opens the account service's sign-in page in the web browser.
  "cmd_account_start_browser_login",
  // The system clipboard: the run has no display to hold it.
  "cmd_copy_image_to_clipboard",
  "cmd_share_asset_to_ai",
];

// Runs in the page after each load: every call through the command bridge is reported to the
// run, and the withheld ones are answered here.
function recordCoreCalls(withheld) {
  const internals = window.__BREVONIX_INTERNALS__;
  if (internals.invoke.__census) return;
  const original = internals.invoke.bind(internals);
  let seq = 0;
  const wrapped = (cmd, args) => {
    const id = ++seq;
    window.__censusCall({ id, cmd, state: "pending" });
    const answer = withheld.includes(cmd) ? Promise.resolve(null) : original(cmd, args);
    Promise.resolve(answer).then(
      () => window.__censusCall({ id, cmd, state: "ok" }),
      (error) => window.__censusCall({ id, cmd, state: "error", error: String(error?.message ?? error) }),
    );
    return answer;
  };
  wrapped.__census = true;
  internals.invoke = wrapped;
}

async function run() {
  const [program, home] = process.argv.slice(2);
  if (!program || !home) throw new Error("usage: census.mjs <brevonix> <home>");
  await withStudioPage(
    program,
    home,
    async ({ page, context }) => {
      await page.locator(".gallery [data-asset-id]").first().waitFor();
      const start = page.url();
      // A load starts from the same layout each time: what a click kept in the tab's storage (a
      // folded sidebar, a chosen layout) would otherwise change the next screen. The session's
      // own storage (the bridge's secret) stays.
      await context.addInitScript(() => {
        try {
          localStorage.clear();
          localStorage.setItem("brevonix:onboarded", "true");
        } catch {
          // Sandboxed frames have no storage.
        }
      });
      const { calls, forget } = await recordCalls(page);
      const problems = [];
      page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
      const reset = async () => {
        forget();
        await page.goto(start);
        await page.locator(".gallery [data-asset-id]").first().waitFor();
        await page.evaluate(recordCoreCalls, WITHHELD);
      };
      const started = Date.now();
      const result = await walkCensus([{ page, reset, calls, problems }], {
        exceptions: [...SHARED_EXCEPTIONS, ...CORE_EXCEPTIONS],
        // The real core answers more slowly than the demonstration, and every view switch costs a
        // load: one level deep, the views' own controls left to the demonstration run, and
        // fewer rows of one kind.
        maxDepth: 1,
        views: false,
        sameKind: 2,
        log: (line) => process.env.CENSUS_VERBOSE && console.log(line),
      });
      console.log(`census: walked in ${Date.now() - started} ms`);
      reportCensus("census", result, CORE_EXCEPTIONS);
    },
    { width: 1440, height: 900 },
  );
}

runWithDeadline("census", OVERALL_TIMEOUT_MS, run);
