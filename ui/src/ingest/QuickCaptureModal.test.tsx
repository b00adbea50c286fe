import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import QuickCaptureModal, { type QuickCaptureModalProps } from "./QuickCaptureModal.tsx";
import { artifactFileName, chosenFormat, splitTags } from "./quickCapture.ts";
import { classifyTextArtifact } from "../media/classifyText.ts";

const SVG_WITH_TITLE = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><title>门店动线图</title><rect width="4" height="4"/></svg>`;

function renderDialog(overrides: Partial<QuickCaptureModalProps> = {}) {
  const onSubmit = vi.fn<QuickCaptureModalProps["onSubmit"]>(async () => {});
  const onClose = vi.fn();
  const view = render(
    <QuickCaptureModal
      projects={[{ id: "prj_1", name: "夏季活动" }]}
      defaultProjectId={null}
      parent={null}
      initial={null}
      onSubmit={onSubmit}
      onClose={onClose}
      {...overrides}
    />,
  );
  const editor = screen.getByRole("textbox", { name: "作品内容" });
  const type = (text: string) => fireEvent.change(editor, { target: { value: text } });
  const submitByKeys = () => fireEvent.keyDown(editor, { key: "Enter", ctrlKey: true });
  return { ...view, onSubmit, onClose, editor, type, submitByKeys };
}

const sent = (onSubmit: ReturnType<typeof renderDialog>["onSubmit"]) => onSubmit.mock.calls.at(-1)![0];

describe("quick capture dialog", () => {
  it("recognises pasted SVG, proposes its title and sends the request the command reads", async () => {
    const dialog = renderDialog({ initial: { text: `  ${SVG_WITH_TITLE}\n` } });
    expect(screen.getByText("已载入剪贴板内容并自动识别格式与标题")).toBeInTheDocument();
    expect(screen.getByTestId("capture-format")).toHaveTextContent("识别为：SVG 矢量图 · .svg");
    expect(screen.getByRole("button", { name: "存入为SVG作品" })).toBeEnabled();
    expect(screen.getByDisplayValue("门店动线图")).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText("用逗号或空格分隔"), { target: { value: "海报, 门店，动线  终稿 ," } });
    fireEvent.click(screen.getByRole("button", { name: "存入为SVG作品" }));
    await waitFor(() => expect(dialog.onSubmit).toHaveBeenCalledTimes(1));
    expect(sent(dialog.onSubmit)).toEqual({
      title: "门店动线图",
      content: `  ${SVG_WITH_TITLE}\n`,
      media_type: "svg",
      file_name: "门店动线图.svg",
      mime_type: "image/svg+xml",
      provider: "claude",
      user_prompt: null,
      code_language: null,
      project_id: null,
      tags: ["海报", "门店", "动线", "终稿"],
      parent_asset_id: null,
    });
  });

  it("refuses a blank submit with its hint and sends nothing", () => {
    const dialog = renderDialog();
    dialog.type("   \n ");
    expect(screen.getByRole("button", { name: /^存入为/ })).toBeDisabled();
    dialog.submitByKeys();
    expect(screen.getByRole("alert")).toHaveTextContent("请先粘贴内容，或点击上方内置模板快速体验");
    expect(dialog.onSubmit).not.toHaveBeenCalled();
  });

  it("cuts a long suggested title to 42 characters and names the file from an edited title", async () => {
    const dialog = renderDialog();
    const sixty = "季度经营复盘".repeat(10);
    dialog.type(`# ${sixty}\n\n- 要点`);
    expect(screen.getByDisplayValue(`${sixty.slice(0, 42)}…`)).toBeInTheDocument();
    fireEvent.change(screen.getByDisplayValue(`${sixty.slice(0, 42)}…`), { target: { value: "Q3/Q4: Plan?" } });
    dialog.submitByKeys();
    await waitFor(() => expect(dialog.onSubmit).toHaveBeenCalled());
    expect(sent(dialog.onSubmit)).toMatchObject({ title: "Q3/Q4: Plan?", file_name: "Q3Q4-Plan.md", media_type: "document" });
  });

  it("links the parent only while its box is checked, and keeps the chosen project and format", async () => {
    const dialog = renderDialog({ parent: { id: "ast_9", title: "海报 V1" }, defaultProjectId: "prj_1" });
    dialog.type("graph LR\n  A --> B");
    const format = screen.getAllByRole("combobox")[0]!;
    fireEvent.change(format, { target: { value: "code" } });
    dialog.submitByKeys();
    await waitFor(() => expect(dialog.onSubmit).toHaveBeenCalledTimes(1));
    expect(sent(dialog.onSubmit)).toMatchObject({
      parent_asset_id: "ast_9",
      project_id: "prj_1",
      media_type: "code",
      file_name: "Mermaid-架构流程图.ts",
      code_language: "mermaid",
    });
    fireEvent.click(screen.getByRole("checkbox", { name: "挂载为「海报 V1」的衍生版本" }));
    dialog.submitByKeys();
    await waitFor(() => expect(dialog.onSubmit).toHaveBeenCalledTimes(2));
    expect(sent(dialog.onSubmit).parent_asset_id).toBeNull();
  });

  it("stays open with the command's error and closes on Escape", async () => {
    const dialog = renderDialog({
      onSubmit: vi.fn(async () => {
        throw new Error("Vault not configured");
      }),
    });
    dialog.type("<svg><rect/></svg>");
    await act(async () => dialog.submitByKeys());
    expect(await screen.findByRole("alert")).toHaveTextContent("Vault not configured");
    expect(dialog.editor).toHaveValue("<svg><rect/></svg>");
    fireEvent.keyDown(dialog.editor, { key: "Escape" });
    expect(dialog.onClose).toHaveBeenCalledTimes(1);
  });

  it("previews HTML in a frame that may run scripts and nothing else", () => {
    const dialog = renderDialog();
    dialog.type("<!DOCTYPE html><html><body><script>parent.postMessage(1)</script></body></html>");
    const frame = screen.getByTitle("HTML 预览");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(frame.getAttribute("src")).toBe("/preview-frame.html");
  });

  it("replaces its content when a new paste arrives while open", () => {
    const dialog = renderDialog({ initial: { text: "第一段很长的文字" } });
    dialog.rerender(
      <QuickCaptureModal
        projects={[]}
        defaultProjectId={null}
        parent={null}
        initial={{ text: SVG_WITH_TITLE }}
        onSubmit={dialog.onSubmit}
        onClose={dialog.onClose}
      />,
    );
    expect(dialog.editor).toHaveValue(SVG_WITH_TITLE);
    expect(screen.getByTestId("capture-format")).toHaveTextContent("SVG 矢量图");
  });

  it("tells a refused clipboard read from an empty one", async () => {
    renderDialog();
    const readText = vi.fn().mockRejectedValueOnce(new Error("denied")).mockResolvedValueOnce("  ");
    vi.stubGlobal("navigator", { ...navigator, clipboard: { readText } });
    fireEvent.click(screen.getByRole("button", { name: "从剪贴板填入" }));
    expect(await screen.findByText("无法直接读取剪贴板，请在左侧输入框按 Ctrl+V 粘贴")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "从剪贴板填入" }));
    expect(await screen.findByText("剪贴板中暂无文本内容")).toBeInTheDocument();
  });
});

