// Saving a discovered resource, called through the interface's bridge in headless Chromium
// against the real studio.
//
//   node tests/e2e/discovered-save.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME with a vault. The inbox starts empty at every start, so
// the save of an id it does not hold must be refused with the inbox's own text (the command
// is wired into the program's table, not left unimplemented) and must leave the vault alone.
// Exits non-zero on any failure.

import { launchChromium, runWithDeadline, startStudio, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 90_000;
const STEP_TIMEOUT_MS = 30_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: discovered-save.mjs <brevonix> <home>");

  const studio = await startStudio(program, home);
  let stopped = false;
  const browser = await launchChromium({ width: 1280, height: 900 });
  try {
    const { context, page } = browser;
    context.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(studio.url);
    await page.waitForFunction(() => Boolean(window.__BREVONIX_INTERNALS__?.invoke));
    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a), [cmd, args]);
    const refusal = (cmd, args) =>
      invoke(cmd, args).then(
        (answer) => `accepted ${JSON.stringify(answer)}`,
        (error) => String(error?.message ?? error),
      );

    const before = (await invoke("get_vault_overview", {})).total_assets;
    const unknown = await refusal("cmd_ingest_discovered_resource", {
      discoveredId: "dsc_01JNOTINTHEINBOX0000000000",
      projectId: null,
      extraTags: ["草稿"],
    });
    expect(unknown.includes("该发现资源已过期或被移除"), `an unknown resource answered ${unknown}`);
    const after = (await invoke("get_vault_overview", {})).total_assets;
    expect(after === before, `assets: ${before} before, ${after} after`);

    expect(problems.length === 0, `problems on the page:\n${problems.join("\n")}`);
    const ended = await studio.stop();
    stopped = true;
    expect(ended.code === 0, `the studio ended with ${JSON.stringify(ended)}`);
    console.log("discovered-save e2e: an id outside the inbox is refused and the vault is unchanged");
  } finally {
    await browser.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}

runWithDeadline("discovered-save", OVERALL_TIMEOUT_MS, run);
