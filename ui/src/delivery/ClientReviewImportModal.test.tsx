import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import ClientReviewImportModal from "./ClientReviewImportModal.tsx";
import { encodeReviewCode } from "./gallery/review.ts";

const code = encodeReviewCode({
  schema: "brevonix.client_review.v1",
  title: "夏日提案",
  generated_at: "2026-01-01T00:00:00.000Z",
  items: [
    { asset_id: "ast_a", decision: "approved", title: "A" },
    { asset_id: "ast_gone", decision: "revision", comment: "更亮", title: "B" },
  ],
});
const items = [{ id: "ast_a", title: "海报 A" }] as unknown as AssetListItem[];

describe("the client review import dialog", () => {
  it("says when the text holds no receipt, and files a pasted one", async () => {
    const onApply = vi.fn(async () => {});
    const onClose = vi.fn();
    render(<ClientReviewImportModal initialText="随便说说" items={items} language="zh-CN" onApply={onApply} onClose={onClose} />);
    expect(screen.getByRole("alert")).toHaveTextContent("未识别到有效的翠隼审片回执");
    expect(screen.getByRole("button", { name: /一键回流状态与甲方批注/ })).toBeDisabled();

    fireEvent.change(screen.getByRole("textbox", { name: "回执文本" }), { target: { value: `收到，回复如下\n${code}` } });
    expect(screen.getByText("已匹配当前库内素材 1/2 项")).toBeInTheDocument();
    expect(screen.getByText("海报 A")).toBeInTheDocument();
    expect(screen.getByText("（不在当前库）")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /一键回流状态与甲方批注/ }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onApply).toHaveBeenCalledWith([
      { asset_id: "ast_a", decision: "approved", title: "A" },
      { asset_id: "ast_gone", decision: "revision", comment: "更亮", title: "B" },
    ]);
  });

  it("keeps the dialog open with the error when the apply is refused", async () => {
    const onClose = vi.fn();
    render(
      <ClientReviewImportModal
        initialText={code}
        items={items}
        language="en"
        onApply={async () => {
          throw new Error("Vault not configured");
        }}
        onApplyAndRemix={async () => {}}
        onClose={onClose}
      />,
    );
    expect(screen.getByRole("button", { name: "Apply and load the AI remix tray (1)" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Apply statuses and notes (⌘Z to undo)" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Vault not configured");
    expect(onClose).not.toHaveBeenCalled();
  });
});
