// The census of the interface's controls, shared by the demonstration run (demo-census.mjs) and
// the real-core run (census.mjs).
//
// From the start screen the walk clicks every visible, enabled control, one at a time, each from
// the same state, and judges what the click did. A control passes when something changed (the
// page's elements, a box's checked state, the address, the focus moved elsewhere, a download, a
// file chooser or a new tab opened) or a bridge call was made; it fails when nothing of that
// happened, when a call it made was refused with anything but the "not available" kind, when the
// page reported an error meanwhile, or when the element under the control's centre is not the
// control (a clipped or covered box). A click that opens a menu, a popover, a dialog, a view of
// the sidebar or a dialog's tab makes that a screen the walk visits in turn, one level deep (and
// from a menu or view, the dialogs one click further), with only the screen's own controls.
// After each click the walk closes what opened (Escape) and reloads when the screen was left.

/** What counts as a control. */
const CONTROLS = [
  "button",
  "[role=button]",
  "[role=menuitem]",
  "[role=menuitemcheckbox]",
  "[role=menuitemradio]",
  "a[href]",
  "input[type=checkbox]",
  "input[type=radio]",
  "[role=tab]",
  "select",
].join(", ");
/** What counts as an opened layer: a dialog, a menu or a list of choices. */
const LAYERS = "[role=dialog], [role=alertdialog], [role=menu], [role=listbox]";
/** Controls that change the main view rather than open a layer. */
const VIEW_OPENERS = ".side-entry, .zone-switch__button";

/**
 * Refusals that are no fault: the core's for commands this build does not carry yet, and the
 * interface's own words for parts built later.
 */
export const NOT_AVAILABLE = [/尚未提供/, /not available in this build/, /暂未开放/, /本系统没有/];

// Runs in the page: the controls of a screen's root, visible and enabled, in document order.
function pageHelpers() {
  const visible = (el) => {
    if (el.closest("[aria-hidden=true], [inert]")) return false;
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    const style = getComputedStyle(el);
    return style.visibility !== "hidden" && style.pointerEvents !== "none" && Number(style.opacity) > 0.05;
  };
  const enabled = (el) => !el.disabled && el.getAttribute("aria-disabled") !== "true" && !el.closest("fieldset[disabled]");
  const label = (el) =>
    (el.getAttribute("aria-label") || el.getAttribute("title") || el.textContent || el.value || "").replace(/\s+/g, " ").trim().slice(0, 48) ||
    `<${el.tagName.toLowerCase()}.${[...el.classList].join(".")}>`;
  const describe = (el) => {
    if (!el) return "nothing";
    const cls = [...el.classList].slice(0, 3).join(".");
    return `<${el.tagName.toLowerCase()}${cls ? "." + cls : ""}> "${label(el)}"`;
  };
  const layerSignature = (el) => `${el.getAttribute("role")}:${el.getAttribute("aria-label") ?? el.className ?? ""}`;
  const layers = () => [...document.querySelectorAll(window.__census.LAYERS)].filter(visible);
  // A screen's root: a layer marked when it opened, the main view, or the whole page less its layers.
  const roots = (rootKind) => {
    if (rootKind === "page") return [document.body];
    if (rootKind === "main") return [...document.querySelectorAll("main")].filter(visible);
    return [...document.querySelectorAll(`[data-census-root="${rootKind}"]`)];
  };
  const controls = (rootKind) => {
    const found = [];
    for (const root of roots(rootKind))
      for (const el of root.querySelectorAll(window.__census.CONTROLS)) {
        // The page screen leaves what its layers hold to the layers' own screens.
        if (rootKind === "page" && el.closest(window.__census.LAYERS)) continue;
        if (el.parentElement?.closest(window.__census.CONTROLS) && !el.matches("select, input")) continue;
        if (visible(el) && enabled(el)) found.push(el);
      }
    return found;
  };
  // One observer for the page's life. While the pointer rests on a control before its click the
  // walk learns which elements change by themselves (a clock, a progress bar, a playing preview);
  // during the click it counts the changes everywhere else.
  const noisy = new Set();
  let mode = "idle";
  let changes = 0;
  const isNoisy = (node) => {
    for (let n = node; n; n = n.parentNode) if (noisy.has(n)) return true;
    return false;
  };
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === "attributes" && r.attributeName.startsWith("data-census")) continue;
      const target = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
      if (!target) continue;
      if (mode === "learn") noisy.add(target);
      else if (mode === "count" && !isNoisy(target)) changes += 1;
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  const learn = () => {
    noisy.clear();
    mode = "learn";
  };
  const count = () => {
    mode = "count";
    changes = 0;
  };
  // What the page's elements hold beside their markup: boxes' checks, a paused player's position
  // and speed.
  const states = () =>
    [...document.querySelectorAll("input[type=checkbox], input[type=radio], audio, video")]
      .map((el) => (el.matches("input") ? el.checked : `${el.paused ? el.currentTime.toFixed(2) : "playing"}@${el.playbackRate}`))
      .join(",");
  window.__census = { ...window.__census, states, visible, label, describe, layers, layerSignature, controls, roots, learn, count, changes: () => changes };
}

