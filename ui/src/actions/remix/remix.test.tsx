import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { NativeApi } from "../../bridge/nativeApi.ts";
import type { KavrinoAccountSnapshot } from "../../bridge/records.ts";
import { addToTray, additionMessage, cloudModels, composeRemixPrompt, promote, serviceDisplayName, trayItemOf } from "./remixTray.ts";
import { RemixTray } from "./RemixTray.tsx";
import { useRemixTray } from "./useRemixTray.ts";
import { assetDetailOf, assetRow } from "../../bridge/recordFixtures.ts";

function snapshotOf(given: Partial<KavrinoAccountSnapshot>): KavrinoAccountSnapshot {
  return { connected: false, base_url: "", balance: 0, models: [], recent_history: [], status_note: null, ...given };
}

const rows = (n: number) => Array.from({ length: n }, (_, i) => assetRow({ id: `a${i + 1}`, title: `图 ${i + 1}` }));

function trayHook(api: Partial<NativeApi>) {
  const showStatus = vi.fn();
  const { result } = renderHook(() =>
    useRemixTray({ api: api as NativeApi, showStatus, refreshOverview: vi.fn(async () => {}), refreshAssets: vi.fn(async () => {}) }),
  );
  return { result, showStatus };
}

describe("tray contents", () => {
  it("keeps the first six of eight and says why", () => {
    const result = addToTray([], rows(8));
    expect(result.items.map((i) => i.id)).toEqual(["a1", "a2", "a3", "a4", "a5", "a6"]);
    expect(additionMessage(result, false)).toBe("多图参考篮最多同时挂载 6 张参考图");
    expect(additionMessage(addToTray(result.items.slice(0, 1), rows(1)), true)).toBe("该图片已在多图改图篮中");
  });

  it("labels an item by title, else prompt, else id, and promotes the third to the front", () => {
    expect(trayItemOf(assetRow({ id: "x", user_prompt: "猫" })).label).toBe("猫");
    const items = addToTray([], rows(4)).items;
    expect(promote(items, "a3").map((i) => i.id)).toEqual(["a3", "a1", "a2", "a4"]);
  });

  it.each([
    ["", { id: "k", name: "青瓷", positive_directives: ["冷色", " ", "柔光"], negative_guardrails: ["过曝"] }, "冷色，柔光", "过曝"],
    ["保持构图", { id: "k", name: "青瓷", positive_directives: ["冷色", "柔光"], negative_guardrails: [] }, "保持构图\n[风格锚点 · 青瓷] 冷色，柔光", null],
    ["保持构图", { id: "k", name: "空", positive_directives: [] }, "保持构图", null],
    [" 只有草稿 ", null, "只有草稿", null],
  ])("draft %j with kit %j sends %j", (draft, kit, prompt, negative) => {
    expect(composeRemixPrompt(draft, kit)).toEqual({ prompt, negative });
  });

  it("offers the two built-in models without a snapshot and names services for the status", () => {
    expect(cloudModels(snapshotOf({})).map((m) => [m.id, m.credits_estimate])).toEqual([
      ["gemini-3-pro-image-preview", 6],
      ["flux-1.1-pro", 4],
    ]);
    expect([serviceDisplayName("midjourney"), serviceDisplayName("someai")]).toEqual(["Midjourney", "someai"]);
  });
});

describe("tray panel", () => {
  it("makes the promoted item the main reference and composes at most four ids", async () => {
    const composeReferenceSheet = vi.fn(async () => assetDetailOf(assetRow({ id: "sheet", title: "", thumb_url: "" })));
    const { result } = trayHook({ composeReferenceSheet } as Partial<NativeApi>);
    act(() => result.current.add(rows(1), true));
    const { rerender } = render(<RemixTray tray={result.current} templates={[]} styleKits={[]} computeConfig={null} cloudSnapshot={null} />);
    expect(screen.queryByRole("button", { name: "拼成 @1..@4 参考板" })).toBeNull();
    act(() => result.current.add(rows(5).slice(1), true));
    rerender(<RemixTray tray={result.current} templates={[]} styleKits={[]} computeConfig={null} cloudSnapshot={null} />);
    fireEvent.click(screen.getAllByRole("button", { name: "设为 @1 主参考" })[1]!);
    rerender(<RemixTray tray={result.current} templates={[]} styleKits={[]} computeConfig={null} cloudSnapshot={null} />);
    expect(screen.getByText("@1 主图").parentElement).toHaveTextContent("图 3");
    expect(screen.getByText("@2 参考").parentElement).toHaveTextContent("图 1");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "拼成 @1..@4 参考板" })));
    expect(composeReferenceSheet).toHaveBeenCalledWith({ asset_ids: ["a3", "a1", "a2", "a4"], layout: "grid", include_labels: true, title: "@1..@4 参考拼板" });
    expect(result.current.items).toEqual([{ id: "sheet", thumbUrl: "", label: "参考拼板" }]);
  });

  it("keeps the tray, draft and kit when the hand-off fails, and empties them when it succeeds", async () => {
    const launchRemixIntent = vi.fn().mockRejectedValueOnce(new Error("no browser")).mockResolvedValueOnce("ok");
    const { result, showStatus } = trayHook({ launchRemixIntent } as Partial<NativeApi>);
    act(() => {
      result.current.add(rows(2), true);
      result.current.setDraftPrompt("改成夜景");
      result.current.setStyleKitId("k");
    });
    await act(async () => result.current.launch("midjourney", "改成夜景"));
    expect(result.current.items).toHaveLength(2);
    expect([result.current.draftPrompt, result.current.styleKitId]).toEqual(["改成夜景", "k"]);
    expect(showStatus).not.toHaveBeenCalled();
    await act(async () => result.current.launch("midjourney", "改成夜景"));
    expect(launchRemixIntent).toHaveBeenLastCalledWith({ primaryAssetId: "a1", refAssetIds: ["a2"], draftPrompt: "改成夜景", targetProvider: "midjourney" });
    expect(showStatus).toHaveBeenCalledWith("正在打开 Midjourney 并预填 2 张底图与提示词（人工确认回车发送）…");
    expect(result.current.items).toEqual([]);
    expect(result.current.styleKitId).toBeNull();
  });

  it("opens the model centre instead of generating without a connected account, and shows the chosen model's cost", () => {
    const onOpenCreditsCenter = vi.fn();
    const workbenchGenerateAi = vi.fn();
    const { result } = trayHook({ workbenchGenerateAi } as Partial<NativeApi>);
    act(() => result.current.add(rows(1), true));
    const { rerender } = render(
      <RemixTray tray={result.current} templates={[]} styleKits={[]} computeConfig={null} cloudSnapshot={null} onOpenCreditsCenter={onOpenCreditsCenter} />,
    );
    fireEvent.click(screen.getByRole("button", { name: /Kavrino 云端/ }));
    fireEvent.click(screen.getByRole("button", { name: "连接 Kavrino 算力" }));
    expect(onOpenCreditsCenter).toHaveBeenCalled();
    expect(workbenchGenerateAi).not.toHaveBeenCalled();
    rerender(
      <RemixTray tray={result.current} templates={[]} styleKits={[]} computeConfig={null} cloudSnapshot={snapshotOf({ connected: true })} onOpenCreditsCenter={onOpenCreditsCenter} />,
    );
    fireEvent.change(screen.getByLabelText("云端模型"), { target: { value: "flux-1.1-pro" } });
    expect(screen.getByRole("button", { name: "Kavrino 直出 V+1 (4积分)" })).toBeInTheDocument();
  });
});
