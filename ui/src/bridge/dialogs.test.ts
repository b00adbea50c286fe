import { describe, expect, it, vi } from "vitest";
import { downloadBlob, openFileDialog, saveFileDialog } from "./dialogs.ts";

describe("file dialogs", () => {
  it("answer fixed values outside the native shell", async () => {
    await expect(openFileDialog({ directory: true })).resolves.toBe("/Users/demo/Desktop/Vex3-Delivery-Export");
    await expect(openFileDialog({ multiple: true })).resolves.toBeNull();
    await expect(saveFileDialog({})).resolves.toBe("vex-export.bin");
    await expect(saveFileDialog({ defaultPath: "pitch.html" })).resolves.toBe("pitch.html");
  });

  it("ask the shell inside it, and read a non-text save answer as cancelled", async () => {
    const invoke = vi.fn(async (cmd: string) => (cmd === "shell:open_file_dialog" ? ["/a.png", "/b.png"] : 17));
    vi.stubGlobal("__BREVONIX_INTERNALS__", { invoke });
    const options = { multiple: true, filters: [{ name: "Images", extensions: ["png"] }] };
    await expect(openFileDialog(options)).resolves.toEqual(["/a.png", "/b.png"]);
    expect(invoke).toHaveBeenCalledWith("shell:open_file_dialog", { options });
    await expect(saveFileDialog({ defaultPath: "x.zip" })).resolves.toBeNull();
  });
});

describe("downloadBlob", () => {
  it("clicks a download link and revokes its address 4 s later", () => {
    vi.useFakeTimers();
    const createObjectURL = vi.fn(() => "blob:report");
    const revokeObjectURL = vi.fn();
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL, revokeObjectURL }));
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(`${this.download}@${this.href}`);
    });

    downloadBlob("report.json", "{}", "application/json");

    expect(clicked).toEqual(["report.json@blob:report"]);
    expect(document.querySelector("a[download]")).toBeNull();
    vi.advanceTimersByTime(3999);
    expect(revokeObjectURL).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revokeObjectURL).toHaveBeenCalledWith("blob:report");
    vi.useRealTimers();
  });
});
