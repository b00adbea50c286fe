import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { assetRow, projectRecord } from "../bridge/recordFixtures.ts";

const native = vi.hoisted(() => ({
  saveFileDialog: vi.fn(async (_options: { defaultPath?: string }) => "/Users/me/Reports/chosen.md" as string | null),
  writeBase64File: vi.fn(async (_path: string, _data: string) => 10),
  revealInFinder: vi.fn(async (_path: string) => null),
}));
vi.mock("../bridge/shell.ts", () => ({ isNativeShell: () => true }));
vi.mock("../bridge/dialogs.ts", () => ({ saveFileDialog: native.saveFileDialog, downloadBlob: vi.fn() }));
vi.mock("../bridge/bridgeApi.ts", () => ({
  bridgeApi: { writeBase64File: native.writeBase64File, revealInFinder: native.revealInFinder },
}));

const { default: InsightsModal } = await import("./InsightsModal.tsx");

describe("insights exports in the desktop shell", () => {
  const open = () =>
    render(
      <InsightsModal
        assets={[assetRow({ id: "a", media_type: "image", title: "../../etc/passwd", project_id: "p" })]}
        projects={[projectRecord({ id: "p", name: "../../escape" })]}
        report={null}
        totalBytesOverride={0}
        onClose={() => {}}
        onFilterByMediaType={() => {}}
        onFilterByProvider={() => {}}
        onOpenProject={() => {}}
      />,
    );

  it("writes the report only to the path the save dialog returned", async () => {
    open();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: /导出管理周报/ })));
    expect(native.saveFileDialog.mock.calls[0]![0].defaultPath).toMatch(/^vex3-weekly-report-\d{4}-\d{2}-\d{2}\.md$/);
    expect(native.writeBase64File).toHaveBeenCalledTimes(1);
    const [path, data] = native.writeBase64File.mock.calls[0]!;
    expect(path).toBe("/Users/me/Reports/chosen.md");
    expect(new TextDecoder().decode(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)))).toContain("../../escape");
    expect(native.revealInFinder).toHaveBeenCalledWith("/Users/me/Reports/chosen.md");
    expect(screen.getByRole("status")).toHaveTextContent("已导出管理周报：/Users/me/Reports/chosen.md");
  });

  it("a cancelled dialog writes nothing", async () => {
    native.saveFileDialog.mockResolvedValueOnce(null);
    native.writeBase64File.mockClear();
    open();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: /CSV 台账/ })));
    expect(native.writeBase64File).not.toHaveBeenCalled();
  });
});
