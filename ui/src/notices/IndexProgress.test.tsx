import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  IndexLoadingScreen,
  IndexProgressLine,
  LOADING_SCREEN_DELAY_MS,
  readIndexProgress,
  useIndexProgress,
} from "./IndexProgress.tsx";

interface ShellGlobals {
  __BREVONIX_INTERNALS__?: { invoke?: unknown; emit?: (name: string, payload: unknown) => void };
}
const shellWindow = window as unknown as ShellGlobals;

afterEach(() => {
  vi.useRealTimers();
  delete shellWindow.__BREVONIX_INTERNALS__;
});

describe("index progress reports", () => {
  it("reads the core's payload and refuses anything else", () => {
    const cases: [unknown, ReturnType<typeof readIndexProgress>][] = [
      [{ step: "writing_index", done: 3000, total: 20000 }, { step: "writing_index", done: 3000, total: 20000 }],
      [{ step: "making_thumbnails", done: 0, total: 0 }, { step: "making_thumbnails", done: 0, total: 0 }],
      [{ step: "rebuilding", done: 1, total: 2 }, null],
      [{ step: "writing_index", done: "1", total: 2 }, null],
      [{ step: "writing_index", done: -1, total: 2 }, null],
      [{ step: "writing_index", done: Number.NaN, total: 2 }, null],
      ["writing_index", null],
      [null, null],
    ];
    for (const [payload, expected] of cases) expect(readIndexProgress(payload)).toEqual(expected);
  });
});

describe("the loading screen", () => {
  it("stays empty for a quick open, then says what the open waits for", () => {
    vi.useFakeTimers();
    const { container } = render(<IndexLoadingScreen progress={null} language="en" />);
    expect(container).toBeEmptyDOMElement();
    act(() => vi.advanceTimersByTime(LOADING_SCREEN_DELAY_MS));
    expect(screen.getByText("Opening the vault")).toBeInTheDocument();
    expect(screen.getByText("Reading the asset records…")).toBeInTheDocument();
  });

  it("shows at once with a report: the rows written so far, then that the index is done", () => {
    const { rerender } = render(
      <IndexLoadingScreen progress={{ step: "writing_index", done: 5000, total: 20000 }} language="zh-CN" />,
    );
    expect(screen.getByText("正在打开资产库")).toBeInTheDocument();
    expect(screen.getByText("正在写入索引：5,000 / 20,000 项资产")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "25");

    for (const progress of [
      { step: "writing_index", done: 20000, total: 20000 },
      { step: "making_thumbnails", done: 10, total: 14204 },
    ] as const) {
      rerender(<IndexLoadingScreen progress={progress} language="en" />);
      expect(screen.getByText("The index is written. Opening…")).toBeInTheDocument();
      expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "100");
    }
  });
});

function Line() {
  return <IndexProgressLine progress={useIndexProgress()} language="en" />;
}

describe("the background progress line", () => {
  it("follows the shell's events while thumbnails are made and goes when they are done", async () => {
    // What the window shell injects; it delivers events by calling the hook the page installs.
    shellWindow.__BREVONIX_INTERNALS__ = { invoke: () => Promise.resolve(null) };
    const { unmount } = render(<Line />);
    await act(async () => {});
    const emit = (payload: unknown) => act(() => shellWindow.__BREVONIX_INTERNALS__?.emit?.("vault://index-progress", payload));

    expect(screen.queryByTestId("index-progress-line")).toBeNull();
    // Reading the records ends in one report: nothing is left to show in the background.
    emit({ step: "reading_sidecars", done: 20000, total: 20000 });
    expect(screen.queryByTestId("index-progress-line")).toBeNull();

    emit({ step: "making_thumbnails", done: 1234, total: 14204 });
    expect(screen.getByTestId("index-progress-line")).toHaveTextContent("Making thumbnails: 1,234 of 14,204");
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "9");
    // A stray event of another shape changes nothing.
    emit({ step: "making_thumbnails", done: "all" });
    expect(screen.getByTestId("index-progress-line")).toHaveTextContent("1,234 of 14,204");

    emit({ step: "making_thumbnails", done: 14204, total: 14204 });
    expect(screen.queryByTestId("index-progress-line")).toBeNull();

    // After unmounting, events reach nobody.
    unmount();
    emit({ step: "making_thumbnails", done: 1, total: 2 });
    expect(screen.queryByTestId("index-progress-line")).toBeNull();
  });

  it("shows the index being written when another vault is opened", () => {
    render(<IndexProgressLine progress={{ step: "writing_index", done: 1000, total: 4000 }} language="zh-CN" />);
    expect(screen.getByTestId("index-progress-line")).toHaveTextContent("正在写入索引：1,000 / 4,000 项资产");
  });
});
