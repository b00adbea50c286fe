// The generation channels in headless Chromium, against the real studio, a scripted generation
// gateway and a scripted OpenAI-compatible image endpoint on 127.0.0.1 (started by the test).
//
//   node tests/e2e/cloud-gateway.mjs <brevonix> <home> <fixture.json>
//
// `fixture.gateway` and `fixture.endpoint` are the two servers' addresses (the endpoint's with
// "/v1"); `fixture.primary` and `fixture.reference` are two pictures of the vault. The gateway
// accepts the session "tok-e2e" (credits 35), takes uploads, quotes 4 credits and finishes a
// task at once with one output on its own origin; the endpoint answers one base64 picture.
//
// Through the page, as a user does:
// - the title bar's credits button and the remix tray open the model-channel centre; the own-key tab saves the
//   endpoint (the key shown only masked); the gateway form takes a pasted cookie line (the
//   token extracted, with its hint) and connects: the balance and the title bar show 35 credits;
// Through the bridge:
// - the settings, the snapshot, a generation on each channel (each a new linked version, with
//   "vault://assets-updated"), an unsupported channel refused, and the job ledger;
// - the centre's jobs tab counts the three jobs;
// - the remix tray opens the centre while the gateway is not connected, and generates through it
//   once it is.
// Exits non-zero on any failure.

import { mkdirSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 180_000;
const CENTRE = "翠隼算力引擎与 Kavrino 积分中心";

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const show = (value) => JSON.stringify(value);

async function run() {
  const [program, home, fixtureFile] = process.argv.slice(2);
  expect(program && home && fixtureFile, "usage: cloud-gateway.mjs <brevonix> <home> <fixture.json>");
  const fixture = JSON.parse(await readFile(fixtureFile, "utf8"));
  const shots = process.env.E2E_SCREENSHOT_DIR;
  if (shots) mkdirSync(shots, { recursive: true });

  await withStudioPage(
    program,
    home,
    async ({ page, invoke, errorOf: rawError }) => {
      const errorOf = async (cmd, args) => (await rawError(cmd, args)).replace(/^page\.evaluate: (Error: )?/, "");
      const defaults = await invoke("cmd_get_compute_gateway_config", {});
      expect(defaults.default_channel === "browser_copilot" && defaults.kavrino_connected === false, `defaults ${show(defaults)}`);

      // The centre, from the title bar, and from the remix tray while the gateway is not connected.
      await page.getByRole("button", { name: "算力" }).click();
      const dialog = page.getByRole("dialog", { name: CENTRE });
      await dialog.waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await page.locator(`.gallery [data-asset-id="${fixture.primary}"]`).click({ button: "right" });
      await page.getByRole("menu", { name: "作品操作" }).getByRole("menuitem", { name: "加入 AI 续创参考台" }).click();
      const tray = page.getByRole("region", { name: "AI 续创参考台" });
      await tray.getByRole("button", { name: /^Kavrino 云端/ }).click();
      await tray.getByRole("button", { name: "连接 Kavrino 算力" }).click();
      await dialog.waitFor();
      await dialog.getByRole("tab", { name: "本地 / 自配模型通道" }).click();
      await dialog.getByRole("checkbox").check();
      await dialog.getByLabel("API Base URL").fill(`${fixture.endpoint}/`);
      await dialog.getByLabel(/API Key/).fill("sk-e2e-local-key");
      await dialog.getByRole("button", { name: "保存本地/BYOK 配置" }).click();
      await statusShows(page, "本地 / 自配模型通道配置已保存");
      await dialog.getByText(/已保存 sk-e••••-key/).waitFor();

      await dialog.getByRole("tab", { name: "Kavrino 官方网关" }).click();
      await dialog.getByRole("button", { name: /高级：自定义网关地址/ }).click();
      await dialog.getByLabel("网关地址").fill(fixture.gateway);
      const session = dialog.getByPlaceholder("留空则保持当前登录会话，仅更新网关地址");
      await session.fill("__Secure-better-auth.session_token=tok-e2e; Path=/; HttpOnly");
      expect((await session.inputValue()) === "tok-e2e", `the field shows ${await session.inputValue()}`);
      await dialog.getByText("已自动提取 Cookie 令牌（__Secure-better-auth.session_token）").waitFor();
      await dialog.getByRole("button", { name: "保存并校验" }).click();
      await statusShows(page, "网关配置已更新并完成账号与余额校验");
      await dialog.getByText("35 积分").waitFor();
      await page.getByRole("button", { name: "35 积分" }).waitFor();
      if (shots) await dialog.screenshot({ path: path.join(shots, "credits-centre-connected.png") });

      const saved = await invoke("cmd_get_compute_gateway_config", {});
      expect(saved.kavrino_connected && saved.kavrino_token_masked === "••••••", `saved ${show(saved)}`);
      expect(saved.default_channel === "kavrino_cloud" && saved.local_model_enabled === true, `saved ${show(saved)}`);
      expect(!show(saved).includes("sk-e2e-local-key") && !show(saved).includes("tok-e2e"), "a secret left the core");
      const snapshot = await invoke("cmd_fetch_kavrino_snapshot", {});
      expect(snapshot.connected && snapshot.balance === 35 && snapshot.models.length === 6, `snapshot ${show(snapshot)}`);

      const events = () => page.evaluate(() => window.__seenEvents.filter((e) => e.name === "vault://assets-updated"));
      const cloud = await invoke("cmd_workbench_generate_ai", {
        req: {
          channel: "kavrino_cloud",
          capability: "img2img",
          model_id: "seedream-5-pro",
          prompt: "the harbour at dusk",
          primary_asset_id: fixture.primary,
          ref_asset_ids: [fixture.reference],
        },
      });
      expect(cloud.job.status === "done" && cloud.job.remote_task_id === "task-e2e" && cloud.job.quoted_credits === 4,
        `gateway job ${show(cloud.job)}`);
      expect(cloud.derived_assets.length === 1, `gateway results ${show(cloud.derived_assets.length)}`);
      const cloudAsset = cloud.derived_assets[0].item;
      expect(cloudAsset.provider === "kavrino" && cloudAsset.root_asset_id === fixture.primary, `gateway asset ${show(cloudAsset)}`);
      const edges = cloud.derived_assets[0].lineage_edges.map((e) => `${e.parent_asset_id}>${e.edge_type}`);
      expect(edges.includes(`${fixture.primary}>ai_remix_primary`), `edges ${show(edges)}`);
      await page.waitForFunction((id) => window.__seenEvents.some((e) => e.name === "vault://assets-updated" && e.payload === id), cloudAsset.id);

      const local = await invoke("cmd_workbench_generate_ai", {
        req: ["local_model", "img2img", "  ", "a lighthouse", null, "16:9", fixture.primary],
      });
      expect(local.job.status === "done" && local.job.remote_task_id === null, `local job ${show(local.job)}`);
      expect(local.derived_assets[0].item.provider === "local_model", `local asset ${show(local.derived_assets[0].item)}`);
      await page.waitForFunction(
        (id) => window.__seenEvents.some((e) => e.name === "vault://assets-updated" && e.payload === id),
        local.derived_assets[0].item.id,
      );

      const refused = await errorOf("cmd_workbench_generate_ai", { req: ["browser_copilot", "img2img", "m", "p"] });
      expect(refused === "不支持的直出通道: browser_copilot", `browser channel: ${refused}`);
      expect((await events()).length === 2, `events ${show(await events())}`);

      const jobs = await invoke("cmd_list_ai_jobs", { limit: 20 });
      expect(show(jobs.map((j) => j.status)) === show(["failed", "done", "done"]), `jobs ${show(jobs)}`);
      expect(jobs.every((j) => j.idempotency_key === `bv5_${j.id}`), `keys ${show(jobs)}`);

      await dialog.getByRole("button", { name: "刷新实时余额与模型目录" }).click();
      await dialog.getByRole("tab", { name: "本地算力对账 (3)" }).click();
      await dialog.getByText(/幂等键 bv5_job_/).first().waitFor();
      if (shots) await dialog.screenshot({ path: path.join(shots, "credits-centre-jobs.png") });
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // The tray's own generation, now that the gateway answers: a fourth job, done.
      await tray.getByRole("button", { name: "Kavrino 云端 35" }).waitFor();
      await tray.getByRole("button", { name: /^Kavrino 直出 V\+1/ }).click();
      await statusShows(page, "✓ Kavrino 云端生成完成");
      const after = await invoke("cmd_list_ai_jobs", {});
      expect(after.length === 4 && after[0].status === "done" && after[0].primary_asset_id === fixture.primary,
        `the tray's job ${show(after[0])}`);
    },
    { recordEvents: true },
  );
  console.log("cloud gateway e2e: centre saved both channels, two generations stored, jobs listed");
}

runWithDeadline("cloud-gateway", OVERALL_TIMEOUT_MS, run);
