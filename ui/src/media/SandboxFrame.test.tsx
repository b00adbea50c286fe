import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { PREVIEW_FRAME_PATH, SandboxFrame } from "./SandboxFrame.tsx";

const frameOf = (container: HTMLElement) => container.querySelector("iframe")!;

function say(source: Window | null, data: unknown) {
  act(() => {
    window.dispatchEvent(new MessageEvent("message", { source, data }));
  });
}

describe("sandbox frame", () => {
  it("hands its document to the host that says it is ready, and to no other window", () => {
    const { container } = render(<SandboxFrame title="preview" html="<p>one</p>" />);
    const frame = frameOf(container);
    expect(frame.getAttribute("src")).toBe(PREVIEW_FRAME_PATH);
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.hasAttribute("srcdoc")).toBe(false);
    const post = vi.spyOn(frame.contentWindow!, "postMessage");

    say(window, { __brev_preview_ready: true });
    say(frame.contentWindow, { something: "else" });
    expect(post).not.toHaveBeenCalled();

    say(frame.contentWindow, { __brev_preview_ready: true });
    expect(post).toHaveBeenCalledWith({ __brev_preview_html: "<p>one</p>" }, "*");
  });

  it("loads a fresh host for a new document and hands it the new one", () => {
    const { container, rerender } = render(<SandboxFrame title="preview" html="<p>one</p>" />);
    const first = frameOf(container);
    rerender(<SandboxFrame title="preview" html="<p>two</p>" />);
    const second = frameOf(container);
    expect(second).not.toBe(first);
    const post = vi.spyOn(second.contentWindow!, "postMessage");
    say(second.contentWindow, { __brev_preview_ready: true });
    expect(post).toHaveBeenCalledWith({ __brev_preview_html: "<p>two</p>" }, "*");
  });
});
