import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StructuredErrorCard } from "./StructuredErrorCard.tsx";

const failure = JSON.stringify({
  code: "WHISPER_NOT_INSTALLED",
  message: "本地语音引擎未安装",
  raw: "No module named faster_whisper",
  next: "Install whisper",
});

const writeText = vi.fn();

beforeEach(() => {
  writeText.mockReset();
  vi.stubGlobal("navigator", { clipboard: { writeText } });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("StructuredErrorCard", () => {
  it("draws nothing without an error", () => {
    const { container } = render(<StructuredErrorCard error={null} />);
    expect(container).toBeEmptyDOMElement();
  });

  it("shows the message, the code badge and the recovery button", () => {
    const onAction = vi.fn();
    render(<StructuredErrorCard error={failure} onAction={onAction} />);
    const card = screen.getByRole("alert");
    expect(card).toHaveTextContent("本地语音引擎未安装");
    expect(card).toHaveTextContent("WHISPER_NOT_INSTALLED");
    fireEvent.click(screen.getByRole("button", { name: "一键安装本地语音引擎" }));
    expect(onAction).toHaveBeenCalledWith("install_whisper");
  });

  it("hides the INTERNAL badge and speaks English on request", () => {
    const onDismiss = vi.fn();
    render(<StructuredErrorCard error="Error: index.db is locked" lang="en" onAction={vi.fn()} onDismiss={onDismiss} />);
    expect(screen.getByRole("alert")).not.toHaveTextContent("INTERNAL");
    expect(screen.getByRole("button", { name: "Rebuild Local Index" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Raw Details" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(onDismiss).toHaveBeenCalled();
  });

  it("opens the raw details on demand", () => {
    render(<StructuredErrorCard error={failure} />);
    expect(screen.queryByText("No module named faster_whisper")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "诊断详情" }));
    expect(screen.getByText("No module named faster_whisper")).toBeInTheDocument();
  });

  it("copies the diagnostics and says so for 1.8 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(new Date("2025-03-04T05:06:07.000Z"));
    writeText.mockResolvedValue(undefined);
    render(<StructuredErrorCard error={failure} />);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "复制诊断信息" })));

    expect(writeText.mock.calls[0]?.[0]).toBe(
      JSON.stringify(
        {
          code: "WHISPER_NOT_INSTALLED",
          message: "本地语音引擎未安装",
          action: "install_whisper",
          raw: "No module named faster_whisper",
          next: "Install whisper",
          copied_at: "2025-03-04T05:06:07.000Z",
        },
        null,
        2,
      ),
    );
    expect(screen.getByRole("button", { name: "已复制" })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1800));
    expect(screen.getByRole("button", { name: "复制诊断信息" })).toBeInTheDocument();
  });

  it("changes nothing when the clipboard refuses", async () => {
    writeText.mockRejectedValue(new Error("denied"));
    render(<StructuredErrorCard error={failure} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "复制诊断信息" })));
    expect(screen.getByRole("button", { name: "复制诊断信息" })).toBeInTheDocument();
  });
});