describe("capture records", () => {
  it.each([
    ["Q3/Q4: Plan?", "md", "Q3Q4-Plan.md"],
    ['a\\b*c"d<e>f|g', "svg", "abcdefg.svg"],
    ["  ", "html", "artifact.html"],
    ["?*:", "ts", "artifact.ts"],
    ["长".repeat(60), "md", `${"长".repeat(48)}.md`],
  ])("file name of %j", (title, extension, expected) => {
    expect(artifactFileName(title, extension)).toBe(expected);
  });

  it("splits tags at ASCII and full-width commas and white space", () => {
    expect(splitTags(" a,b，c\td\n e ,, ，")).toEqual(["a", "b", "c", "d", "e"]);
    expect(splitTags("")).toEqual([]);
  });

  it.each([
    ["diagram over an Excalidraw scene keeps its extension", '{"type":"excalidraw","elements":[]}', "diagram", ["diagram", "excalidraw", "application/vnd.excalidraw+json", "excalidraw"]],
    ["diagram over prose is Mermaid", "随便写的几句话", "diagram", ["diagram", "mmd", "text/vnd.mermaid", "mermaid"]],
    ["code over Python keeps its own extension", "import os\ndef run(x):\n    pass", "code", ["code", "py", "text/x-python", "python"]],
    ["code over prose falls back to TypeScript", "随便写的几句话", "code", ["code", "ts", "text/plain", "typescript"]],
    ["subtitle over CSV", "a,b,c\n1,2,3", "subtitle", ["subtitle", "srt", "application/x-subrip", null]],
  ] as const)("%s", (_case, text, choice, [mediaType, extension, mimeType, codeLanguage]) => {
    expect(chosenFormat(classifyTextArtifact(text), choice)).toMatchObject({ mediaType, extension, mimeType, codeLanguage });
  });
});
