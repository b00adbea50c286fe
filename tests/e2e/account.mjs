// The account card in headless Chromium, against the real studio, a scripted account service
// on 127.0.0.1 and a recording default web browser (both set up by the test).
//
//   node tests/e2e/account.mjs <brevonix> <home> <fixture.json>
//
// `fixture.service` is the account service's address; `fixture.opened` the file to which the
// recording browser appends every address it is given. The service asks new accounts to confirm
// their address (no session on sign-up), opens the session "tok-mail" for lin@example.com with
// the password "pw e2e", and knows the session "tok-browser" of "Browser User".
//
// Through the page, as a user does, in the model-channel centre's card:
// - a sign-up is answered with the confirmation notice; a wrong password with its notice; the
//   right one signs in: the card shows the user, the host and the credits;
// - the sign-out leaves the card signed out;
// - the browser sign-in opens the service's page with the callback of the studio's listener;
//   as that page does, the run sends the browser to the callback with a session: the browser
//   is shown the success page, the card and the status line show the new user;
// then in the preferences' general tab the same card shows the account and syncs it.
// Through the bridge: the summary before and after; the events sent.
// Exits non-zero on any failure.

import { mkdirSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { runWithDeadline, statusShows, waitForOpened, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 180_000;
const CENTRE = "翠隼算力引擎与 Kavrino 积分中心";

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const show = (value) => JSON.stringify(value);


async function run() {
  const [program, home, fixtureFile] = process.argv.slice(2);
  expect(program && home && fixtureFile, "usage: account.mjs <brevonix> <home> <fixture.json>");
  const fixture = JSON.parse(await readFile(fixtureFile, "utf8"));
  const host = new URL(fixture.service).host;
  const shots = process.env.E2E_SCREENSHOT_DIR;
  if (shots) mkdirSync(shots, { recursive: true });

  await withStudioPage(
    program,
    home,
    async ({ page, invoke, studio }) => {
      const accountEvents = () =>
        page.evaluate(() => window.__seenEvents.filter((e) => e.name === "account://updated").map((e) => e.payload));
      // Where the account service is: the gateway address of the stored settings.
      await invoke("cmd_update_compute_gateway_config", { patch: { kavrino_base_url: `${fixture.service}/` } });
      const before = await invoke("cmd_account_get_summary", {});
      expect(show(before.summary) === show({ connected: false, base_url: fixture.service, user: null, credits: 0, status_note: null }),
        `signed out at first: ${show(before.summary)}`);

      await page.getByRole("button", { name: "算力" }).click();
      const dialog = page.getByRole("dialog", { name: CENTRE });
      const card = dialog.getByRole("region", { name: "翠隼账号" });
      await card.getByText("登录翠隼 / Kavrino 统一账号").waitFor();

      // Sign-up: the service wants the address confirmed first.
      await card.getByRole("button", { name: "邮箱登录 / 注册" }).click();
      await card.getByRole("button", { name: "注册新账号" }).click();
      await card.getByLabel("邮箱地址").fill("new@example.com");
      await card.getByLabel("密码（至少 8 位）").fill("12345678");
      await card.getByRole("button", { name: "注册并自动登录" }).click();
      await card.getByRole("alert").filter({ hasText: "注册成功，请前往邮箱查收验证邮件后再登录" }).waitFor();

      // Sign-in: a wrong password, then the right one (with its space kept).
      await card.getByRole("button", { name: "邮箱密码登录" }).click();
      await card.getByLabel("邮箱地址").fill(" lin@example.com ");
      await card.getByLabel("密码", { exact: true }).fill("wrong");
      await card.getByRole("button", { name: "立即登录" }).click();
      await card.getByRole("alert").filter({ hasText: "邮箱或密码不正确，请核对后重试" }).waitFor();
      if (shots) await dialog.screenshot({ path: path.join(shots, "account-centre-signed-out.png") });
      await card.getByLabel("密码", { exact: true }).fill("pw e2e");
      await card.getByRole("button", { name: "立即登录" }).click();
      await statusShows(page, "欢迎回来，Lin！");
      await card.getByText(`已连通 ${host}`).waitFor();
      await card.getByText("1,234 积分").waitFor();
      await card.getByText("lin@example.com").waitFor();
      if (shots) await dialog.screenshot({ path: path.join(shots, "account-centre-signed-in.png") });
      const signedIn = await invoke("cmd_account_get_summary", {});
      expect(signedIn.summary.connected && signedIn.summary.credits === 1234 && signedIn.summary.user.id === "u-mail",
        `after the sign-in: ${show(signedIn.summary)}`);
      expect(signedIn.gateway.kavrino_account_label === "lin@example.com" && signedIn.gateway.kavrino_connected,
        `the settings after the sign-in: ${show(signedIn.gateway)}`);
      expect(!show(signedIn).includes("tok-mail"), "the session left the core");

      // Sign-out, on this machine only.
      await card.getByRole("button", { name: "退出登录" }).click();
      await statusShows(page, "已退出翠隼账号");
      await card.getByText("登录翠隼 / Kavrino 统一账号").waitFor();
      const afterOut = await invoke("cmd_account_get_summary", {});
      expect(!afterOut.summary.connected && afterOut.summary.status_note === null && !afterOut.gateway.kavrino_connected,
        `after the sign-out: ${show(afterOut)}`);

      // Browser sign-in: the studio opens the service's page with its listener's callback.
      await card.getByRole("button", { name: "使用浏览器 / Google 一键登录" }).click();
      const banner = card.getByText(/正在等待浏览器完成登录授权（本机回环端口 \d+）/);
      await banner.waitFor();
      const port = Number(/本机回环端口 (\d+)/.exec(await banner.textContent())[1]);
      const [opened] = await waitForOpened(fixture.opened, 1);
      const signInPage = new URL(opened);
      expect(signInPage.origin === fixture.service && signInPage.pathname === "/auth-callback", `the browser opened ${opened}`);
      expect(signInPage.searchParams.get("brand") === "brevonix", `the sign-in page's brand: ${opened}`);
      const callback = new URL(signInPage.searchParams.get("redirect"));
      expect(callback.origin === `http://127.0.0.1:${port}` && callback.pathname === "/auth/callback", `callback ${callback}`);
      expect(/^bvs_[0-9a-z]{26}$/.test(callback.searchParams.get("state") ?? ""), `state ${callback}`);
      if (shots) await dialog.screenshot({ path: path.join(shots, "account-centre-browser-wait.png") });

      // As the service's page does once the user has signed in there (the browser asks for an icon first).
      const icon = await fetch(`http://127.0.0.1:${port}/favicon.ico`);
      expect(icon.status === 204, `the icon request got ${icon.status}`);
      callback.searchParams.set("token", " tok-browser ");
      callback.searchParams.set("cookieName", "__Secure-better-auth.session_token");
      const answer = await fetch(callback);
      const html = await answer.text();
      expect(answer.status === 200 && answer.headers.get("cache-control") === "no-store", `the callback got ${answer.status}`);
      expect(html.includes("已成功登录翠隼桌面端") && html.includes("当前账号：b@example.com"), `the callback page: ${html}`);
      await statusShows(page, "✓ 已登录翠隼账号：Browser User");
      await card.getByText("Browser User").waitFor();
      await card.getByText("77 积分").waitFor();
      expect((await card.getByText(/正在等待浏览器完成登录授权/).count()) === 0, "the card still waits for the browser");
      const again = await fetch(callback).then(
        () => "answered",
        () => "refused",
      );
      expect(again === "refused", "the listener answered a second callback");
      const events = await accountEvents();
      expect(show(events.map((e) => e.connected)) === show([true, false, true]), `account events ${show(events)}`);
      expect(events[2].user.email === "b@example.com", `the browser sign-in's event ${show(events[2])}`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // The same card in the preferences.
      await page.locator(".app-footer").getByRole("button", { name: "设置", exact: true }).click();
      const prefs = page.getByRole("dialog", { name: "偏好设置" });
      await prefs.waitFor();
      const prefsCard = prefs.getByRole("region", { name: "翠隼账号" });
      await prefsCard.getByText("Browser User").waitFor();
      await prefsCard.getByText("77 积分").waitFor();
      // The sync button reads the account again.
      await page.evaluate(() => {
        const bridge = window.__BREVONIX_INTERNALS__;
        const invokeCore = bridge.invoke.bind(bridge);
        window.__summaryReads = 0;
        bridge.invoke = (cmd, args) => {
          if (cmd === "cmd_account_get_summary") window.__summaryReads += 1;
          return invokeCore(cmd, args);
        };
      });
      await prefsCard.getByRole("button", { name: "同步" }).click();
      await page.waitForFunction(() => window.__summaryReads === 1);
      await prefsCard.getByText(`已连通 ${host}`).waitFor();
      if (shots) await prefs.screenshot({ path: path.join(shots, "account-preferences.png") });

      const output = studio.output();
      for (const secret of ["pw e2e", "tok-mail", "tok-browser"])
        expect(!output.includes(secret), `the studio's output names ${secret}`);
    },
    {
      recordEvents: true,
      env: { XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "xdg-config") },
    },
  );
  console.log("account e2e: signed up, in by e-mail, out, and in through the browser; the card shows it in both places");
}

runWithDeadline("account", OVERALL_TIMEOUT_MS, run);
