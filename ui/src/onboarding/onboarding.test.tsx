import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SHORTCUT_KEYS } from "../keys/keyMap.ts";
import { useKeyMap } from "../keys/useKeyMap.ts";
import { ShortcutHelpModal } from "./ShortcutHelpModal.tsx";
import { assetRow, overviewState } from "../bridge/recordFixtures.ts";
import { hasRealAsset } from "./signals.ts";
import { normalizeChecklist, useOnboarding, type OnboardingInputs } from "./useOnboarding.ts";
import { tourBrowsers, WelcomeTourModal, type WelcomeTourProps } from "./WelcomeTourModal.tsx";

function inputs(overrides: Partial<OnboardingInputs> = {}): OnboardingInputs {
  return {
    hasRealAsset: false,
    extensionConnected: false,
    studioWorkflowDone: false,
    aiAgentConnected: false,
    onAllDoneCelebrate: vi.fn(),
    onExtensionConnectedInBackground: vi.fn(),
    pollExtensionOnline: vi.fn(async () => ({ online: false, browserName: null })),
    ...overrides,
  };
}

describe("onboarding signals and stored checklist", () => {
  it.each([
    ["a sample-only vault", { total_assets: 3, has_sample_project: true }, [{ id: "sample_1", project_id: "sample_demo_project" }], false],
    ["one imported file beside the samples", { total_assets: 4, has_sample_project: true }, [{ id: "sample_1" }, { id: "ast_9", project_id: null }], true],
    ["a vault without samples", { total_assets: 1 }, [], true],
    ["an empty vault", { total_assets: 0 }, [], false],
  ])("%s", (_name, overview, rows, expected) => {
    expect(hasRealAsset(overviewState(overview), rows.map(assetRow))).toBe(expected);
  });

  it.each([
    ["not an object", "yes", { items: {}, hidden: false }],
    ["the text yes is not done", { items: { first_asset: "yes", ai_agent: true, bogus: true }, hidden: "true" }, { items: { ai_agent: true }, hidden: false }],
    ["hidden only when true", { items: {}, hidden: true }, { items: {}, hidden: true }],
  ])("%s", (_name, stored, expected) => {
    expect(normalizeChecklist(stored)).toEqual(expected);
  });
});

describe("onboarding controller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("with three tasks done, pairing shows the celebration for 1.2 s, then hides the list and says so", () => {
    localStorage.setItem("brevonix:checklist", JSON.stringify({ items: { first_asset: true, studio_workflow: true, ai_agent: true } }));
    const props = inputs();
    const { result, rerender } = renderHook((p: OnboardingInputs) => useOnboarding(p), { initialProps: props });
    expect(result.current.doneCount).toBe(3);
    rerender({ ...props, extensionConnected: true });
    expect(result.current.finishing).toBe(true);
    expect(result.current.newlyCompletedIds.has("ext_connected")).toBe(true);
    act(() => void vi.advanceTimersByTime(1199));
    expect(result.current.finishing).toBe(true);
    expect(props.onAllDoneCelebrate).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.finishing).toBe(false);
    expect(result.current.checklist.hidden).toBe(true);
    expect(props.onAllDoneCelebrate).toHaveBeenCalledOnce();
    expect(JSON.parse(localStorage.getItem("brevonix:checklist")!)).toMatchObject({ hidden: true });
  });

  it("hiding cancels a pending celebration; restarting shows the list with its ticks and reopens the tour", () => {
    localStorage.setItem("brevonix:checklist", JSON.stringify({ items: { first_asset: true, studio_workflow: true, ai_agent: true } }));
    localStorage.setItem("brevonix:onboarded", "true");
    const props = inputs();
    const { result, rerender } = renderHook((p: OnboardingInputs) => useOnboarding(p), { initialProps: props });
    expect(result.current.tourOpen).toBe(false);
    rerender({ ...props, extensionConnected: true });
    act(() => result.current.hideChecklist());
    act(() => void vi.advanceTimersByTime(2000));
    expect(props.onAllDoneCelebrate).not.toHaveBeenCalled();
    act(() => result.current.restartOnboarding());
    expect(result.current.tourOpen).toBe(true);
    expect(result.current.checklist).toEqual({ items: { first_asset: true, studio_workflow: true, ai_agent: true, ext_connected: true }, hidden: false });
    expect(localStorage.getItem("brevonix:onboarded")).toBeNull();
    act(() => result.current.closeTour());
    expect(localStorage.getItem("brevonix:onboarded")).toBe("true");
  });

  it("the background poll checks every 2 s and stops 10 minutes after the last start", async () => {
    const props = inputs();
    const { result } = renderHook(() => useOnboarding(props));
    act(() => result.current.startBackgroundExtensionPoll());
    expect(result.current.backgroundPollActive).toBe(true);
    await act(async () => void (await vi.advanceTimersByTimeAsync(6000)));
    expect(props.pollExtensionOnline).toHaveBeenCalledTimes(3);
    await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
    act(() => result.current.startBackgroundExtensionPoll());
    // Ten minutes after the first start the poll still runs: the second start counts.
    await act(async () => void (await vi.advanceTimersByTimeAsync(540_000)));
    expect(result.current.backgroundPollActive).toBe(true);
    await act(async () => void (await vi.advanceTimersByTimeAsync(62_000)));
    expect(result.current.backgroundPollActive).toBe(false);
    const calls = vi.mocked(props.pollExtensionOnline).mock.calls.length;
    await act(async () => void (await vi.advanceTimersByTimeAsync(10_000)));
    expect(props.pollExtensionOnline).toHaveBeenCalledTimes(calls);
  });

  it("an online answer stops the poll, ticks the task and announces once with the browser name", async () => {
    const props = inputs({ pollExtensionOnline: vi.fn(async () => ({ online: true, browserName: "Chromium" })) });
    const { result } = renderHook(() => useOnboarding(props));
    act(() => result.current.startBackgroundExtensionPoll());
    await act(async () => void (await vi.advanceTimersByTimeAsync(4000)));
    expect(result.current.backgroundPollActive).toBe(false);
    expect(result.current.checklist.items.ext_connected).toBe(true);
    expect(props.onExtensionConnectedInBackground).toHaveBeenCalledOnce();
    expect(props.onExtensionConnectedInBackground).toHaveBeenCalledWith("Chromium");
  });
});

