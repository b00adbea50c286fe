import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { createDemoBridge } from "../bridge/demo/index.ts";
import type { AssistantBatchPlan, SmartOrganizeProposal, WorkspaceCockpitSummary } from "../bridge/records.ts";
import { registerWebMockMethods, webMockApi } from "../bridge/webMockBridge.ts";
import ActionableAssistantDrawer, { type ActionableAssistantDrawerProps } from "./ActionableAssistantDrawer.tsx";
import SmartOrganizeModal, { fileSizeLabel } from "./SmartOrganizeModal.tsx";
import WorkspaceCockpitView, { relativeTimeLabel, type WorkspaceCockpitViewProps } from "./WorkspaceCockpitView.tsx";

beforeEach(() => registerWebMockMethods(createDemoBridge().api));

// A demonstration-bridge method watched (and, where the test says so, answered) by the test.
const spy = (name: string) => vi.spyOn(webMockApi as Record<string, (...args: never[]) => unknown>, name) as unknown as Mock;

const proposal = (i: number): SmartOrganizeProposal => ({
  asset_id: `ast_${i}`,
  current_title: `IMG_${i}`,
  file_name: `IMG_${i}.png`,
  media_type: "image",
  thumb_url: "",
  suggested_title: `海报 ${i}`,
  suggested_project_id: null,
  suggested_project_name: null,
  suggested_category_id: null,
  suggested_category_name: null,
  suggested_tags: ["海报"],
  ai_caption: null,
  ocr_snippet: null,
  source_engine: "ocr_heuristic",
  confidence: 80,
  reason: "文件名",
});

function renderModal(selected: string[] = []) {
  const notes: string[] = [];
  const refresh = vi.fn(async () => undefined);
  render(
    <SmartOrganizeModal
      selectedAssetIds={selected}
      unassignedCount={7}
      onRefreshVault={refresh}
      onNotify={(text) => void notes.push(text)}
      onClose={vi.fn()}
    />,
  );
  return { notes, refresh };
}

