import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import PairApprovalModal, { PAIR_REQUEST_LIFETIME_MS } from "./PairApprovalModal.tsx";

const REQUESTS = [
  { nonce: "nonce-first", extension_id: "abcdefghijklmnop", browser_name: "Google Chrome", requested_at: Date.now() },
  { nonce: "nonce-second", extension_id: "qrstuvwxyzabcdef", browser_name: "Arc", requested_at: Date.now() },
];

function renderDialog(requests = REQUESTS, respond = vi.fn(async () => {})) {
  const view = render(<PairApprovalModal lang="zh" requests={requests} port={47831} onRespond={respond} />);
  return { ...view, respond };
}

describe("pairing dialog", () => {
  it("shows the first of two requests as 1/2 with its browser, id and local channel", () => {
    renderDialog();
    const dialog = screen.getByRole("dialog", { name: "浏览器副驾请求连接" });
    expect(screen.getByTestId("pair-count")).toHaveTextContent("1/2");
    expect(dialog).toHaveTextContent("Google Chrome");
    expect(dialog).toHaveTextContent("abcdefghijklmnop");
    expect(dialog).toHaveTextContent("127.0.0.1:47831");
    expect(dialog).not.toHaveTextContent("Arc");
  });

  it("has no count for a single request and follows the list to the next one", () => {
    const { rerender, respond } = renderDialog([REQUESTS[0]!]);
    expect(screen.queryByTestId("pair-count")).toBeNull();
    rerender(<PairApprovalModal lang="en" requests={[REQUESTS[1]!]} port={47831} onRespond={respond} />);
    expect(screen.getByRole("dialog", { name: "Browser Companion Pairing Request" })).toHaveTextContent("Arc");
    expect(screen.getByRole("button", { name: "Trust & Connect" })).toBeEnabled();
  });

  it("Escape declines the first request from anywhere", async () => {
    const { respond } = renderDialog();
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(respond).toHaveBeenCalledWith("nonce-first", false));
  });

  it("an Enter meant for something else approves nothing, and the approve button does not take the focus", () => {
    const field = document.createElement("input");
    document.body.append(field);
    field.focus();
    const { respond } = renderDialog();
    expect(document.activeElement).toBe(field);
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.keyDown(window, { key: "Enter" });
    fireEvent.keyDown(document.body, { key: "Enter" });
    expect(respond).not.toHaveBeenCalled();
    field.remove();
  });

  it("ignores Escape while an input method is composing", () => {
    const { respond } = renderDialog();
    for (const init of [{ key: "Escape", isComposing: true }, { key: "Escape", keyCode: 229 }]) fireEvent.keyDown(window, init);
    expect(respond).not.toHaveBeenCalled();
  });

  it("answers once while the first answer is under way", async () => {
    let finish!: () => void;
    const respond = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderDialog(REQUESTS, respond);
    const approve = screen.getByRole("button", { name: "信任并立即连接" });
    fireEvent.click(approve);
    fireEvent.click(approve);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "拒绝" }));
    expect(respond).toHaveBeenCalledTimes(1);
    expect(respond).toHaveBeenCalledWith("nonce-first", true);
    expect(approve).toBeDisabled();
    finish();
    await waitFor(() => expect(screen.getByRole("button", { name: "信任并立即连接" })).toBeEnabled());
  });

  it("answers with the buttons too", async () => {
    const { respond } = renderDialog();
    fireEvent.click(screen.getByRole("button", { name: "拒绝" }));
    await waitFor(() => expect(respond).toHaveBeenCalledWith("nonce-first", false));
  });

  describe("stale requests", () => {
    afterEach(() => vi.useRealTimers());

    it("drops a request once it can no longer be answered, and shows the next live one", () => {
      vi.useFakeTimers({ now: 1_000_000 });
      const requests = [
        { ...REQUESTS[0]!, requested_at: 1_000_000 - PAIR_REQUEST_LIFETIME_MS + 50 },
        { ...REQUESTS[1]!, requested_at: 1_000_000 - 10 },
        { nonce: "nonce-old", extension_id: "zzzzzzzzzzzzzzzz", browser_name: "Old", requested_at: 1_000_000 - PAIR_REQUEST_LIFETIME_MS - 1 },
      ];
      renderDialog(requests);
      expect(screen.getByTestId("pair-count")).toHaveTextContent("1/2");
      expect(screen.getByTestId("pair-browser")).toHaveTextContent("Google Chrome");
      act(() => vi.advanceTimersByTime(60));
      expect(screen.queryByTestId("pair-count")).toBeNull();
      expect(screen.getByTestId("pair-browser")).toHaveTextContent("Arc");
      act(() => vi.advanceTimersByTime(PAIR_REQUEST_LIFETIME_MS));
      expect(screen.queryByRole("dialog")).toBeNull();
    });
  });
});
