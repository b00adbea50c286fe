// The update check and installation from the preferences' about tab and the footer, in
// headless Chromium against the real studio, whose update endpoint is an HTTPS server of this
// run's own.
//
//   node tests/e2e/app-update.mjs <brevonix> <home>
//
// The server's certificate is made here with openssl and handed to the studio as its test CA
// file. The manifest offers 99.0.0 with a package signed by a key made here, which is not the
// studio's update-signing key. Checks, driving the page as a user does, that:
// - the start-up check lights the footer's update button with the new version;
// - the about tab shows the endpoint in effect, refuses an ftp source with the core's words,
//   and its check reports the new version;
// - its install button downloads the package (progress events "downloading" with the size,
//   then "installing"), and the studio refuses the foreign signature: the status line shows
//   the failure, no "restarting" event follows and the studio keeps running.
// Exits non-zero on any failure.

import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 150_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// A minisign signature (pre-hashed form) of `bytes` with a key of this run's own, in base64.
function foreignSignature(bytes) {
  const { privateKey } = generateKeyPairSync("ed25519");
  const keyId = randomBytes(8);
  const digest = createHash("blake2b512").update(bytes).digest();
  const sig = sign(null, digest, privateKey);
  const comment = "timestamp:1700000000\tfile:brevonix.tar.gz";
  const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
  const text = `untrusted comment: signature from a stranger\n${Buffer.concat([Buffer.from("ED"), keyId, sig]).toString("base64")}\ntrusted comment: ${comment}\n${global.toString("base64")}\n`;
  return Buffer.from(text).toString("base64");
}

// A one-file tar archive, gzipped: enough for a package that never gets unpacked.
function tinyTarGz() {
  const body = Buffer.from("#!/bin/sh\necho new\n");
  const header = Buffer.alloc(512);
  header.write("brevonix", 0);
  header.write("0000755\0", 100);
  header.write("0000000\0", 108);
  header.write("0000000\0", 116);
  header.write(body.length.toString(8).padStart(11, "0") + "\0", 124);
  header.write("00000000000\0", 136);
  header.write("        ", 148);
  header.write("0", 156);
  header.write("ustar\0" + "00", 257);
  let sum = 0;
  for (const b of header) sum += b;
  header.write(sum.toString(8).padStart(6, "0") + "\0 ", 148);
  const padded = Buffer.concat([body, Buffer.alloc(512 - (body.length % 512))]);
  return gzipSync(Buffer.concat([header, padded, Buffer.alloc(1024)]));
}

async function startUpdateServer(folder) {
  const key = path.join(folder, "key.pem");
  const cert = path.join(folder, "cert.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"], { stdio: "ignore" });
  const pkg = tinyTarGz();
  const requests = [];
  let base = "";
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    requests.push(req.url);
    if (req.url === "/updater/latest.json") {
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify({
        version: "99.0.0",
        notes: "A faster gallery",
        pub_date: "2025-03-01T09:05:00Z",
        platforms: { "linux-x86_64-tarball": { url: `${base}/pkg/brevonix.tar.gz`, signature: foreignSignature(pkg) } },
      }));
    } else if (req.url === "/pkg/brevonix.tar.gz") {
      res.setHeader("Content-Type", "application/gzip");
      res.setHeader("Content-Length", String(pkg.length));
      res.end(pkg);
    } else {
      res.statusCode = 404;
      res.end("missing");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `https://127.0.0.1:${server.address().port}`;
  return { server, cert, pkg, requests, manifest: `${base}/updater/latest.json` };
}

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: app-update.mjs <brevonix> <home>");
  const folder = mkdtempSync(path.join(tmpdir(), "brevonix-update-e2e-"));
  const feed = await startUpdateServer(folder);
  try {
    await withStudioPage(
      program,
      home,
      async ({ page }) => {
        const footer = page.locator(".app-footer");
        // The start-up check, a few seconds after the page came up.
        await footer.getByRole("button", { name: /新版本 v99\.0\.0 · 一键更新/ }).waitFor({ timeout: 20_000 });

        await page.mouse.click(700, 880);
        await page.keyboard.press("Control+Comma");
        const prefs = page.getByRole("dialog", { name: "偏好设置" });
        await prefs.getByRole("tab", { name: "关于" }).click();
        await prefs.getByRole("button", { name: "更新源设置" }).click();
        const field = prefs.getByRole("textbox", { name: "更新源地址" });
        expect((await field.inputValue()) === feed.manifest, `the endpoint field shows ${await field.inputValue()}`);
        await field.fill("ftp://x");
        await prefs.getByRole("button", { name: "保存" }).click();
        await prefs.getByText("保存更新源失败：更新源仅支持 https://（或本机调试 http://）协议").waitFor();

        await prefs.getByRole("button", { name: "检查更新" }).click();
        await prefs.getByText("发现新版本 v99.0.0，点击右侧按钮或主窗口右下角即可一键更新！").waitFor();

        await prefs.getByRole("button", { name: "立即一键更新 v99.0.0" }).click();
        await footer.getByText(/自动更新失败：下载或签名校验安装失败：.*signed with another key/).waitFor();
        const progress = await page.evaluate(() =>
          window.__seenEvents.filter((e) => e.name === "app://update-progress").map((e) => e.payload),
        );
        const phases = progress.map((p) => p.phase);
        expect(phases.length >= 2 && phases.at(-1) === "installing", `phases ${JSON.stringify(phases)}`);
        expect(phases.slice(0, -1).every((p) => p === "downloading"), `phases ${JSON.stringify(phases)}`);
        const lastPiece = progress.at(-2);
        expect(lastPiece.downloaded_bytes === feed.pkg.length && lastPiece.total_bytes === feed.pkg.length && lastPiece.percent === 100,
          `last piece ${JSON.stringify(lastPiece)}`);
        expect(!phases.includes("restarting"), "a refused package must not restart the studio");
        expect(feed.requests.includes("/pkg/brevonix.tar.gz"), `the package was not fetched: ${feed.requests}`);
        // The studio is still there and answers.
        await page.keyboard.press("Control+Comma");
        await page.getByRole("dialog", { name: "偏好设置" }).waitFor();
      },
      { recordEvents: true, env: { BREVONIX_UPDATE_ENDPOINT: feed.manifest, BREVONIX_TEST_CA_FILE: feed.cert }, width: 1380 },
    );
  } finally {
    feed.server.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

runWithDeadline("app-update", OVERALL_TIMEOUT_MS, run);
