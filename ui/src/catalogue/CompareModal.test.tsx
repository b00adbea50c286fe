import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lineageNode } from "../bridge/recordFixtures.ts";
import { webMockApi } from "../bridge/webMockBridge.ts";
import CompareModal from "./CompareModal.tsx";

const image = (id: string, prompt = "") =>
  lineageNode({ id, file_name: `${id}.png`, provider: "chatgpt", original_url: `/media/${id}.png`, user_prompt: prompt });
// The stored texts of the code versions, as the text command answers them.
const texts = new Map<string, string>();
const code = (id: string, text: string) => {
  texts.set(id, text);
  return lineageNode({ id, media_type: "code", file_name: `${id}.py`, provider: "claude" });
};
const pdf = lineageNode({ id: "pdf", media_type: "document", file_name: "brief.pdf" });

beforeEach(() => {
  texts.clear();
  vi.spyOn(webMockApi as { getAssetTextContent(id: string): Promise<string> }, "getAssetTextContent").mockImplementation(
    async (id) => texts.get(id) ?? "",
  );
});
afterEach(() => vi.restoreAllMocks());

describe("CompareModal", () => {
  it("two images open under the curtain at 50 %; the curtain stays within 2 and 98 %; a PDF falls back to side by side", () => {
    render(<CompareModal nodes={[image("a"), image("b"), pdf]} initialLeftId="a" initialRightId="b" onClose={() => {}} />);
    const range = screen.getByLabelText("拖动卷帘对比版本") as HTMLInputElement;
    expect(range.value).toBe("50");
    const curtain = screen.getByTestId("curtain");
    curtain.getBoundingClientRect = () => ({ left: 100, width: 400, top: 0, height: 300, right: 500, bottom: 300, x: 100, y: 0, toJSON: () => ({}) });
    for (const [x, expected] of [
      [0, "2"],
      [600, "98"],
      [300, "50"],
    ] as const) {
      fireEvent.pointerMove(curtain, { buttons: 1, clientX: x });
      expect(range.value).toBe(expected);
    }
    fireEvent.pointerMove(curtain, { buttons: 0, clientX: 120 });
    expect(range.value).toBe("50");
    fireEvent.change(range, { target: { value: "100" } });
    expect(range.value).toBe("98");

    fireEvent.change(screen.getByLabelText("左侧版本"), { target: { value: "pdf" } });
    expect(screen.queryByTestId("curtain")).toBeNull();
    expect(screen.getByRole("button", { name: "左右并排" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.queryByRole("button", { name: "卷帘对比" })).toBeNull();
  });

  it("two code files differing in one middle line show it with its context and two folded markers", async () => {
    const before = Array.from({ length: 100 }, (_, i) => `print(${i + 1})`);
    const after = [...before];
    after[49] = "print('changed')";
    render(<CompareModal nodes={[code("old", before.join("\n")), code("new", after.join("\n"))]} onClose={() => {}} />);
    // The first call loads the demonstration bridge module.
    await screen.findByText("+1 行", {}, { timeout: 15000 });
    expect(screen.getByText("-1 行")).toBeInTheDocument();
    expect(screen.getByText("V1 (old.py) ↔ V2 (new.py)")).toBeInTheDocument();
    expect(screen.getByText("展开隐藏的 46 行未变更内容")).toBeInTheDocument();
    expect(screen.getByText("展开隐藏的 47 行未变更内容")).toBeInTheDocument();
    expect(screen.getByText("print(47)")).toBeInTheDocument();
    expect(screen.queryByText("print(46)")).toBeNull();
    fireEvent.click(screen.getByText("展开隐藏的 46 行未变更内容"));
    expect(screen.getByText("print(1)")).toBeInTheDocument();
    expect(screen.getByText("1 / 1")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "左右分栏" }));
    expect(screen.getAllByText("print(50)")).toHaveLength(1);
    expect(screen.getByText("print('changed')")).toBeInTheDocument();
  });

  it("identical texts say so", async () => {
    render(<CompareModal nodes={[code("x", "a\nb"), code("y", "a\r\nb")]} onClose={() => {}} />);
    await screen.findByText("两版正文 / 源码内容完全一致（共 2 行）");
  });

  it("a prompt rewritten from English into Chinese opens the split view with the note; Escape closes", async () => {
    const onClose = vi.fn();
    render(
      <CompareModal
        nodes={[image("a", "A cinematic sunset over a calm sea"), image("b", "平静海面上的电影感日落")]}
        onClose={onClose}
      />,
    );
    expect(screen.getByText("两版指令重写幅度较大，已切至对照视图")).toBeInTheDocument();
    expect(screen.getByText("V1 提示词")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "查看高亮差异" }));
    await waitFor(() => expect(screen.getByTestId("prompt-diff").querySelector("ins")).not.toBeNull());
    fireEvent.keyDown(window, { key: "Escape", isComposing: true });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("a small prompt edit opens the highlighted diff with its counts", async () => {
    render(<CompareModal nodes={[image("a", "a red fox"), image("b", "a big red fox")]} onClose={() => {}} />);
    await screen.findByText("+1 新增");
    expect(screen.getByText("-0 删改")).toBeInTheDocument();
    expect(screen.queryByText("两版指令重写幅度较大，已切至对照视图")).toBeNull();
  });
});
