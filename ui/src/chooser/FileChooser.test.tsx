import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openFileDialog, saveFileDialog } from "../bridge/dialogs.ts";
import { requestChoice } from "./chooserHost.ts";
import { FileChooserHost } from "./FileChooserHost.tsx";

// A small disk as the core's directory listing shows it.
const DISK: Record<string, { folders: string[]; files: string[] }> = {
  "/home/u": { folders: ["Docs", "Pics"], files: ["a.png", "b.txt", "C.PNG", ".secret.png"] },
  "/home/u/Docs": { folders: [], files: ["report.md", "notes.md"] },
  "/home/u/Pics": { folders: ["nested"], files: [] },
  "/home/u/Pics/nested": { folders: [], files: ["one.jpg", "two.jpg", "three.gif"] },
  "/vault": { folders: [], files: [] },
};

function entry(folder: string, name: string, isDir: boolean) {
  const dot = name.lastIndexOf(".");
  return {
    name,
    path: `${folder}/${name}`,
    is_dir: isDir,
    ext: dot > 0 && !isDir ? name.slice(dot + 1).toLowerCase() : "",
    size: 2048,
    modified_ms: 0,
    media_type: isDir ? "folder" : "image",
    previewable: false,
    preview_url: null,
  };
}

function listing(dirPath: string | null, showHidden: boolean) {
  const path = dirPath ?? "/home/u";
  const held = DISK[path];
  if (!held) throw `无法访问目录（${path}）：No such file or directory (os error 2)`;
  const visible = (name: string) => showHidden || !name.startsWith(".");
  const parts = path.split("/").filter(Boolean);
  return {
    current_path: path,
    parent_path: path === "/" ? null : path.slice(0, path.lastIndexOf("/")) || "/",
    breadcrumbs: [["/", "/"], ...parts.map((p, i) => [p, `/${parts.slice(0, i + 1).join("/")}`])],
    shortcuts: [
      { id: "vault", label: "当前资产库", path: "/vault", kind: "vault" },
      { id: "home", label: "个人目录", path: "/home/u", kind: "home" },
    ],
    folders: held.folders.filter(visible).map((n) => entry(path, n, true)),
    files: held.files.filter(visible).map((n) => entry(path, n, false)),
    total_files: held.files.length,
  };
}

const invoke = vi.fn(async (cmd: string, args: { dirPath: string | null; showHidden: boolean }) => {
  if (cmd !== "cmd_list_local_directory") throw `ShellError: unexpected ${cmd}`;
  return listing(args.dirPath, args.showHidden);
});