describe("the smart organise dialog", () => {
  it("asks for a plan of the selection when there is one, else of the inbox", async () => {
    const generate = spy("generateSmartOrganizePlan");
    generate.mockResolvedValue({ scanned_count: 0, ocr_enriched_count: 0, ai_enriched_count: 0, proposals: [], session_clusters: [] });
    renderModal(["ast_a", "ast_b"]);
    expect(screen.getByRole("button", { name: "当前选中 (2)" })).toHaveAttribute("data-active", "true");
    fireEvent.click(screen.getByRole("button", { name: "生成智能整理提案" }));
    await waitFor(() => expect(generate).toHaveBeenCalled());
    expect(generate.mock.calls[0]![0]).toMatchObject({ scope: "selected", assetIds: ["ast_a", "ast_b"], limit: 30 });
  });

  it("applying 3 of 5 proposals leaves the other 2 shown and unticked", async () => {
    spy("generateSmartOrganizePlan").mockResolvedValue({
      scanned_count: 5,
      ocr_enriched_count: 0,
      ai_enriched_count: 0,
      proposals: [1, 2, 3, 4, 5].map(proposal),
      session_clusters: [],
    });
    const apply = spy("applySmartOrganizePlan").mockResolvedValue(3);
    const { notes, refresh } = renderModal();
    expect(screen.getByRole("button", { name: "当前选中 (0)" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "生成智能整理提案" }));
    const cards = await screen.findAllByTestId("proposal-card");
    expect(cards).toHaveLength(5);
    fireEvent.click(cards[3]!);
    fireEvent.click(cards[4]!);
    fireEvent.click(screen.getByRole("button", { name: /一键确认应用 \(3\)/ }));
    await waitFor(() => expect(screen.getAllByTestId("proposal-card")).toHaveLength(2));
    expect((apply.mock.calls[0] as unknown[])[0]).toHaveLength(3);
    expect(refresh).toHaveBeenCalled();
    expect(notes).toContain("已确认应用 3 项智能整理提案（支持 Ctrl+Z 整批一键撤回）");
    for (const card of screen.getAllByTestId("proposal-card")) expect(card).toHaveAttribute("aria-checked", "false");
    expect(screen.getByRole("button", { name: /一键确认应用 \(0\)/ })).toBeDisabled();
  });

  it("a tag merge that fails on the second source keeps the first merged and the suggestion listed", async () => {
    spy("scanTagHygiene").mockResolvedValue([
      { canonical_tag: "海报", merge_sources: ["poster", "Poster", "kv"], total_assets: 9, reason: "同义标签碎片" },
    ]);
    const merged: string[] = [];
    spy("renameOrMergeTag").mockImplementation((async (old: string) => {
      if (old === "Poster") throw new Error("磁盘已满");
      merged.push(old);
      return [{}, 1];
    }));
    const { notes } = renderModal();
    fireEvent.click(screen.getByRole("tab", { name: "原生 OCR & 标签体检" }));
    fireEvent.click(await screen.findByRole("button", { name: "一键合并" }));
    await waitFor(() => expect(notes.some((n) => n.startsWith("合并标签失败："))).toBe(true));
    expect(merged).toEqual(["poster"]);
    expect(screen.getByTestId("hygiene-row")).toHaveTextContent("同义标签碎片 · 共涉及 9 项资产");
  });

  it("a cluster resolved with a keeper of the user's choice sends the recommended one among the others", async () => {
    const resolve = spy("resolveVisualCluster");
    const scan = spy("scanVisualClusters");
    const { notes } = renderModal();
    fireEvent.click(screen.getByRole("tab", { name: "相似图聚类去重" }));
    fireEvent.click(screen.getByRole("button", { name: "严格去重 (≥94%)" }));
    fireEvent.click(screen.getByRole("button", { name: "全库视觉聚类扫描" }));
    const card = await screen.findByTestId("cluster-card");
    expect((scan.mock.calls[0] as unknown[])[0]).toBe(4);
    const tiles = within(card).getAllByRole("button", { pressed: false });
    fireEvent.click(tiles[0]!);
    fireEvent.click(within(card).getByRole("button", { name: "仅留主图，其余移入回收站" }));
    await waitFor(() => expect(screen.queryByTestId("cluster-card")).toBeNull());
    const sent = (resolve.mock.calls[0] as unknown[])[0] as { keepAssetId: string; otherAssetIds: string[]; action: string };
    expect(sent.action).toBe("trash_duplicates");
    expect(sent.otherAssetIds).toHaveLength(1);
    expect(sent.otherAssetIds[0]).not.toBe(sent.keepAssetId);
    expect(notes).toContain("已保留最佳原图，并将其余 1 项重复图移入回收站（Ctrl+Z 可撤回）");
  });

  it("sizes read in B, KB and MB", () => {
    expect([fileSizeLabel(1023), fileSizeLabel(1536), fileSizeLabel(3 * 1_048_576)]).toEqual(["1023 B", "1.5 KB", "3.00 MB"]);
  });
});

function cockpitSummary(): WorkspaceCockpitSummary {
  const lineage = (i: number) => ({
    candidate_id: `lin_p${i}_c${i}`,
    parent_asset_id: `p${i}`,
    child_asset_id: `c${i}`,
    parent_title: `父${i}`,
    child_title: `子${i}`,
    parent_thumb_url: "",
    child_thumb_url: "",
    reason: "同一 AI 对话 20 分钟内连续产出，疑似未挂接衍生版本",
    similarity_pct: 82,
  });
  const recipe = (i: number) => ({
    asset_id: `r${i}`,
    root_asset_id: `r${i}`,
    title: `配方${i}`,
    thumb_url: "",
    version_count: 1,
    rating: 5,
    prompt_preview: "",
    reason: "5★ 高分收藏作品，可一键抽取变量模板",
  });
  return {
    total_assets: 12,
    recent_7d_assets: 3,
    conversation_count: 2,
    recipe_count: 4,
    style_kit_count: 1,
    project_count: 1,
    active_sessions: [],
    recent_projects: [
      { project_id: "prj_1", name: "春季海报", color: null, asset_count: 5, lineage_count: 2, last_updated_at: Date.now() - 30_000, cover_thumb_url: null },
    ],
    triage: { duplicate_cluster_count: 2, duplicate_redundant_items: 3, unlinked_lineage_count: 5, distillable_recipe_count: 4, unassigned_count: 6, recent_ingested_24h: 1 },
    unlinked_candidates: [1, 2, 3, 4, 5].map(lineage),
    recipe_candidates: [1, 2, 3, 4].map(recipe),
  };
}

