import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { overviewState } from "../bridge/recordFixtures.ts";
import ExtensionSetupCard, { type ExtensionSetupCardProps } from "./ExtensionSetupCard.tsx";

function renderCard(overview: ExtensionSetupCardProps["overview"]) {
  const props = {
    overview,
    onClose: vi.fn(),
    onOpenExtensionFolder: vi.fn(async () => "/opt/studio/extension"),
    onOpenExtensionsPage: vi.fn(async () => null),
    showStatus: vi.fn(),
  };
  render(
    <div>
      <button type="button">外面</button>
      <ExtensionSetupCard {...props} />
    </div>,
  );
  return props;
}

describe("extension setup card", () => {
  it("opens the first detected browser's extensions page and offers the others", async () => {
    const props = renderCard(overviewState({
      rpc_port: 47831,
      extension_dist_path: "/opt/studio/extension",
      paired_extensions: [],
      detected_browsers: [
        { id: "edge", name: "Microsoft Edge", app_path: "/Applications/Microsoft Edge.app", extensions_url: "edge://extensions" },
        { id: "arc", name: "Arc", app_path: "/Applications/Arc.app", extensions_url: "arc://extensions" },
      ],
    }));
    expect(screen.getByText("3 步接入你的 14+ 平台 AI 创作网页")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "打开 Microsoft Edge" }));
    fireEvent.click(screen.getByRole("button", { name: "Arc" }));
    fireEvent.click(screen.getByRole("button", { name: "在文件管理器中打开" }));
    await waitFor(() => expect(props.onOpenExtensionFolder).toHaveBeenCalled());
    expect(props.onOpenExtensionsPage.mock.calls).toEqual([
      ["/Applications/Microsoft Edge.app", "edge://extensions"],
      ["/Applications/Arc.app", "arc://extensions"],
    ]);
  });

  it("falls back to Chrome without a detected browser and closes on a press outside", () => {
    const props = renderCard(overviewState({ paired_extensions: [{ extension_id: "abcdefgh", browser_name: "Arc", paired_at: 0 }] }));
    expect(screen.getByText("翠隼浏览器副驾已连接")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "打开 Chrome" }));
    expect(props.onOpenExtensionsPage).toHaveBeenCalledWith(null, null);
    fireEvent.pointerDown(screen.getByRole("dialog"));
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(screen.getByRole("button", { name: "外面" }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
