import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emitLocalEvent, localEventListeners } from "../bridge/events.ts";
import type { ImportProgressEvent } from "../bridge/records.ts";
import { VAULT_EVENTS } from "../events/eventNames.ts";
import { ImportProgressNotice } from "./ImportProgressNotice.tsx";
import { IMPORT_NOTICE_DELAY_MS, IMPORT_NOTICE_LINGER_MS, useImportProgress, type ImportProgress } from "./useImportProgress.ts";

// The shared import notice over a stubbed event stream: the import's command is a promise the
// test settles, its events are emitted by hand.
let imports: ImportProgress;
const cancelImport = vi.fn(async (_id: string) => true);

function Harness({ language = "zh-CN" }: { language?: string }) {
  imports = useImportProgress({ cancelImport });
  return <ImportProgressNotice runs={imports.runs} language={language} onCancel={imports.cancel} onDismiss={imports.dismiss} />;
}

function startImport(files: number) {
  let id = "";
  let answer!: (count: number) => void;
  let fail!: (failure: unknown) => void;
  let outcome: Promise<number> = Promise.resolve(0);
  act(() => {
    outcome = imports.track(files, (importId) => {
      id = importId;
      return new Promise<number>((resolve, reject) => {
        answer = resolve;
        fail = reject;
      });
    });
  });
  // The caller sees the command's own answer or failure.
  outcome.catch(() => {});
  return { id: () => id, answer, fail, outcome };
}

const progress = (import_id: string, fields: Partial<ImportProgressEvent>) =>
  act(() =>
    emitLocalEvent(VAULT_EVENTS.importProgress, {
      import_id,
      processed: 0,
      total: 5,
      added: 0,
      skipped: 0,
      failed: 0,
      current_name: "",
      done: false,
      cancelled: false,
      ...fields,
    }),
  );

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const notice = () => screen.queryByTestId("import-progress");

beforeEach(() => {
  vi.useFakeTimers();
  cancelImport.mockClear();
});
afterEach(() => {
  vi.useRealTimers();
  localEventListeners.clear();
  document.documentElement.lang = "";
});

describe("the shared import notice", () => {
  it("counts the files as they come, with the current name and a bar, then says how many came in", async () => {
    render(<Harness />);
    const run = startImport(1000);
    expect(run.id()).toMatch(/^imp-\d+-[a-z0-9]{8}$/);
    await advance(IMPORT_NOTICE_DELAY_MS);
    expect(notice()).toHaveTextContent("正在导入 0 / 1,000");
    progress(run.id(), { processed: 312, total: 1000, added: 310, skipped: 2, current_name: "海报-312.png" });
    // Another import's events leave this one alone.
    progress("imp-other", { processed: 999, total: 1000 });
    expect(notice()).toHaveTextContent("正在导入 312 / 1,000 · 海报-312.png");
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "31");
    progress(run.id(), { processed: 1000, total: 1000, added: 998, skipped: 2, current_name: "海报-999.png", done: true });
    await act(async () => run.answer(998));
    await expect(run.outcome).resolves.toBe(998);
    expect(notice()).toHaveTextContent("已导入 998 项");
    expect(notice()).toHaveTextContent("跳过 2 项不支持的文件");
    expect(screen.queryByRole("button", { name: "取消" })).toBeNull();
    await advance(IMPORT_NOTICE_LINGER_MS);
    expect(notice()).toBeNull();
  });

  it("cancels by the import's id, and the end says what was kept", async () => {
    render(<Harness />);
    const run = startImport(5);
    await advance(IMPORT_NOTICE_DELAY_MS);
    progress(run.id(), { processed: 2, added: 2, current_name: "b.png" });
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(cancelImport).toHaveBeenCalledWith(run.id());
    expect(notice()).toHaveAttribute("data-state", "cancelling");
    expect(notice()).toHaveTextContent("正在取消");
    progress(run.id(), { processed: 2, added: 2, done: true, cancelled: true });
    await act(async () => run.answer(2));
    expect(notice()).toHaveAttribute("data-state", "cancelled");
    expect(notice()).toHaveTextContent("已取消：已导入 2 项，其余未导入");
  });

  it("a cancel the core no longer needed, or could not take, leaves the import running and says why", async () => {
    render(<Harness />);
    const run = startImport(5);
    await advance(IMPORT_NOTICE_DELAY_MS);
    cancelImport.mockResolvedValueOnce(false);
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await advance(0);
    expect(notice()).toHaveAttribute("data-state", "running");
    cancelImport.mockRejectedValueOnce("ShellError: the connection to the studio was lost");
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await advance(0);
    expect(notice()).toHaveAttribute("data-state", "running");
    expect(notice()).toHaveTextContent("取消未成功：与翠隼程序的连接断开了");
    // A late cancel of an import that took every file is no cancel.
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    progress(run.id(), { processed: 5, added: 5, done: true });
    await act(async () => run.answer(5));
    expect(notice()).toHaveTextContent("已导入 5 项");
  });

  it("shows files it could not take with the failure in words, and keeps that notice until closed", async () => {
    // The failure is worded in the page's language, as the preferences set it.
    document.documentElement.lang = "en";
    render(<Harness language="en" />);
    const run = startImport(4);
    await advance(IMPORT_NOTICE_DELAY_MS);
    progress(run.id(), { processed: 4, total: 4, added: 3, failed: 1, done: true });
    await act(async () => run.fail("3 new assets imported; 1 file not imported: \"x.psd\": std::bad_alloc"));
    await expect(run.outcome).rejects.toBe("3 new assets imported; 1 file not imported: \"x.psd\": std::bad_alloc");
    expect(notice()).toHaveAttribute("data-state", "failed");
    expect(notice()).toHaveTextContent("Imported 3; 1 files could not be imported");
    expect(notice()).toHaveTextContent('3 imported; 1 not imported: "x.psd": Out of memory');
    expect(notice()?.textContent).not.toMatch(/std::/);
    await advance(IMPORT_NOTICE_LINGER_MS * 2);
    expect(notice()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(notice()).toBeNull();
  });

  it("an import that ends at once never shows a notice", async () => {
    render(<Harness />);
    const run = startImport(1);
    await act(async () => run.answer(1));
    await advance(IMPORT_NOTICE_DELAY_MS * 2);
    expect(notice()).toBeNull();
  });
});
