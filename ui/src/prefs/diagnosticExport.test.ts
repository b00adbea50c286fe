import { describe, expect, it, vi } from "vitest";
import { exportDiagnosticBundle } from "./diagnosticExport.ts";

// Outside the shell the save dialog answers the proposed name.
const NAME = "quon-diagnostic-2026-02-28.zip";
const NOW = new Date("2026-02-28T12:00:00Z");

function host(answer: () => Promise<unknown>) {
  const showStatus = vi.fn();
  const api = {
    exportDiagnosticBundle: vi.fn(answer),
    revealInFinder: vi.fn(async () => null),
  };
  return { host: { api, showStatus } as unknown as Parameters<typeof exportDiagnosticBundle>[0], api, showStatus };
}

describe("the diagnostic export", () => {
  it("says where the bundle went, with the path the core wrote, and shows it", async () => {
    const { host: h, api, showStatus } = host(async () => ({ dest_path: "/home/me/诊断/x.zip", size_bytes: 9, files_included: 5 }));
    await exportDiagnosticBundle(h, NOW);
    expect(api.exportDiagnosticBundle).toHaveBeenCalledWith(NAME);
    expect(showStatus).toHaveBeenLastCalledWith("已导出脱敏诊断包（5 份报告）：/home/me/诊断/x.zip");
    expect(api.revealInFinder).toHaveBeenCalledWith("/home/me/诊断/x.zip");
  });

  it("falls back to the chosen path, and reports a failure in words", async () => {
    const empty = host(async () => ({}));
    await exportDiagnosticBundle(empty.host, NOW);
    expect(empty.showStatus).toHaveBeenLastCalledWith(`已导出脱敏诊断包（0 份报告）：${NAME}`);

    const failing = host(async () => Promise.reject('{"code":"IO_FAILED","message":"No space left on device"}'));
    await exportDiagnosticBundle(failing.host, NOW);
    expect(failing.showStatus).toHaveBeenLastCalledWith("导出诊断包失败：磁盘空间不足，文件没有写完。请清理出空间后再试。");
    expect(failing.api.revealInFinder).not.toHaveBeenCalled();
  });
});
