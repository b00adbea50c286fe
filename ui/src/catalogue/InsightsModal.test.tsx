import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDemoBridge } from "../bridge/demo/index.ts";
import type { AssetListItem, WorkspaceInsightsReport } from "../bridge/records.ts";
import InsightsModal, { STATUS_MS } from "./InsightsModal.tsx";
import { acceptTyped, buildWorkspaceInsightsReport, figures, ledgerCsv, persona, weeklyReport } from "./insights.ts";
import { assetRow, projectRecord } from "../bridge/recordFixtures.ts";

const asset = (id: string, extra: Partial<AssetListItem> = {}): AssetListItem =>
  assetRow({
    id,
    media_type: "image",
    file_name: `${id}.png`,
    provider: "chatgpt",
    rating: 0,
    file_size: 1000,
    source_created_at: Date.now(),
    ...extra,
  });

afterEach(() => vi.useRealTimers());

describe("insights report in the page", () => {
  it("equals the core's report of the sample vault in every figure the dashboard shows", async () => {
    const { api } = createDemoBridge();
    const overview = await api.getOverview();
    const assets = (await api.listAssetsPage({ limit: 2000, collapse_lineage: false })).items;
    const native = await api.getWorkspaceInsights();
    const local = buildWorkspaceInsightsReport(assets, overview.projects, 0, native.generated_at);
    for (const key of ["total_assets", "total_bytes", "favorite_assets", "cover_assets", "high_rated_assets", "unassigned_assets", "recent_7d_count", "recent_30d_count", "total_duration_ms", "total_slides"] as const) {
      expect([key, local[key]]).toEqual([key, native[key]]);
    }
    const counts = (report: WorkspaceInsightsReport) => ({
      kinds: Object.fromEntries(report.by_media_type.map((row) => [row.media_type, row.count])),
      providers: Object.fromEntries(report.by_provider.map((row) => [row.provider, row.count])),
      projects: Object.fromEntries(report.by_project.map((row) => [row.project_id, row.total_assets])),
    });
    expect(counts(local)).toEqual(counts(native));
    expect(persona(local)).toBe(persona(native));
  });

  it("a vault of only images is led by the visual art director; five kinds make the all-media director", () => {
    const images = buildWorkspaceInsightsReport([asset("a"), asset("b", { is_archived: true, media_type: "video" })], [], 0);
    expect(persona(images)).toBe("AI 视觉艺术总监");
    const five = ["image", "video", "presentation", "document", "code"].map((kind, i) => asset(`k${i}`, { media_type: kind }));
    expect(persona(buildWorkspaceInsightsReport(five, [], 0))).toBe("全模态创意导演");
    expect(persona(buildWorkspaceInsightsReport([], [], 0))).toBe("全能 AI 资产主理人");
  });

  it("derived figures, typed factors and the total-bytes override", () => {
    const report = buildWorkspaceInsightsReport([asset("a", { is_cover: true }), asset("b"), asset("c")], [], 5000);
    expect(report.total_bytes).toBe(5000);
    expect(figures(report, 0.4, 200)).toMatchObject({ total: 3, covers: 1, finalPercent: 33, hoursSaved: 1.2, value: 240 });
    expect(acceptTyped("0.05", 0.4, 0.1, 20)).toBe(0.4);
    expect(acceptTyped("12", 0.4, 0.1, 20)).toBe(12);
    expect(acceptTyped("", 200, 10, 5000)).toBe(200);
  });

  it("the ledger has a byte-order mark, quoted cells and doubled quotes; the report is Markdown tables", () => {
    const report = buildWorkspaceInsightsReport([asset("a", { project_id: "p" })], [projectRecord({ id: "p", name: 'Say "hi", ok' })], 0);
    const csv = ledgerCsv(report);
    expect(csv.startsWith("\uFEFF\"维度\",\"名称\",\"总件数\"")).toBe(true);
    expect(csv.split("\n")[1]).toBe('"项目空间","Say ""hi"", ok","1","0","0","0","1000"');
    expect(csv.split("\n").every((line) => /^\uFEFF?"/.test(line))).toBe(true);
    const md = weeklyReport(report, 0.4, 200, new Date("2026-03-04T23:30:00Z"));
    expect(md.split("\n")[0]).toBe("# 翠隼工作室 AI 资产管理周报（2026-03-04）");
    expect(md).toContain("| 项目名称 | 作品总数 | 已定稿 (Cover) | 4★+ 候选 | 定稿率 | 占用体积 |");
    expect(md.trimEnd().endsWith("> 本报告由翠隼（Brevonix）本地离线实时核算生成，未上传任何云端数据。")).toBe(true);
  });
});

describe("InsightsModal", () => {
  const render_ = (report: WorkspaceInsightsReport | null = null) => {
    const calls = { close: vi.fn(), kind: vi.fn(), provider: vi.fn(), project: vi.fn() };
    render(
      <InsightsModal
        assets={[asset("a", { is_cover: true, project_id: "p" }), asset("b", { media_type: "video", provider: "sora" })]}
        projects={[projectRecord({ id: "p", name: "春季", color: "#f2a65a" })]}
        report={report}
        totalBytesOverride={0}
        onClose={calls.close}
        onFilterByMediaType={calls.kind}
        onFilterByProvider={calls.provider}
        onOpenProject={calls.project}
      />,
    );
    return calls;
  };

  it("without the core's report shows figures from the listed assets; typed factors change the value", () => {
    render_();
    expect(screen.getByText("共沉淀 2 件 AI 作品 · 覆盖 2/8 类创作形态 · 纯本地实时统计")).toBeInTheDocument();
    expect(screen.getByTestId("roi-value")).toHaveTextContent("¥160");
    fireEvent.change(screen.getByLabelText("h/件"), { target: { value: "0.05" } });
    expect(screen.getByTestId("roi-value")).toHaveTextContent("¥160");
    fireEvent.change(screen.getByLabelText("h/件"), { target: { value: "12" } });
    expect(screen.getByTestId("roi-value")).toHaveTextContent("¥4800");
  });

  it("a row navigates after closing; Escape closes", () => {
    const calls = render_();
    fireEvent.click(screen.getByRole("button", { name: /春季/ }));
    expect(calls.close).toHaveBeenCalledTimes(1);
    expect(calls.project).toHaveBeenCalledWith(expect.objectContaining({ project_id: "p" }));
    fireEvent.click(screen.getByRole("button", { name: /^动态视频/ }));
    expect(calls.kind).toHaveBeenCalledWith("video");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(calls.close).toHaveBeenCalledTimes(3);
  });

  it("in a plain browser the ledger is downloaded and the status fades after 3.2 s", async () => {
    vi.useFakeTimers({ now: new Date("2026-05-06T10:00:00Z") });
    const created: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return "blob:ledger";
    });
    URL.revokeObjectURL = vi.fn();
    render_();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: /CSV 台账/ })));
    expect(screen.getByRole("status")).toHaveTextContent("已导出资产 ROI 台账：vex3-asset-ledger-2026-05-06.csv");
    await act(async () => void vi.advanceTimersByTime(STATUS_MS));
    expect(screen.queryByRole("status")).toBeNull();
    vi.useRealTimers();
    const buffer = await new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(created[0]!);
    });
    expect([...new Uint8Array(buffer).slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  });

  it("uses the core's report when it has one", async () => {
    render_({
      ...buildWorkspaceInsightsReport([], [], 0),
      total_assets: 7,
      cover_assets: 7,
      by_media_type: [{ media_type: "svg", count: 7, total_bytes: 0, share_ratio: 1 }],
    });
    await waitFor(() => expect(screen.getByTestId("persona")).toHaveTextContent("矢量系统视觉设计师"));
    expect(screen.getByText("暂无平台产出数据，导入或通过浏览器插件采集后自动统计")).toBeInTheDocument();
  });
});