/** Installs the page side of the walk (again after every load). */
async function preparePage(page) {
  await page.evaluate(
    ([controls, layers, helpers]) => {
      window.__census = { CONTROLS: controls, LAYERS: layers };
      // eslint-disable-next-line no-new-func
      new Function(`(${helpers})()`)();
    },
    [CONTROLS, LAYERS, pageHelpers.toString()],
  );
}

/**
 * Walks the census with one or more workers, each a page of its own on the same start screen:
 * `{ page, reset, calls, problems }`, where `reset()` brings the page back to the start screen
 * (a fresh load) and resolves once it is ready, `calls` is the list every bridge call of that
 * page is pushed to as `{ cmd, state: "pending" | "ok" | "error", error }` and `problems` the
 * page's own error list (harness `watchProblems`). `exceptions` are `{ selector, reason }`:
 * matching controls are not clicked. With `views` false the sidebar's views are clicked but not
 * walked. Resolves to `{ screens: [{ name, clicked }], failures,
 * skipped }`.
 */
/**
 * The bridge calls a page makes, as its init script reports them through `__censusCall`
 * ({id, cmd, state, error}): one record per call, its state updated as it ends. `forget()`
 * drops the ids seen, for a page whose reload starts its ids afresh.
 */
export async function recordCalls(page) {
  const calls = [];
  const byId = new Map();
  await page.exposeFunction("__censusCall", ({ id, cmd, state, error }) => {
    const known = byId.get(id);
    if (known) Object.assign(known, { state, error });
    else {
      const call = { cmd, state, error };
      byId.set(id, call);
      calls.push(call);
    }
  });
  return { calls, forget: () => byId.clear() };
}