/** The sheet with the workbench key map in front of it, as the root wires them. */
function HelpHarness() {
  const [open, setOpen] = useState(false);
  useKeyMap(true, {
    hasBlockingModal: open,
    inSpecialView: false,
    hasSelection: false,
    selectedIsRasterImage: false,
    multiCount: 0,
    inTrashScope: false,
    shortcutKeys: { ...DEFAULT_SHORTCUT_KEYS },
    wasdNavEnabled: false,
    onOpenShortcuts: () => setOpen((o) => !o),
  });
  return (
    <>
      <input aria-label="search" />
      <ShortcutHelpModal open={open} onToggleWasdNav={() => {}} onClose={() => setOpen(false)} />
    </>
  );
}

describe("shortcut help", () => {
  const dialog = () => screen.queryByRole("dialog");
  it("? toggles it, Ctrl+/ only opens it, ? typed in a field does nothing", () => {
    render(<HelpHarness />);
    fireEvent.keyDown(document.body, { key: "?", shiftKey: true });
    expect(dialog()).not.toBeNull();
    fireEvent.keyDown(document.body, { key: "?", shiftKey: true });
    expect(dialog()).toBeNull();
    fireEvent.keyDown(document.body, { key: "/", code: "Slash", ctrlKey: true });
    expect(dialog()).not.toBeNull();
    fireEvent.keyDown(document.body, { key: "/", code: "Slash", ctrlKey: true });
    expect(dialog()).not.toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(dialog()).toBeNull();
    fireEvent.keyDown(screen.getByLabelText("search"), { key: "?", shiftKey: true });
    expect(dialog()).toBeNull();
  });

  it("draws a key text as one cap per key", () => {
    render(<ShortcutHelpModal open onToggleWasdNav={() => {}} onClose={() => {}} />);
    const row = screen.getByText("秒切 9 组工作区布局预设（Ctrl+Alt+1–9 保存）").parentElement!;
    expect(Array.from(row.querySelectorAll("kbd")).map((k) => k.textContent)).toEqual(["Alt", "1–9"]);
  });
});

function tourProps(overrides: Partial<WelcomeTourProps> = {}): WelcomeTourProps {
  return {
    open: true,
    lang: "zh-CN",
    onClose: vi.fn(),
    clipboardWatchEnabled: true,
    onToggleClipboardWatch: vi.fn(),
    browsers: [],
    extensionConnected: false,
    onInstallHelp: vi.fn(async () => ({
      opened_finder: true,
      opened_browser: false,
      browser_id: "chrome",
      browser_name: "Google Chrome",
      extensions_url: "chrome://extensions",
      extension_dir: null,
      fallback_reason: "未能自动打开",
    })),
    onStartExtensionPoll: vi.fn(),
    onOpenMediaWorkshop: vi.fn(),
    mcpEnabled: true,
    onToggleMcp: vi.fn(),
    onOpenAgentHub: vi.fn(),
    ...overrides,
  };
}

