// Shared pieces of the browser runs: serving the built interface, starting the
// studio's browser shell on a private home, and starting Debian's Chromium
// headless through playwright-core.

import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, realpathSync, statSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiDir = path.resolve(here, "../../ui");
export const distDir = path.resolve(process.env.UI_DIST ?? path.join(uiDir, "dist"));
export const chromiumPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
/** The switches every headless Chromium of the browser runs starts with. */
export const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const { chromium } = createRequire(path.join(uiDir, "package.json"))("playwright-core");

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".webm": "video/webm",
  ".ogg": "audio/ogg",
  ".pdf": "application/pdf",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

/** Serves the built files on a free loopback port; paths that leave the folder are refused. */
export function serveDist(root = distDir) {
  const server = createServer(async (request, response) => {
    try {
      const { pathname } = new URL(request.url ?? "/", "http://127.0.0.1");
      // The interface has no favicon; the browser asks for one anyway.
      if (pathname === "/favicon.ico") {
        response.writeHead(204).end();
        return;
      }
      const relative = decodeURIComponent(pathname === "/" ? "/index.html" : pathname);
      const file = path.resolve(root, `.${relative}`);
      if (!file.startsWith(root + path.sep)) {
        response.writeHead(403).end();
        return;
      }
      // Validated like the studio's own server does (an entity tag and "no-cache"), so that a
      // reload revalidates instead of fetching and compiling every script again.
      const { size, mtimeMs } = await stat(file);
      const etag = `"${size.toString(16)}-${Math.trunc(mtimeMs).toString(16)}"`;
      const headers = { "content-type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream", etag, "cache-control": "no-cache" };
      if (request.headers["if-none-match"] === etag) {
        response.writeHead(304, headers).end();
        return;
      }
      const body = await readFile(file);
      response.writeHead(200, headers);
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

/**
 * A fresh headless Chromium profile; `close()` ends the browser and removes the profile. Pages
 * open as a returning user's (the welcome tour already seen) unless `firstRun` is true.
 */
export async function launchChromium({ width = 1280, height = 800, firstRun = false } = {}) {
  const profileDir = await mkdtemp(path.join(tmpdir(), "brevonix-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width, height },
    args: chromiumArgs,
  });
  if (!firstRun) {
    await context.addInitScript(() => {
      try {
        localStorage.setItem("brevonix:onboarded", "true");
      } catch {
        // Sandboxed frames have no storage.
      }
    });
  }
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    async close() {
      await context.close().catch(() => {});
      await rm(profileDir, { recursive: true, force: true });
    },
  };
}

/**
 * Waits until the page's pictures and fonts have loaded. Unlike the automation's "network idle"
 * it does not wait on frames, which may never report it (a plug-in panel's frame among them).
 */
export async function pageSettled(page) {
  await page.waitForFunction(
    () => document.fonts.status === "loaded" && [...document.images].every((img) => img.complete),
  );
}

/** Collects page errors, console errors, failed requests and HTTP errors of a page. */
/**
 * The start of a run against the built interface in demonstration mode: the built files served
 * on a free loopback port, a folder for screenshots (E2E_SCREENSHOT_DIR or a new temporary one)
 * and headless Chromium at the given size.
 */
export async function startDemo({ width = 1440, height = 900, firstRun = false, shotPrefix = "brevonix-e2e-" } = {}) {
  await stat(path.join(distDir, "index.html")).catch(() => {
    throw new Error(`${distDir}/index.html not found; build the interface first (npm run build in ui/)`);
  });
  const server = await serveDist();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const shotDir = process.env.E2E_SCREENSHOT_DIR ?? (await mkdtemp(path.join(tmpdir(), shotPrefix)));
  await mkdir(shotDir, { recursive: true });
  const browser = await launchChromium({ width, height, firstRun });
  return { server, origin, shotDir, browser };
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}

/** The addresses the stand-in browser was asked to open, one a line, in the file it writes. */
export const openedLines = (file) => (existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : []);

/** The stand-in browser is started detached: waits until it has written down `count` addresses. */
export async function waitForOpened(file, count, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  while (openedLines(file).length < count) {
    expect(Date.now() < deadline, `the browser was asked for ${openedLines(file).length} addresses, not ${count}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return openedLines(file);
}

/** Waits until the status line shows a message containing `text`. */
export const statusShows = (page, text) =>
  page.waitForFunction(
    (want) => [...document.querySelectorAll(".status-line__message")].some((el) => el.textContent.includes(want)),
    text,
  );

/**
 * Answers the page's file chooser (the browser shell's file dialogs) as a user does, and waits
 * until it has closed: null cancels it; a path is typed into its path field and taken with Enter
 * (a folder chooser then takes the folder it shows, or the new folder typed; a save that would
 * replace a file is confirmed). With `title` the chooser must carry that title. Resolves to the
 * chooser's mode ("open", "directory" or "save").
 */
export async function answerChooser(page, chosen, { title } = {}) {
  const chooser = title ? page.getByRole("dialog", { name: title, exact: true }) : page.locator(".file-chooser");
  await chooser.waitFor();
  const mode = await chooser.getAttribute("data-mode");
  if (chosen === null) {
    await chooser.getByRole("button", { name: "取消", exact: true }).click();
  } else {
    const field = chooser.getByLabel("路径", { exact: true });
    await field.fill(chosen);
    await field.press("Enter");
    if (mode === "directory" && existsSync(chosen) && statSync(chosen).isDirectory()) {
      // The typed folder opens; the chooser then takes the folder it shows. (A new name is
      // taken by the chooser itself.)
      const shown = chooser.and(page.locator(`[data-current="${realpathSync(chosen)}"]`));
      await shown.waitFor();
      await chooser.getByRole("button", { name: "选择此文件夹" }).click();
    } else if (mode === "save") {
      const replace = page.getByRole("alertdialog", { name: "替换文件" });
      await Promise.race([
        chooser.waitFor({ state: "detached" }),
        replace.waitFor().then(() => replace.getByRole("button", { name: "替换" }).click()),
      ]);
    }
  }
  await chooser.waitFor({ state: "detached" });
  return mode;
}

export function watchProblems(page) {
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()} (${message.location().url})`);
  });
  page.on("requestfailed", (request) => {
    // A load the page itself gave up (a picture removed from the page while it loaded) is no fault.
    const reason = request.failure()?.errorText ?? "";
    if (reason !== "net::ERR_ABORTED") problems.push(`request failed: ${request.url()} (${reason})`);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  return problems;
}

/** Runs `body` with an overall deadline; sets a failing exit code on error. */
export function runWithDeadline(name, timeoutMs, body) {
  const timer = setTimeout(() => {
    console.error(`${name}: no result after ${timeoutMs} ms`);
    process.exit(1);
  }, timeoutMs);
  body().then(
    () => clearTimeout(timer),
    (error) => {
      clearTimeout(timer);
      console.error(`${name} failed: ${error instanceof Error ? error.message : error}`);
      process.exitCode = 1;
    },
  );
}

/** Every thread's stack of a process that does not end, through gdb where it is installed. */
function stacksOf(pid) {
  try {
    const out = execFileSync("gdb", ["-p", String(pid), "-batch", "-nx", "-ex", "thread apply all bt 20"], {
      encoding: "utf8",
      timeout: 30_000,
      stdio: ["ignore", "pipe", "ignore"],
    });
    return `; its threads:\n${out}`;
  } catch {
    return "";
  }
}

/**
 * Starts the studio's browser shell on the private home `home` and resolves, once the
 * program printed the interface's address, to `{ url, startedAt, pid, exited, stop }`.
 * `startedAt` is the wall-clock time of the spawn (epoch milliseconds, comparable with a
 * page's `performance.timeOrigin`). `stop()` sends SIGTERM and resolves to how the process
 * ended, or rejects when it does not end within `stopTimeoutMs`. `extraEnv` adds variables to
 * the studio's environment.
 */
export function startStudio(program, home, { startTimeoutMs = 30_000, stopTimeoutMs = 10_000, extraEnv = {} } = {}) {
  // The start-up update check asks a closed local port unless the run names a feed: the
  // release feed is outside the run, and a check still waiting on it would hold up the exit.
  const env = { BREVONIX_UPDATE_ENDPOINT: "https://127.0.0.1:9/latest.json", ...process.env, ...extraEnv, BREVONIX_HOME: home };
  // No display: the browser shell, never the desktop window.
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const startedAt = performance.timeOrigin + performance.now();
  const child = spawn(program, ["--browser"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed within ${startTimeoutMs} ms:\n${output}`)), startTimeoutMs);
    const look = (chunk) => {
      output += chunk;
      const found = output.match(/http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]+/);
      if (found) {
        clearTimeout(timer);
        resolve(found[0]);
      }
    };
    child.stdout.setEncoding("utf8").on("data", look);
    child.stderr.setEncoding("utf8").on("data", (chunk) => (output += chunk));
    child.once("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`the studio ended before printing its address (code ${code}, signal ${signal}):\n${output}`));
    });
  });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => {
        const stacks = stacksOf(child.pid);
        child.kill("SIGKILL");
        reject(new Error(`the studio did not end within ${stopTimeoutMs} ms of SIGTERM${stacks}`));
      }, stopTimeoutMs);
    });
    try {
      return await Promise.race([exited, late]);
    } finally {
      clearTimeout(timer);
    }
  };
  return url.then(
    (address) => ({ url: address, startedAt, pid: child.pid, exited, stop, output: () => output }),
    async (error) => {
      await stop().catch(() => {});
      throw error;
    },
  );
}

// Runs in the page before its own scripts: every event the studio sends over the page's socket
// is kept in `window.__seenEvents` as { name, payload }, whatever the page's code does with its
// own delivery function. (Answers to calls share the socket; they carry an id and no event.)
// The sockets themselves are kept in `window.__studioSockets`, the newest last.
function recordStudioEvents() {
  window.__seenEvents = [];
  window.__studioSockets = [];
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      window.__studioSockets.push(this);
      this.addEventListener("message", (m) => {
        try {
          const e = JSON.parse(m.data);
          if (typeof e.event === "string") window.__seenEvents.push({ name: e.event, payload: e.payload });
        } catch {
          // not an event of the studio
        }
      });
    }
  };
}

/**
 * Starts the studio on the private home `home`, opens its interface in headless Chromium and,
 * once `ready(page)` resolves (by default: the command bridge is there), runs
 * `body({ page, context, studio, invoke, errorOf })`. `invoke(cmd, args)` calls a command
 * through the page's bridge; `errorOf(cmd, args)` resolves to the error text of a refused
 * call, or to "accepted <answer>" when the call went through. Afterwards the page must have
 * reported no problem but those `options.expectedProblems` (regular expressions) match, such as
 * refusals the run asks for, and the studio must end cleanly on SIGTERM. Resolves to what `body`
 * returned. With `options.recordEvents` every event the studio sends the page is kept in
 * `window.__seenEvents` from the first one on, and its sockets in `window.__studioSockets`.
 * `options.env` adds variables to the studio's environment.
 */
export async function withStudioPage(program, home, body, options = {}) {
  const { width = 1280, height = 900, stepTimeoutMs = 30_000 } = options;
  const ready = options.ready ?? ((page) => page.waitForFunction(() => typeof window.__BREVONIX_INTERNALS__?.invoke === "function"));
  const studio = await startStudio(program, home, { extraEnv: options.env ?? {} });
  let stopped = false;
  const browser = await launchChromium({ width, height });
  try {
    const { context, page } = browser;
    context.setDefaultTimeout(stepTimeoutMs);
    const problems = watchProblems(page);
    if (options.recordEvents) await page.addInitScript(recordStudioEvents);
    await page.goto(studio.url);
    await ready(page);
    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a), [cmd, args]);
    const errorOf = (cmd, args) =>
      invoke(cmd, args).then(
        (answer) => `accepted ${JSON.stringify(answer)}`,
        (error) => String(error?.message ?? error),
      );
    const result = await body({ page, context, studio, invoke, errorOf });
    const expected = options.expectedProblems ?? [];
    const unexpected = problems.filter((problem) => !expected.some((pattern) => pattern.test(problem)));
    if (unexpected.length > 0) throw new Error(`problems on the page:\n${unexpected.join("\n")}`);
    const ended = await studio.stop();
    stopped = true;
    if (ended.code !== 0) {
      const tail = studio.output().split("\n").slice(-40).join("\n");
      throw new Error(`the studio ended with ${JSON.stringify(ended)}; its last output:\n${tail}`);
    }
    return result;
  } finally {
    await browser.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}
