// The browser hand-overs in headless Chromium, against the real studio.
//
//   node tests/e2e/remix-handover.mjs <brevonix> <home> <primary> <reference> <opened>
//
// `home` is a private BREVONIX_HOME whose current vault holds the assets `primary` and
// `reference`; the session's default web browser is a recorder that appends every address it
// is given as one line to the file `opened`.
//
// Calls through the interface's bridge:
// - cmd_launch_remix_intent for a known service, which answers an intent id and opens the
//   service's page with "#ft_intent=" and that id; one naming no asset fails and opens nothing;
// - cmd_locate_in_conversation, which opens the conversation with the prompt's start in its
//   fragment; a javascript address fails.
// Exits non-zero on any failure.

import { openedLines, runWithDeadline, waitForOpened, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}


async function run() {
  const [program, home, primary, reference, opened] = process.argv.slice(2);
  expect(program && home && primary && reference && opened,
    "usage: remix-handover.mjs <brevonix> <home> <primary> <reference> <opened>");

  const id = await withStudioPage(program, home, async ({ invoke, errorOf: failure }) => {
    const id = await invoke("cmd_launch_remix_intent", {
      primaryAssetId: primary,
      refAssetIds: [reference],
      draftPrompt: "the same harbour at dusk",
      targetProvider: "claude",
    });
    expect(typeof id === "string" && /^int_[0-9A-Z]{26}$/.test(id), `cmd_launch_remix_intent answered ${id}`);
    let lines = await waitForOpened(opened, 1);
    expect(lines[0] === `https://claude.ai/new#ft_intent=${id}`, `the browser opened ${lines[0]}`);

    const unknown = await failure("cmd_launch_remix_intent", { primaryAssetId: "ast_nowhere", refAssetIds: [] });
    expect(unknown.includes("FOREIGN KEY"), `a launch for no asset: ${unknown}`);

    const located = await invoke("cmd_locate_in_conversation", {
      canonicalUrl: "https://chat.example.com/c/harbour#earlier",
      externalMsgId: "msg-42",
      promptSnippet: "a quiet harbour at dawn",
    });
    expect(located === null, `cmd_locate_in_conversation answered ${JSON.stringify(located)}`);
    lines = await waitForOpened(opened, 2);
    const expected = "https://chat.example.com/c/harbour#ft_locate=msg-42&ft_q=a+quiet+harbour+at+dawn";
    expect(lines[1] === expected, `the browser opened ${lines[1]}`);

    const script = await failure("cmd_locate_in_conversation", { canonicalUrl: "javascript:alert(1)" });
    expect(script.includes("Only http/https conversation URLs are allowed"), `a javascript address: ${script}`);

    // Nothing else reached the browser.
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(openedLines(opened).length === 2, `the browser was asked for ${openedLines(opened).join(", ")}`);
    return id;
  });
  console.log(`remix hand-over e2e: intent ${id} launched, conversation located`);
}

runWithDeadline("remix-handover", OVERALL_TIMEOUT_MS, run);
