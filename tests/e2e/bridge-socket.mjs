// The page's command bridge under load, in headless Chromium against the real studio.
//
//   node tests/e2e/bridge-socket.mjs <brevonix> <home> <clip asset id>
//
// `home` is a private BREVONIX_HOME whose vault holds a one-second clip and whose
// "whisper-venv" holds the stand-in speech package (its model "slow" takes 30 seconds).
//
// Starts ten slow transcriptions of the clip through the page's bridge and, once one of them is
// running, cancels it: the cancel must answer within a second while the other nine are still in
// flight (a browser gives one origin only six connections, so calls that each held one could
// not). Then every transcription is cancelled and each call must end with its own answer (the
// jobs' progress reaching the page as events on the same socket). Last, the page's socket is
// made to drop under a running call: the call is rejected, and the page connects again and
// cancels the job. Exits non-zero on any failure.

import { expect, runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 180_000;
const LONG_CALLS = 10;

async function run() {
  const [program, home, clipId] = process.argv.slice(2);
  expect(program && home && clipId, "usage: bridge-socket.mjs <brevonix> <home> <clip>");
  await withStudioPage(
    program,
    home,
    async ({ page }) => {
      const ids = Array.from({ length: LONG_CALLS }, (_, i) => `tsk_socket_${i}`);
      await page.evaluate(
        ([assetId, taskIds]) => {
          window.__longCalls = taskIds.map((taskId) =>
            window.__BREVONIX_INTERNALS__
              .invoke("cmd_transcribe_media_asset", { assetId, model: "slow", language: "en", taskId })
              .then((value) => `finished ${JSON.stringify(value)}`, (error) => String(error)),
          );
        },
        [clipId, ids],
      );
      // A job runs once its progress reaches the page.
      const running = await page.waitForFunction(
        (taskIds) =>
          window.__seenEvents.find(
            (e) => e.name === "vault://media-task-progress" && taskIds.includes(e.payload.task_id) && e.payload.status === "running",
          )?.payload.task_id,
        ids,
        { timeout: 60_000 },
      );
      const first = await running.jsonValue();

      const cancel = await page.evaluate(async (taskId) => {
        const sent = performance.now();
        const answer = await window.__BREVONIX_INTERNALS__.invoke("cmd_cancel_media_task", { taskId });
        return { answer, ms: performance.now() - sent };
      }, first);
      expect(cancel.answer === true, `the cancel of ${first} answered ${JSON.stringify(cancel.answer)}`);
      expect(cancel.ms < 1000, `the cancel took ${Math.round(cancel.ms)} ms with the long calls in flight`);
      console.log(`bridge-socket e2e: the cancel answered in ${Math.round(cancel.ms)} ms beside ${LONG_CALLS - 1} long calls`);

      // The rest are cancelled as they start (the core runs a few jobs at a time).
      const answers = await page.evaluate(async (taskIds) => {
        const bridge = window.__BREVONIX_INTERNALS__;
        const settled = new Array(taskIds.length).fill(false);
        window.__longCalls.forEach((call, i) => call.then(() => (settled[i] = true)));
        const giveUp = performance.now() + 90_000;
        while (settled.includes(false) && performance.now() < giveUp) {
          for (const [i, taskId] of taskIds.entries()) if (!settled[i]) await bridge.invoke("cmd_cancel_media_task", { taskId });
          await new Promise((resolve) => setTimeout(resolve, 200));
        }
        return Promise.all(window.__longCalls.map((call, i) => (settled[i] ? call : "still running")));
      }, ids);
      // Cancelled while recognising, or before its worker started.
      const wrong = answers.filter((answer) => !/^(语音转写|任务)已由用户取消$/.test(answer.replace(/^.*: /, "")));
      expect(wrong.length === 0, `the long calls answered ${JSON.stringify(answers)}`);

      // A socket that drops rejects the calls it carried, and the page connects again: the job
      // it started still runs in the studio and is cancelled over the new socket.
      const dropped = "tsk_socket_dropped";
      await page.evaluate(([assetId, taskId]) => {
        window.__droppedCall = window.__BREVONIX_INTERNALS__
          .invoke("cmd_transcribe_media_asset", { assetId, model: "slow", language: "en", taskId })
          .then((value) => `finished ${JSON.stringify(value)}`, (error) => String(error));
      }, [clipId, dropped]);
      await page.waitForFunction(
        (taskId) => window.__seenEvents.some((e) => e.payload?.task_id === taskId && e.payload.status === "running"),
        dropped,
        { timeout: 60_000 },
      );
      const afterDrop = await page.evaluate(async (taskId) => {
        const before = window.__studioSockets.length;
        // A message that names no call is one the studio cannot answer: it ends the socket.
        window.__studioSockets.at(-1).send("{}");
        const lost = await window.__droppedCall;
        const cancelled = await window.__BREVONIX_INTERNALS__.invoke("cmd_cancel_media_task", { taskId });
        return { lost, cancelled, reconnected: window.__studioSockets.length > before };
      }, dropped);
      expect(afterDrop.lost.startsWith("ShellError: "), `the call on the dropped socket answered ${afterDrop.lost}`);
      expect(afterDrop.reconnected && afterDrop.cancelled === true, `after the drop: ${JSON.stringify(afterDrop)}`);
    },
    { recordEvents: true, stepTimeoutMs: 60_000 },
  );
  console.log("bridge-socket e2e: a cancel answered at once beside ten long calls, and each long call got its own answer");
}

runWithDeadline("bridge-socket", OVERALL_TIMEOUT_MS, run);
