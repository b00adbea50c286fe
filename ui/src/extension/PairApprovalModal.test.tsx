import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import PairApprovalModal from "./PairApprovalModal.tsx";

const REQUESTS = [
  { nonce: "nonce-first", extension_id: "abcdefghijklmnop", browser_name: "Google Chrome" },
  { nonce: "nonce-second", extension_id: "qrstuvwxyzabcdef", browser_name: "Arc" },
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
    expect(screen.getByRole("button", { name: "Trust & Connect (Enter)" })).toBeEnabled();
  });

  it.each([
    ["Enter", true],
    ["Escape", false],
  ])("%s answers the first request (approve %s)", async (key, approve) => {
    const { respond } = renderDialog();
    fireEvent.keyDown(window, { key });
    await waitFor(() => expect(respond).toHaveBeenCalledWith("nonce-first", approve));
  });

  it.each([
    ["isComposing", { key: "Enter", isComposing: true }],
    ["keyCode 229", { key: "Enter", keyCode: 229 }],
    ["isComposing (Escape)", { key: "Escape", isComposing: true }],
  ])("ignores keys while an input method is composing: %s", (_name, init) => {
    const { respond } = renderDialog();
    fireEvent.keyDown(window, init);
    expect(respond).not.toHaveBeenCalled();
  });

  it("answers once while the first answer is under way", async () => {
    let finish!: () => void;
    const respond = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderDialog(REQUESTS, respond);
    fireEvent.keyDown(window, { key: "Enter" });
    fireEvent.keyDown(window, { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "拒绝" }));
    expect(respond).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "信任并立即连接 (Enter)" })).toBeDisabled();
    finish();
    await waitFor(() => expect(screen.getByRole("button", { name: "信任并立即连接 (Enter)" })).toBeEnabled());
  });

  it("answers with the buttons too", async () => {
    const { respond } = renderDialog();
    fireEvent.click(screen.getByRole("button", { name: "拒绝" }));
    await waitFor(() => expect(respond).toHaveBeenCalledWith("nonce-first", false));
  });
});