beforeEach(() => {
  invoke.mockClear();
  window.localStorage.clear();
  vi.stubGlobal("__BREVONIX_INTERNALS__", { invoke });
  vi.stubGlobal("__BREVONIX__", { ready: true, shell: "browser" });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const dialog = () => screen.getByRole("dialog");
const box = () => within(within(dialog()).getByRole("listbox"));
const rows = () => box().queryAllByRole("option").map((row) => row.textContent?.replace(/2\.0 KB.*$/, "") ?? "");
const row = (name: string) => box().getByRole("option", { name: new RegExp(`^${name.replace(".", "\\.")}`) });
const listed = async (folder: string) => {
  await waitFor(() => expect(within(dialog()).getByLabelText("路径")).toHaveValue(folder));
  await waitFor(() => expect(within(dialog()).getByRole("listbox")).not.toHaveAttribute("aria-busy"));
};
const press = (key: string, init: Partial<KeyboardEventInit> = {}) =>
  fireEvent.keyDown(document.activeElement ?? dialog(), { key, ...init });

describe("the page's file chooser", () => {
  it("opens several files through the dialog's filters, with an all-files choice", async () => {
    render(<FileChooserHost />);
    let answer: Promise<unknown> = Promise.resolve();
    act(() => {
      answer = openFileDialog({ multiple: true, title: "导入", filters: [{ name: "图片", extensions: ["png", "JPG"] }] });
    });
    await listed("/home/u");
    expect(screen.getByRole("dialog", { name: "导入" })).toBeInTheDocument();
    // Letter case does not matter; hidden files stay out; folders always show.
    expect(rows()).toEqual(["Docs", "Pics", "a.png", "C.PNG"]);
    fireEvent.change(within(dialog()).getByLabelText("文件类型"), { target: { value: "1" } });
    expect(within(dialog()).getByLabelText("文件类型")).toHaveDisplayValue("所有文件");
    expect(rows()).toEqual(["Docs", "Pics", "a.png", "b.txt", "C.PNG"]);
    fireEvent.change(within(dialog()).getByLabelText("文件类型"), { target: { value: "0" } });

    fireEvent.doubleClick(row("Pics"));
    await listed("/home/u/Pics");
    fireEvent.doubleClick(row("nested"));
    await listed("/home/u/Pics/nested");
    expect(rows()).toEqual(["one.jpg", "two.jpg"]);
    fireEvent.click(row("one.jpg"));
    fireEvent.click(row("two.jpg"), { ctrlKey: true });
    expect(within(dialog()).getByText("已选 2 个文件")).toBeInTheDocument();
    fireEvent.click(within(dialog()).getByRole("button", { name: "打开" }));
    await expect(answer).resolves.toEqual(["/home/u/Pics/nested/one.jpg", "/home/u/Pics/nested/two.jpg"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("takes one file by keyboard or by a typed path, and hidden files on request", async () => {
    render(<FileChooserHost />);
    let answer: Promise<unknown> = Promise.resolve();
    act(() => {
      answer = openFileDialog({});
    });
    await listed("/home/u");
    // Arrows move, Enter opens a folder, Backspace goes up, Enter on a file takes it.
    press("ArrowDown");
    press("Enter");
    await listed("/home/u/Pics");
    press("Backspace");
    await listed("/home/u");
    fireEvent.click(within(dialog()).getByLabelText("显示隐藏文件"));
    await waitFor(() => expect(rows()).toContain(".secret.png"));
    expect(invoke).toHaveBeenLastCalledWith("cmd_list_local_directory", { dirPath: "/home/u", showHidden: true });
    within(dialog()).getByRole("listbox").focus();
    press("ArrowDown");
    press("ArrowDown");
    expect(row("a.png")).toHaveAttribute("aria-selected", "true");
    press("Enter");
    await expect(answer).resolves.toBe("/home/u/a.png");

    act(() => {
      answer = openFileDialog({ multiple: false });
    });
    await listed("/home/u");
    const path = within(dialog()).getByLabelText("路径");
    fireEvent.change(path, { target: { value: "/home/u/Docs/missing.md" } });
    fireEvent.keyDown(path, { key: "Enter" });
    await waitFor(() => expect(within(dialog()).getByRole("alert")).toHaveTextContent("找不到文件：/home/u/Docs/missing.md"));
    fireEvent.change(path, { target: { value: "/home/u/Docs/notes.md" } });
    fireEvent.keyDown(path, { key: "Enter" });
    await expect(answer).resolves.toBe("/home/u/Docs/notes.md");
  });

  it("keeps a path typed while its first listing was still on its way", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    invoke.mockImplementationOnce(async (_cmd, args) => {
      await held;
      return listing(args.dirPath, args.showHidden);
    });
    render(<FileChooserHost />);
    let answer: Promise<unknown> = Promise.resolve();
    act(() => {
      answer = openFileDialog({ directory: true });
    });
    const path = within(dialog()).getByLabelText("路径");
    fireEvent.change(path, { target: { value: "/home/u/Pics" } });
    await act(async () => release());
    expect(path).toHaveValue("/home/u/Pics");
    fireEvent.keyDown(path, { key: "Enter" });
    await listed("/home/u/Pics");
    fireEvent.click(within(dialog()).getByRole("button", { name: "选择此文件夹" }));
    await expect(answer).resolves.toBe("/home/u/Pics");
  });

  it("opens a folder typed and entered before the start folder's listing came", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    invoke.mockImplementationOnce(async (_cmd, args) => {
      await held;
      return listing(args.dirPath, args.showHidden);
    });
    render(<FileChooserHost />);
    let answer: Promise<unknown> = Promise.resolve();
    act(() => {
      answer = openFileDialog({ directory: true, defaultPath: "/home/u/Docs" });
    });
    const path = within(dialog()).getByLabelText("路径");
    fireEvent.change(path, { target: { value: "/home/u/Pics" } });
    fireEvent.keyDown(path, { key: "Enter" });
    await listed("/home/u/Pics");
    await act(async () => release());
    await listed("/home/u/Pics");
    fireEvent.click(within(dialog()).getByRole("button", { name: "选择此文件夹" }));
    await expect(answer).resolves.toBe("/home/u/Pics");
  });

  it("offers nothing to open in an empty folder", async () => {
    render(<FileChooserHost />);
    let answer: Promise<unknown> = Promise.resolve();
    act(() => {
      answer = openFileDialog({ defaultPath: "/vault" });
    });
    await listed("/vault");
    expect(within(dialog()).getByRole("button", { name: "打开" })).toBeDisabled();
    fireEvent.click(within(dialog()).getByRole("button", { name: "个人目录" }));
    await listed("/home/u");
    expect(within(dialog()).getByRole("button", { name: "打开" })).toBeEnabled();
    fireEvent.click(within(dialog()).getByRole("button", { name: "取消" }));
    await expect(answer).resolves.toBeNull();
  });

  it("chooses a folder: the one shown, or the one selected", async () => {
    render(<FileChooserHost />);
    let answer: Promise<unknown> = Promise.resolve();
    act(() => {
      answer = openFileDialog({ directory: true, defaultPath: "/home/u/Pics" });
    });
    await listed("/home/u/Pics");
    expect(rows()).toEqual(["nested"]);
    fireEvent.click(within(dialog()).getByRole("button", { name: "个人目录" }));
    await listed("/home/u");
    expect(rows()).toEqual(["Docs", "Pics"]); // no files in a folder chooser
    fireEvent.click(within(dialog()).getByRole("button", { name: "选择此文件夹" }));
    await expect(answer).resolves.toBe("/home/u");

    act(() => {
      answer = openFileDialog({ directory: true });
    });
    // The last folder is remembered.
    await listed("/home/u");
    fireEvent.click(row("Docs"));
    fireEvent.click(within(dialog()).getByRole("button", { name: "选择此文件夹" }));
    await expect(answer).resolves.toBe("/home/u/Docs");

    // A typed folder opens; a new name in an existing folder is chosen for its caller to make;
    // a file's name or a missing parent is refused.
    act(() => {
      answer = openFileDialog({ directory: true });
    });
    await listed("/home/u");
    const path = within(dialog()).getByLabelText("路径");
    const type = (text: string) => {
      fireEvent.change(path, { target: { value: text } });
      fireEvent.keyDown(path, { key: "Enter" });
    };
    type("Pics");
    await listed("/home/u/Pics");
    type("/home/u/b.txt");
    await waitFor(() => expect(within(dialog()).getByRole("alert")).toHaveTextContent("不是文件夹：/home/u/b.txt"));
    type("/nowhere/new");
    await waitFor(() => expect(within(dialog()).getByRole("alert")).toHaveTextContent("找不到：/nowhere/new"));
    type("/home/u/Pics/new-plugin");
    await expect(answer).resolves.toBe("/home/u/Pics/new-plugin");
  });

  it("saves under a name, asking before it replaces a file", async () => {
    render(<FileChooserHost />);
    let answer: Promise<unknown> = Promise.resolve();
    act(() => {
      answer = saveFileDialog({ defaultPath: "/home/u/Docs/report.md", filters: [{ name: "Markdown", extensions: ["md"] }] });
    });
    await listed("/home/u/Docs");
    const name = within(dialog()).getByLabelText("文件名");
    expect(name).toHaveValue("report.md");
    expect(name).toHaveFocus();
    fireEvent.keyDown(name, { key: "Enter" });
    const confirm = await screen.findByRole("alertdialog", { name: "替换文件" });
    expect(confirm).toHaveTextContent("「report.md」已存在。要替换它吗？");
    // Escape closes the question only.
    fireEvent.keyDown(confirm, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(dialog()).toBeInTheDocument();
    fireEvent.click(within(dialog()).getByRole("button", { name: "保存" }));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "替换" }));
    await expect(answer).resolves.toBe("/home/u/Docs/report.md");

    // A bare default name starts in the remembered folder; a new name is taken at once.
    act(() => {
      answer = saveFileDialog({ defaultPath: "week.md" });
    });
    await listed("/home/u/Docs");
    fireEvent.change(within(dialog()).getByLabelText("文件名"), { target: { value: "" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "保存" }));
    expect(within(dialog()).getByRole("alert")).toHaveTextContent("请输入文件名");
    fireEvent.change(within(dialog()).getByLabelText("文件名"), { target: { value: "week.md" } });
    fireEvent.keyDown(within(dialog()).getByLabelText("文件名"), { key: "Enter" });
    await expect(answer).resolves.toBe("/home/u/Docs/week.md");
  });

  it("answers null on Escape, the cancel button and the backdrop, and asks one at a time", async () => {
    render(<FileChooserHost />);
    let first: Promise<unknown> = Promise.resolve();
    let second: Promise<unknown> = Promise.resolve();
    let third: Promise<unknown> = Promise.resolve();
    act(() => {
      first = openFileDialog({ multiple: true, title: "第一" });
      second = saveFileDialog({ title: "第二", defaultPath: "x.zip" });
      third = openFileDialog({ directory: true, title: "第三" });
    });
    await listed("/home/u");
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    press("Escape");
    await expect(first).resolves.toBeNull();
    await screen.findByRole("dialog", { name: "第二" });
    fireEvent.click(within(dialog()).getByRole("button", { name: "取消" }));
    await expect(second).resolves.toBeNull();
    const backdrop = (await screen.findByRole("dialog", { name: "第三" })).parentElement!;
    fireEvent.mouseDown(backdrop);
    await expect(third).resolves.toBeNull();
    // Cancelling remembers nothing.
    expect(window.localStorage.length).toBe(0);
  });

  it("starts at the default folder when the remembered one is gone, and refuses without a host", async () => {
    window.localStorage.setItem("brevonix.chooser.lastFolder", "/home/u/removed");
    render(<FileChooserHost />);
    let answer: Promise<unknown> = Promise.resolve();
    act(() => {
      answer = openFileDialog({ directory: true });
    });
    await listed("/home/u");
    expect(invoke.mock.calls.map(([, args]) => args.dirPath)).toEqual(["/home/u/removed", null]);
    expect(within(dialog()).queryByRole("alert")).toBeNull();
    press("Escape");
    await expect(answer).resolves.toBeNull();
  });

  it("is not there to answer before the host mounts", async () => {
    await expect(requestChoice("open", {})).rejects.toThrow("文件选择器尚未就绪");
  });
});