/** The tour driven by the controller, in front of a workbench with a search box. */
function TourHarness({ extensionConnected = false }: { extensionConnected?: boolean }) {
  const onboarding = useOnboarding(inputs({ extensionConnected }));
  return (
    <>
      <div data-workbench-root="true">
        <input aria-label="search" />
        <button type="button" onClick={onboarding.openTour}>
          tour
        </button>
      </div>
      <WelcomeTourModal {...tourProps({ extensionConnected })} open={onboarding.tourOpen} onClose={onboarding.closeTour} />
    </>
  );
}

describe("welcome tour", () => {
  const counter = () => screen.getByText(/^0\d \/ 04$/u).textContent;

  it("starts on page 1 each time; arrows stay within the pages; Escape on page 2 stores the flag", () => {
    localStorage.setItem("brevonix:onboarded", "true");
    render(<TourHarness />);
    const search = screen.getByLabelText("search");
    search.focus();
    fireEvent.click(screen.getByText("tour"));
    const workbench = document.querySelector<HTMLElement>("[data-workbench-root]")!;
    expect(workbench.inert).toBe(true);
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(counter()).toBe("01 / 04");
    for (let i = 0; i < 5; i++) fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(counter()).toBe("04 / 04");
    fireEvent.click(screen.getByText("开始使用"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(workbench.inert).toBe(false);
    expect(search).toHaveFocus();

    localStorage.removeItem("brevonix:onboarded");
    fireEvent.click(screen.getByText("tour"));
    expect(counter()).toBe("01 / 04");
    fireEvent.click(screen.getByRole("tab", { name: "第 2 页" }));
    // Arrows inside the browser select do not turn the page.
    fireEvent.keyDown(screen.getByRole("combobox", { name: "选择浏览器" }), { key: "ArrowRight" });
    expect(counter()).toBe("02 / 04");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(localStorage.getItem("brevonix:onboarded")).toBe("true");
  });

  it("install help waits, shows the fallback address, then turns connected without a click", async () => {
    const props = tourProps();
    const { rerender } = render(<WelcomeTourModal {...props} />);
    fireEvent.click(screen.getByRole("tab", { name: "第 2 页" }));
    await act(async () => fireEvent.click(screen.getByText("一键打开安装")));
    expect(props.onInstallHelp).toHaveBeenCalledWith("chrome");
    expect(props.onStartExtensionPoll).toHaveBeenCalledOnce();
    expect(screen.getByText("等待扩展连接中…")).toBeInTheDocument();
    expect(screen.getByText("chrome://extensions")).toBeInTheDocument();
    rerender(<WelcomeTourModal {...props} extensionConnected connectedBrowserName="Chromium" connectedExtensionVersion="5.2.2" />);
    expect(screen.getByText("浏览器副驾已连接就绪")).toBeInTheDocument();
    expect(screen.getByText("Chromium · v5.2.2")).toBeInTheDocument();
  });

  it("the first page's Eagle import closes the tour and opens the import", () => {
    const onOpenEagleImport = vi.fn();
    const props = tourProps({ onOpenEagleImport });
    render(<WelcomeTourModal {...props} />);
    fireEvent.click(screen.getByRole("button", { name: "导入 Eagle 库" }));
    expect(props.onClose).toHaveBeenCalledOnce();
    expect(onOpenEagleImport).toHaveBeenCalledOnce();
  });

  it("lists installed browsers first and falls back to one common browser", () => {
    expect(tourBrowsers([])).toEqual([{ id: "chrome", name: "Google Chrome", installed: false }]);
    expect(tourBrowsers([{ id: "a", name: "A" }, { id: "b", name: "B", installed: true }]).map((b) => b.id)).toEqual(["b", "a"]);
  });

  it("shows unknown tool readiness as to be checked; switches report the opposite value", () => {
    const props = tourProps({ ffmpegReady: true, whisperReady: null, mcpEnabled: false });
    render(<WelcomeTourModal {...props} />);
    fireEvent.click(screen.getByRole("tab", { name: "第 3 页" }));
    expect(screen.getByText("已就绪")).toBeInTheDocument();
    expect(screen.getByText("待检测")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "第 4 页" }));
    fireEvent.click(screen.getByRole("switch", { name: "允许 AI 助手访问翠隼" }));
    expect(props.onToggleMcp).toHaveBeenCalledWith(true);
  });
});