function cockpitProps(): WorkspaceCockpitViewProps & { notes: string[] } {
  const notes: string[] = [];
  return {
    notes,
    onOpenProject: vi.fn(),
    onOpenAllAssets: vi.fn(),
    onOpenTemplates: vi.fn(),
    onOpenTrails: vi.fn(),
    onOpenUnassigned: vi.fn(),
    onOpenSmartOrganize: vi.fn(),
    onOpenAssistantDrawer: vi.fn(),
    onOpenCreditsCenter: vi.fn(),
    onImportFiles: vi.fn(),
    onLinkLineagePair: vi.fn(async () => undefined),
    onDistillRecipeDraft: vi.fn(),
    onNotify: (text: string) => void notes.push(text),
  };
}

describe("the workspace cockpit", () => {
  it("shows three candidates of each list, a card's age, and hands its actions to the shell", async () => {
    spy("getWorkspaceCockpit").mockResolvedValue(cockpitSummary());
    const props = cockpitProps();
    render(<WorkspaceCockpitView {...props} />);
    expect(await screen.findAllByTestId("lineage-candidate")).toHaveLength(3);
    expect(screen.getAllByTestId("recipe-candidate")).toHaveLength(3);
    expect(screen.getByText("1 分钟前")).toBeInTheDocument();
    expect(screen.getByText("待整理收件箱 6 项")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /春季海报/ }));
    expect(props.onOpenProject).toHaveBeenCalledWith("prj_1");
    fireEvent.click(within(screen.getAllByTestId("lineage-candidate")[0]!).getByRole("button", { name: "认领血缘" }));
    await waitFor(() => expect(props.notes).toContain("已确认并串联该组衍生血缘关系"));
    expect(props.onLinkLineagePair).toHaveBeenCalledWith("c1", "p1");
    // A blank instruction opens the drawer without a seed.
    fireEvent.change(screen.getByRole("textbox", { name: "助手指令" }), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "规划执行" }));
    expect(props.onOpenAssistantDrawer).toHaveBeenCalledWith(null);
  });

  it("a failed load shows dashes and the empty projects text", async () => {
    spy("getWorkspaceCockpit").mockRejectedValue(new Error("x"));
    render(<WorkspaceCockpitView {...cockpitProps()} />);
    await waitFor(() => expect(screen.getAllByText("—")).toHaveLength(4));
    expect(screen.getByText(/在左侧新建项目空间并归入作品后/)).toBeInTheDocument();
    expect(screen.queryAllByTestId("lineage-candidate")).toHaveLength(0);
  });

  it("ages read in minutes, hours and days", () => {
    const now = 10 ** 12;
    expect([30_000, 90 * 60_000, 36 * 3_600_000].map((ago) => relativeTimeLabel(now - ago, now))).toEqual(["1 分钟前", "2 小时前", "2 天前"]);
  });
});