export async function walkCensus(workers, { exceptions = [], maxDepth = 2, chunk = 12, sameKind = 3, views = true, log = () => {} }) {
  const failures = [];
  const unvisited = [];
  const skipped = new Set();
  const known = new Set();
  const screens = [];
  const queue = [];
  const addScreen = (screen) => {
    screen.clicked = 0;
    screens.push(screen);
    queue.push({ screen, items: null });
  };
  addScreen({ name: "start screen", path: [], root: "page", depth: 0, kind: "page" });
  let busy = 0;
  const stats = { loads: 0, loadMs: 0, slow: [] };

  await Promise.all(
    workers.map(async (worker) => {
      const w = new Worker(worker, stats);
      for (;;) {
        const task = queue.shift();
        if (!task) {
          if (busy === 0) return;
          await new Promise((resolve) => setTimeout(resolve, 50));
          continue;
        }
        busy += 1;
        try {
          await runTask(w, task);
        } catch (error) {
          failures.push(`${task.screen.name}: the walk broke off: ${error instanceof Error ? error.message.split("\n")[0] : error}`);
        } finally {
          busy -= 1;
        }
      }
    }),
  );
  log(`${stats.loads} loads, ${stats.loadMs} ms; ${stats.slow.length} waits ran out: ${stats.slow.slice(0, 12).join(" | ")}`);
  return { screens: screens.map(({ name, clicked }) => ({ name, clicked })), failures, skipped: [...skipped], unvisited };

  async function runTask(w, task) {
    const { screen } = task;
    if (!(await w.open(screen)) && !(await w.open(screen))) {
      // The opener itself was judged when it was clicked; the walk only could not get back.
      unvisited.push(screen.name);
      return;
    }
    let items = task.items;
    if (!items) {
      // First visit: list the screen's controls and share them out in chunks.
      items = (await w.list(screen.root, sameKind)).filter((item) => !screen.parentLabels?.has(item.label));
      screen.labels = items.map((item) => item.label);
      for (let i = chunk; i < items.length; i += chunk) queue.push({ screen, items: items.slice(i, i + chunk) });
      items = items.slice(0, chunk);
    }
    const rest = await w.fingerprint(screen.root);
    let atRest = true;
    for (const want of items) {
      if (!atRest && !(await w.open(screen)) && !(await w.open(screen))) {
        unvisited.push(`${screen.name} (from "${want.label}" on)`);
        return;
      }
      const handle = await w.find(screen.root, want);
      if (!handle) {
        log(`${screen.name}: "${want.label}" is gone after a reload; not clicked`);
        atRest = false;
        continue;
      }
      const where = `${screen.name} › "${want.label}"${want.nth ? ` (#${want.nth + 1})` : ""}`;
      const exception = await handle.evaluate(
        (el, list) => {
          const hit = list.find(({ selector, label }) => el.matches(selector) && (label === undefined || window.__census.label(el) === label));
          return hit ? `${hit.selector}${hit.label ? ` "${hit.label}"` : ""}` : null;
        },
        exceptions,
      );
      if (exception) {
        skipped.add(exception);
        await handle.dispose();
        continue;
      }
      const clickStarted = Date.now();
      let verdict = await w.clickAndJudge(handle, screen, want);
      await handle.dispose();
      // A control taken away before its click is looked for again: the same control drawn anew
      // is clicked, one that the settled screen no longer has is not.
      for (let tries = 0; verdict.gone && tries < 3; tries++) {
        await w.settle(200, 3000);
        const again = await w.find(screen.root, want);
        if (!again) break;
        verdict = await w.clickAndJudge(again, screen, want);
        await again.dispose();
      }
      if (verdict.gone) {
        log(`${screen.name}: "${want.label}" went away before its click; not clicked`);
        atRest = false;
        continue;
      }
      if (verdict.failure && (await w.open(screen))) {
        // Once more from a fresh load: a box still sliding away or a layer an earlier click
        // left behind is the walk's state, not the control's fault.
        const again = await w.find(screen.root, want);
        if (again) {
          verdict = await w.clickAndJudge(again, screen, want);
          await again.dispose();
        }
      }
      log(`  ${where}: ${Date.now() - clickStarted} ms${verdict.failure ? " FAIL" : ""}`);
      screen.clicked += 1;
      if (verdict.failure) failures.push(`${where}: ${verdict.failure}`);
      const opens = verdict.opens;
      if (opens && screen.depth < maxDepth) {
        // One level deep, and the dialogs one click from a menu or view.
        const further = screen.depth === 0 || ((screen.kind === "view" || screen.kind === "menu") && opens.kind !== "view") ||
          (opens.kind === "tab" && screen.depth === 1);
        if (further && (views || opens.kind !== "view") && !known.has(opens.key)) {
          known.add(opens.key);
          const root = opens.kind === "view" ? "main" : opens.kind === "tab" ? screen.root : `r${screens.length}`;
          const marks = opens.kind === "layer" || opens.kind === "menu" ? root : null;
          const step = { ...want, root: screen.root, option: verdict.option, marks };
          const name = `${screen.depth === 0 ? "" : `${screen.name} › `}${opens.name}`;
          // A dialog's tab shows the same frame again: only what the tab adds is clicked there.
          const parentLabels = opens.kind === "tab" ? new Set(screen.labels) : null;
          addScreen({ name, path: [...screen.path, step], root, depth: screen.depth + 1, kind: opens.kind, parentLabels });
        }
      }
      atRest = !verdict.leftScreen && (await w.restore(screen.root, rest));
    }
  }
}

/** One page of the walk and what it does there. */
class Worker {
  constructor({ page, reset, calls, problems }, stats) {
    Object.assign(this, { page, reset, calls, problems, stats, events: 0, popups: [], requests: 0 });
    const bump = () => (this.events += 1);
    page.on("download", bump);
    page.on("filechooser", bump);
    page.on("popup", (p) => this.popups.push(p));
    page.on("request", () => (this.requests += 1));
    const done = () => (this.requests = Math.max(0, this.requests - 1));
    page.on("requestfinished", done);
    page.on("requestfailed", done);
  }

  // Opens a screen from a fresh start: each step clicks the control it names.
  async open(screen) {
    const { page } = this;
    const started = Date.now();
    await this.reset();
    this.requests = 0;
    this.stats.loads += 1;
    this.stats.loadMs += Date.now() - started;
    await preparePage(page);
    for (const step of screen.path) {
      const handle = await this.find(step.root, step);
      if (!handle) return false;
      await page.evaluate(() => {
        window.__census.layers().forEach((el) => el.setAttribute("data-census-old", ""));
        window.__census.count();
      });
      await handle.scrollIntoViewIfNeeded().catch(() => {});
      if (step.option !== undefined) await handle.selectOption({ index: step.option });
      else {
        const box = await handle.boundingBox();
        if (!box) return false;
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      }
      await handle.dispose();
      await this.settle();
      if (step.marks) {
        // A dialog whose code loads on first use may take a moment to appear.
        const marked = await page
          .waitForFunction((key) => {
            const fresh = window.__census.layers().filter((el) => !el.hasAttribute("data-census-old"));
            fresh.forEach((el) => el.setAttribute("data-census-root", key));
            return fresh.length > 0;
          }, step.marks, { timeout: 4000 })
          .then(() => true, () => false);
        if (!marked) return false;
        await this.settle();
      }
    }
    // A view or dialog may draw its controls only once its reads have answered.
    if (screen.path.length > 0)
      await page.waitForFunction((root) => window.__census.controls(root).length > 0, screen.root, { timeout: 1500 }).catch(() => {});
    return true;
  }

  // The screen's controls by label (and which of the same label). Rows of one kind (a list's
  // entries, a rating's stars) are clicked a few at a time, not each: they share one handler.
  // Entries that open a view and tabs are each clicked, as each opens a screen of its own.
  list(root, sameKind) {
    return this.page.evaluate(
      ([rootKind, limit, viewOpeners]) => {
        const seen = new Map();
        const kinds = new Map();
        return window.__census.controls(rootKind).flatMap((el) => {
          const label = window.__census.label(el);
          const nth = seen.get(label) ?? 0;
          seen.set(label, nth + 1);
          const kind = `${el.parentElement?.className}>${el.tagName}.${el.className}:${el.getAttribute("role")}`;
          const count = (kinds.get(kind) ?? 0) + 1;
          kinds.set(kind, count);
          return count > limit && !el.matches(`${viewOpeners}, [role=tab]`) ? [] : [{ label, nth }];
        });
      },
      [root, sameKind, VIEW_OPENERS],
    );
  }

  async find(root, want) {
    const handle = await this.page.evaluateHandle(
      ([rootKind, label, index]) => {
        const same = window.__census.controls(rootKind).filter((el) => window.__census.label(el) === label);
        return same[Math.min(index, same.length - 1)] ?? null;
      },
      [root, want.label, want.nth],
    );
    const el = handle.asElement();
    if (!el) await handle.dispose();
    return el;
  }

  // Waits until the page's calls and loads have answered, no transition runs and the page has
  // been quiet a moment.
  async settle(minMs = 90, maxMs = 3000) {
    const start = Date.now();
    let quietSince = Date.now();
    let last = null;
    while (Date.now() - start < maxMs) {
      await this.page.waitForTimeout(40);
      const now = await this.page
        .evaluate(() => {
          const moving = document.getAnimations().some((a) => a.playState === "running" && a.effect?.getComputedTiming().endTime !== Infinity);
          return `${moving}:${window.__census?.changes() ?? 0}`;
        })
        .catch(() => "gone");
      const waiting = this.requests > 0 || this.calls.some((c) => c.state === "pending") || now.startsWith("true");
      if (now !== last || waiting) {
        last = now;
        quietSince = Date.now();
      }
      if (Date.now() - start >= minMs && Date.now() - quietSince >= 80) return;
    }
    this.stats.slow.push(`${this.page.url().slice(-20)} ` + this.calls.filter((c) => c.state === "pending").map((c) => c.cmd).join(",") || `requests ${this.requests}`);
  }

  // What the screen looks like at rest, to tell whether a click left it.
  fingerprint(root) {
    return this.page.evaluate((rootKind) => {
      const c = window.__census;
      return JSON.stringify({ url: location.href, layers: c.layers().map(c.layerSignature).sort(), controls: c.controls(rootKind).length });
    }, root);
  }

  // Closes what a click opened; false when the screen is still not as it was.
  async restore(root, rest) {
    for (const p of this.popups.splice(0)) await p.close().catch(() => {});
    for (let i = 0; i < 3; i++) {
      if ((await this.fingerprint(root).catch(() => "")) === rest) return true;
      await this.page.keyboard.press("Escape");
      await this.settle(60, 1000);
    }
    return (await this.fingerprint(root).catch(() => "")) === rest;
  }

  async clickAndJudge(handle, screen, want) {
    const { page, calls, problems } = this;
    await handle.scrollIntoViewIfNeeded().catch(() => {});
    const look = () => handle.evaluate((el) => {
      const c = window.__census;
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      // Taken out of the page, or no longer drawn: the screen moved on (a view that was still
      // loading replaced what it showed before).
      const gone = !el.isConnected || (r.width === 0 && r.height === 0 && el.getClientRects().length === 0);
      const inView = x >= 0 && y >= 0 && x < innerWidth && y < innerHeight;
      const ok = inView && hit !== null && (hit === el || el.contains(hit) || hit.closest("label")?.control === el);
      return {
        x,
        y,
        gone,
        covered: ok ? null : inView ? c.describe(hit) : "outside the window",
        // Where things were, for a failure's message: the control, what covered it, and the
        // nearest list that scrolls with its position.
        where: ok
          ? null
          : (() => {
              const box = (b) => `${Math.round(b.left)},${Math.round(b.top)} ${Math.round(b.width)}x${Math.round(b.height)}`;
              let list = el.parentElement;
              while (list && !(/(auto|scroll)/.test(getComputedStyle(list).overflowY) && list.scrollHeight > list.clientHeight)) list = list.parentElement;
              return `control at ${box(r)}, cover at ${hit ? box(hit.getBoundingClientRect()) : "none"}, window ${innerWidth}x${innerHeight}` +
                (list ? `, list ${c.describe(list)} at ${box(list.getBoundingClientRect())} scrolled ${Math.round(list.scrollTop)} of ${list.scrollHeight - list.clientHeight}` : ", no scrolling list");
            })(),
        isSelect: el.tagName === "SELECT",
        options: el.tagName === "SELECT" ? el.options.length : 0,
        selected: el.tagName === "SELECT" ? el.selectedIndex : -1,
        isTab: el.getAttribute("role") === "tab",
        // A segment, tab or choice that already shows itself chosen may rightly change nothing.
        chosen:
          ["aria-pressed", "aria-selected", "aria-checked"].some((name) => el.getAttribute(name) === "true") ||
          (el.hasAttribute("aria-current") && el.getAttribute("aria-current") !== "false"),
        isView: el.matches(".side-entry, .zone-switch__button"),
      };
    });
    // A box still moving (the sidebar's width eases in after a load) can cover a control for a
    // moment, longer on a loaded machine: a cover counts only once every running transition has
    // ended (at most 3 s) and it still stays for three seconds more.
    let probe = await look();
    if (probe.gone) return { gone: true };
    if (probe.covered) {
      await page
        .evaluate(() =>
          Promise.race([
            Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => {}))),
            new Promise((resolve) => setTimeout(resolve, 3000)),
          ]),
        )
        .catch(() => {});
      probe = await look();
    }
    // A control scrolled to the edge of its list can sit under that list's sticky header (the
    // sidebar's): it is brought to the middle of its list, where a user scrolling would see it.
    for (let tries = 0; probe.covered && tries < 12; tries++) {
      await page.waitForTimeout(250);
      await handle
        .evaluate((el) => {
          el.scrollIntoView({ block: "center", inline: "nearest" });
          // Then the nearest list that scrolls is set by hand so that its centre is the control's,
          // in case the call above left the control under the list's header.
          for (let box = el.parentElement; box; box = box.parentElement) {
            const style = getComputedStyle(box);
            if (!/(auto|scroll)/.test(style.overflowY) || box.scrollHeight <= box.clientHeight) continue;
            const r = el.getBoundingClientRect();
            const b = box.getBoundingClientRect();
            box.scrollTo({ top: box.scrollTop + (r.top + r.height / 2) - (b.top + b.height / 2), behavior: "instant" });
            break;
          }
        })
        .catch(() => {});
      probe = await look();
    }
    if (probe.gone) return { gone: true };
    if (probe.covered) return { failure: `covered or clipped: the element at its centre is ${probe.covered} (${probe.where})` };
    // Hover first, so that what a pointer over it draws is not taken for the click's effect.
    await page.evaluate(() => window.__census.learn());
    await page.mouse.move(probe.x, probe.y);
    await page.waitForTimeout(40);
    const before = await page.evaluate(() => {
      window.__census.layers().forEach((el) => el.setAttribute("data-census-seen", ""));
      window.__census.count();
      window.__censusFocus = document.activeElement;
      return {
        url: location.href,
        checks: window.__census.states(),
        main: document.querySelector("main")?.getAttribute("aria-label") ?? "",
      };
    });
    const firstCall = calls.length;
    const firstProblem = problems.length;
    const firstEvent = this.events;
    const popupsBefore = this.popups.length;
    let option;
    if (probe.isSelect) {
      option = probe.options > 1 ? (probe.selected + 1) % probe.options : 0;
      await handle.selectOption({ index: option }).catch(() => {});
    } else {
      await page.mouse.click(probe.x, probe.y);
    }
    await this.settle();
    const after = await page.evaluate(() => {
      const c = window.__census;
      const fresh = c.layers().filter((el) => !el.hasAttribute("data-census-seen"));
      return {
        url: location.href,
        mutations: c.changes(),
        checks: c.states(),
        main: document.querySelector("main")?.getAttribute("aria-label") ?? "",
        fresh: fresh.map((el) => ({ signature: c.layerSignature(el), name: el.getAttribute("aria-label") ?? el.querySelector("h1, h2, h3, [class*=title]")?.textContent?.trim().slice(0, 32) ?? c.label(el).slice(0, 24), role: el.getAttribute("role") })),
      };
    });
    const focusMoved = await page.evaluate(
      (el) => document.activeElement !== window.__censusFocus && document.activeElement !== el && document.activeElement !== document.body && !el.contains(document.activeElement),
      handle,
    ).catch(() => false);
    const made = calls.slice(firstCall);
    const refused = made.filter((c) => c.state === "error" && !NOT_AVAILABLE.some((p) => p.test(c.error)));
    const pageProblems = problems.slice(firstProblem);
    const changed =
      after.mutations > 0 ||
      made.length > 0 ||
      after.url !== before.url ||
      after.checks !== before.checks ||
      focusMoved ||
      this.events > firstEvent ||
      this.popups.length > popupsBefore;
    let failure = null;
    if (!changed && !probe.chosen) failure = "the click changed nothing and called nothing";
    else if (refused.length > 0) failure = refused.map((c) => `${c.cmd} failed: ${c.error}`).join("; ");
    else if (pageProblems.length > 0) failure = pageProblems.join("; ");
    let opens = null;
    const layer = after.fresh[0];
    if (layer) opens = { kind: layer.role === "menu" ? "menu" : "layer", name: layer.name, key: layer.signature };
    else if (probe.isView && after.main !== before.main) opens = { kind: "view", name: `view ${after.main || want.label}`, key: `view:${after.main || want.label}` };
    else if (probe.isTab && (screen.kind === "layer" || screen.kind === "menu")) opens = { kind: "tab", name: `tab ${want.label}`, key: `${screen.name}:tab:${want.label}` };
    return { failure, opens, option, leftScreen: after.url !== before.url || after.main !== before.main };
  }
}