function plan(dsl: string): AssistantBatchPlan {
  return {
    instruction: "整理",
    summary: "已解析你的指令，匹配 2 项资产，生成 2 项可勾选执行建议（全部本地安全执行且支持撤回）：",
    suggested_search_dsl: dsl,
    filter_chips: [{ key: "aspect", label: "横版构图", dsl_token: "aspect:landscape" }],
    matched_asset_ids: ["a", "b"],
    matched_preview_thumbs: [],
    actions: [
      { id: "act_add_tags", kind: "add_tags", label: "为 2 项资产追加标签：#AI精选", detail: "", checked_by_default: true, affected_count: 2, asset_ids: ["a", "b"], params: { tags: ["AI精选"] } },
      { id: "act_tag_filtered", kind: "add_tags", label: "打标", detail: "", checked_by_default: false, affected_count: 2, asset_ids: ["a", "b"], params: {} },
    ],
  };
}

describe("the assistant drawer", () => {
  const props = (over: Partial<ActionableAssistantDrawerProps> = {}): ActionableAssistantDrawerProps => ({
    open: true,
    seedPrompt: null,
    selectedAssetIds: [],
    activeProjectId: null,
    onClose: vi.fn(),
    onApplySearchDsl: vi.fn(),
    onOverviewUpdated: vi.fn(),
    onRefreshAssets: vi.fn(async () => undefined),
    onUndo: vi.fn(),
    onNotify: vi.fn(),
    ...over,
  });

  it("previews a seed, executes the checked actions and keeps the plan when reopened without a seed", async () => {
    const preview = spy("previewAssistantBatchPlan").mockResolvedValue(plan("type:image"));
    const execute = spy("executeAssistantBatchPlan");
    const notify = vi.fn();
    const onOverviewUpdated = vi.fn();
    const view = render(<ActionableAssistantDrawer {...props({ seedPrompt: "整理", onNotify: notify, onOverviewUpdated })} />);
    await screen.findByTestId("assistant-plan");
    expect((preview.mock.calls[0] as unknown[])[0]).toEqual({ instruction: "整理", selected_asset_ids: [], active_project_id: null });
    expect(screen.getByRole("checkbox", { name: /打标/ })).not.toBeChecked();
    fireEvent.click(screen.getByRole("button", { name: "一键执行已勾选 (1 项)" }));
    await waitFor(() => expect(notify).toHaveBeenCalledWith("翠隼助手已安全完成 1 项批处理任务（支持 Ctrl+Z 一键撤回）"));
    expect(((execute.mock.calls[0] as unknown[])[0] as { id: string }[]).map((a) => a.id)).toEqual(["act_add_tags"]);
    expect(onOverviewUpdated).toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "撤回本次变更" })).toBeInTheDocument();

    view.rerender(<ActionableAssistantDrawer {...props({ open: false, onNotify: notify })} />);
    expect(screen.queryByTestId("assistant-plan")).toBeNull();
    view.rerender(<ActionableAssistantDrawer {...props({ onNotify: notify })} />);
    expect(screen.getByTestId("assistant-plan")).toBeInTheDocument();
    expect(screen.getByTestId("assistant-report")).toBeInTheDocument();
    expect(preview).toHaveBeenCalledTimes(1);
  });

  it("offers the gallery search only with a search text, and a blank instruction sends nothing", async () => {
    const preview = spy("previewAssistantBatchPlan").mockResolvedValue(plan(""));
    const onApplySearchDsl = vi.fn();
    render(<ActionableAssistantDrawer {...props({ onApplySearchDsl })} />);
    const box = screen.getByRole("textbox", { name: "助手指令" });
    fireEvent.change(box, { target: { value: "   " } });
    expect(screen.getByRole("button", { name: "发送" })).toBeDisabled();
    fireEvent.change(box, { target: { value: "横版" } });
    await act(async () => void fireEvent.submit(box.closest("form")!));
    await screen.findByTestId("assistant-plan");
    expect(screen.getByText("自然语言解析筛选条件")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "应用到主画廊 →" })).toBeNull();
    preview.mockResolvedValue(plan("type:image"));
    await act(async () => void fireEvent.submit(box.closest("form")!));
    fireEvent.click(await screen.findByRole("button", { name: "应用到主画廊 →" }));
    expect(onApplySearchDsl).toHaveBeenCalledWith("type:image");
  });
});
