import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { emitLocalEvent } from "../bridge/events.ts";
import type { AutomationConfig, WorkflowPresetRunReport, WorkflowPresetStep } from "../bridge/records.ts";
import { webMockApi } from "../bridge/webMockBridge.ts";
import { VAULT_EVENTS } from "../events/eventNames.ts";
import AutomationPanel, { type AutomationPanelProps } from "./AutomationPanel.tsx";
import { presetFromForm, ruleFromForm, splitList } from "./automationModel.ts";

const chooser = vi.hoisted(() => ({ calls: [] as unknown[], answer: "/tmp/delivery" as string | null }));
vi.mock("../bridge/dialogs.ts", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/dialogs.ts")>()),
  openFileDialog: async (options: unknown) => {
    chooser.calls.push(options);
    return chooser.answer;
  },
}));

const CONFIG: AutomationConfig = {
  auto_tag: true,
  auto_categorize: false,
  rules: [
    {
      id: "rule_a",
      name: "咖啡包装",
      enabled: true,
      keywords: ["咖啡", "包装"],
      target_project_id: "prj_1",
      target_category_id: "cat_gone",
      add_tags: ["电商", "主图"],
    },
  ],
};

function renderPanel(patch: Partial<AutomationPanelProps> = {}) {
  const props: AutomationPanelProps = {
    config: CONFIG,
    projects: [{ id: "prj_1", name: "秋季新品" }],
    categories: [{ id: "cat_1", name: "海报" }],
    initialTab: "presets",
    activeProjectId: null,
    selectedAssetIds: [],
    onSaveConfig: vi.fn(),
    onRunAutoOrganizeAll: vi.fn(),
    onNotify: vi.fn(),
    onRefreshVault: vi.fn(async () => {}),
    onClose: vi.fn(),
    ...patch,
  };
  render(<AutomationPanel {...props} />);
  return props;
}

const card = (name: string) => screen.findByRole("article", { name });

afterEach(() => {
  chooser.calls = [];
  chooser.answer = "/tmp/delivery";
});

describe("automation rules", () => {
  it("split keywords and tags at commas of both widths and at white space", () => {
    expect(splitList("咖啡，包装  极简")).toEqual(["咖啡", "包装", "极简"]);
    expect(splitList(" a,b ,\tc，，d ")).toEqual(["a", "b", "c", "d"]);
    const rule = ruleFromForm({ name: "  ", keywords: "咖啡，包装  极简", projectId: "", categoryId: "cat_1", tags: "主图, 电商" }, 36 ** 3);
    expect(rule).toEqual({
      id: "rule_1000",
      name: "匹配：咖啡 / 包装",
      enabled: true,
      keywords: ["咖啡", "包装", "极简"],
      target_project_id: null,
      target_category_id: "cat_1",
      add_tags: ["主图", "电商"],
    });
    expect(ruleFromForm({ name: "x", keywords: " ,， , ", projectId: "", categoryId: "", tags: "" }, 1)).toBeNull();
  });

  it("save switches, rule toggles, deletions and new rules through the host, and list rules with known names only", async () => {
    const props = renderPanel({ initialTab: "routing" });
    const save = props.onSaveConfig as ReturnType<typeof vi.fn>;
    const rules = screen.getByRole("list");
    expect(within(rules).getByText("项目: 秋季新品")).toBeInTheDocument();
    expect(within(rules).queryByText(/分类:/u)).toBeNull();
    expect(within(rules).getByText("+ 电商, 主图")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("switch", { name: "自动资产类别归档" }));
    expect(save).toHaveBeenLastCalledWith({ ...CONFIG, auto_categorize: true });
    fireEvent.click(screen.getByRole("switch", { name: "暂停规则" }));
    expect(save.mock.lastCall?.[0].rules[0].enabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "删除规则" }));
    expect(save).toHaveBeenLastCalledWith({ ...CONFIG, rules: [] });

    const form = screen.getByRole("form", { name: "新增自动路由规则" });
    fireEvent.change(within(form).getByLabelText("触发关键词"), { target: { value: "，  ," } });
    fireEvent.submit(form);
    expect(save).toHaveBeenCalledTimes(3);
    fireEvent.change(within(form).getByLabelText("触发关键词"), { target: { value: "咖啡，包装  极简" } });
    fireEvent.submit(form);
    await waitFor(() => expect(save).toHaveBeenCalledTimes(4));
    const added = save.mock.lastCall?.[0].rules.at(-1);
    expect(added.name).toBe("匹配：咖啡 / 包装");
    expect(added.keywords).toEqual(["咖啡", "包装", "极简"]);
    await waitFor(() => expect(within(form).getByLabelText("触发关键词")).toHaveValue(""));
  });

  it("show the re-run as busy while it runs", async () => {
    let finish = () => {};
    const props = renderPanel({ initialTab: "routing", onRunAutoOrganizeAll: () => new Promise<void>((resolve) => (finish = resolve)) });
    fireEvent.click(screen.getByRole("button", { name: "立即整理存量" }));
    expect(screen.getByRole("button", { name: "整理中…" })).toBeDisabled();
    await act(async () => finish());
    expect(screen.getByRole("button", { name: "立即整理存量" })).toBeEnabled();
    expect(props.onSaveConfig).not.toHaveBeenCalled();
  });
});

describe("custom presets", () => {
  const catalogue: WorkflowPresetStep[] = [
    { id: "kind_a", kind: "kind_a", label_zh: "a", label_en: "A" },
    { id: "kind_b", kind: "kind_b", label_zh: "b", label_en: "B" },
  ];

  it("take the chosen steps in click order and describe themselves when left blank", () => {
    const preset = presetFromForm({ name: " 周更 ", description: "  ", chosen: ["kind_b", "gone", "kind_a"], agentEnabled: false }, catalogue, 46_656);
    expect(preset).toMatchObject({
      id: "preset_custom_1000",
      name: "周更",
      description: "自定义 2 步主航道流水线（b → a）",
      agent_enabled: false,
      builtin: false,
      default_dest_dir: null,
      export_format: "original",
    });
    expect(preset?.steps.map((s) => s.kind)).toEqual(["kind_b", "kind_a"]);
    expect(presetFromForm({ name: "x", description: "", chosen: ["gone"], agentEnabled: true }, catalogue, 1)).toBeNull();
    expect(presetFromForm({ name: " ", description: "", chosen: ["kind_a"], agentEnabled: true }, catalogue, 1)).toBeNull();
  });

  it("are saved, listed and deleted through the store", async () => {
    const props = renderPanel();
    const form = await screen.findByRole("form", { name: "新建自定义整理与交付预设" });
    expect(within(form).getByText("按点击顺序串联执行步骤（已选 2 步）：")).toBeInTheDocument();
    const save = within(form).getByRole("button", { name: "保存自定义预设" });
    expect(save).toBeDisabled();
    fireEvent.change(within(form).getByLabelText("预设名称"), { target: { value: "周更包" } });
    fireEvent.click(within(form).getByRole("button", { name: /批量将资产状态设为「待审/u }));
    fireEvent.click(save);
    const created = await card("周更包");
    expect(props.onNotify).toHaveBeenCalledWith("已创建自定义预设「周更包」");
    expect(within(created).getByText("自定义")).toBeInTheDocument();
    expect(created).toHaveTextContent("自定义 3 步主航道流水线（智能补全分类与风格标签 → 全模态深度脱敏导出（位图/SVG/文档/视频） → 批量将资产状态设为「待审 (review)」）");
    expect(within(form).getByLabelText("预设名称")).toHaveValue("");
    expect(screen.getByRole("tab", { name: "一键交付与整理预设 (4)" })).toBeInTheDocument();

    fireEvent.click(within(created).getByRole("button", { name: "删除自定义预设" }));
    await waitFor(() => expect(screen.queryByRole("article", { name: "周更包" })).toBeNull());
    expect(within(await card("甲方白标定稿全套交付")).queryByRole("button", { name: "删除自定义预设" })).toBeNull();
  });
});

describe("preset runs", () => {
  it("run a trial without asking for a folder and show the cleaned sandbox", async () => {
    const props = renderPanel({ selectedAssetIds: ["ast_demo_kv_v3"] });
    expect(screen.getByText(/当前执行目标：画布已选中的 1 项资产/u)).toBeInTheDocument();
    const social = await card("小红书 / 社媒多渠道发稿包");
    fireEvent.click(within(social).getByRole("button", { name: "试运行 (沙盒演练)" }));
    expect(await screen.findByText("✓ 试运行沙盒已自动清理")).toBeInTheDocument();
    expect(chooser.calls).toEqual([]);
    expect(props.onNotify).toHaveBeenCalledWith("✓ 试运行验证通过：2 步全部跑通（零污染沙盒已自动清理）");
    expect(props.onRefreshVault).not.toHaveBeenCalled();
    expect(screen.getByRole("region", { name: "运行报告" })).toHaveTextContent("试运行报告 · 小红书 / 社媒多渠道发稿包");
  });

  it("ask for the folder of a real run, stop when none is chosen, and mark status runs undoable", async () => {
    const props = renderPanel();
    const social = await card("小红书 / 社媒多渠道发稿包");
    chooser.answer = null;
    fireEvent.click(within(social).getByRole("button", { name: "正式执行" }));
    await waitFor(() => expect(chooser.calls).toHaveLength(1));
    expect(chooser.calls[0]).toEqual({ directory: true, title: "选择「小红书 / 社媒多渠道发稿包」产物导出目录" });
    expect(screen.queryByRole("region", { name: "运行报告" })).toBeNull();

    chooser.answer = "/tmp/delivery";
    fireEvent.click(within(social).getByRole("button", { name: "正式执行" }));
    expect(await screen.findByRole("button", { name: "在访达定位产物" })).toBeInTheDocument();
    expect(props.onRefreshVault).toHaveBeenCalledTimes(1);
    expect(props.onNotify).toHaveBeenCalledWith(expect.stringMatching(/^✓ 预设「小红书 \/ 社媒多渠道发稿包」执行完成（处理 \d+ 项资产）$/u), { undoable: true });
  });

  it("offer cancel once the first step is announced and show the cancelled report", async () => {
    const original = webMockApi.runWorkflowPreset;
    const originalCancel = webMockApi.cancelPresetRun;
    const cancelled: string[] = [];
    let finish: (report: WorkflowPresetRunReport) => void = () => {};
    webMockApi.runWorkflowPreset = () => new Promise((resolve) => (finish = resolve));
    webMockApi.cancelPresetRun = async (runId: string) => {
      cancelled.push(runId);
      return true;
    };
    try {
      renderPanel();
      const pack = await card("血缘归档与 AI 续创上下文包");
      fireEvent.click(within(pack).getByRole("button", { name: "试运行 (沙盒演练)" }));
      await waitFor(() => expect(within(pack).getByRole("button", { name: "正式执行" })).toBeDisabled());
      expect(within(pack).queryByRole("button", { name: "取消运行" })).toBeNull();
      const step = { run_id: "prun_x", preset_id: "preset_ai_lineage_pack", step_index: 0, total_steps: 2, step_id: "step_org2", label: "同步补全风格与模态标签", detail: null, elapsed_ms: 0 };
      act(() => emitLocalEvent(VAULT_EVENTS.presetTrialStep, { ...step, status: "running" }));
      fireEvent.click(await within(pack).findByRole("button", { name: "取消运行" }));
      await waitFor(() => expect(cancelled).toEqual(["prun_x"]));
      expect(within(pack).getByLabelText("运行中")).toBeInTheDocument();
      await act(async () =>
        finish({
          run_id: "prun_x",
          preset_id: "preset_ai_lineage_pack",
          preset_name: "血缘归档与 AI 续创上下文包",
          ok: false,
          cancelled: true,
          is_trial: true,
          processed_count: 3,
          output_dir: null,
          proposal_gallery_path: null,
          context_md_path: null,
          steps: [
            { step_index: 0, step_id: "step_org2", kind: "auto_organize", label: "同步补全风格与模态标签", status: "done", detail: "已校验", elapsed_ms: 12 },
            { step_index: 1, step_id: "step_ctx", kind: "build_ai_context", label: "打包", status: "cancelled", detail: "用户已取消运行", elapsed_ms: 0 },
          ],
        }),
      );
      const report = screen.getByRole("region", { name: "运行报告" });
      expect(report).toHaveTextContent("已取消");
      expect(report).toHaveTextContent("1. 同步补全风格与模态标签已校验 12ms");
      expect(report).toHaveTextContent("2. 打包用户已取消运行cancelled");
      expect(within(pack).queryByRole("button", { name: "取消运行" })).toBeNull();
      expect(within(pack).getByRole("button", { name: "正式执行" })).toBeEnabled();
    } finally {
      webMockApi.runWorkflowPreset = original;
      webMockApi.cancelPresetRun = originalCancel;
    }
  });

  it("show a rejection as it came in the error box", async () => {
    const original = webMockApi.runWorkflowPreset;
    webMockApi.runWorkflowPreset = async () => {
      throw '{"code":"ASSET_NOT_FOUND","message":"当前所选项目或资产库中暂无可处理的作品，请先收集或导入至少一件资产"}';
    };
    try {
      renderPanel({ activeProjectId: "prj_1" });
      expect(screen.getByText(/当前执行目标：当前项目（秋季新品）内资产/u)).toBeInTheDocument();
      fireEvent.click(within(await card("甲方白标定稿全套交付")).getByRole("button", { name: "试运行 (沙盒演练)" }));
      expect(await screen.findByRole("alert")).toHaveTextContent('{"code":"ASSET_NOT_FOUND"');
    } finally {
      webMockApi.runWorkflowPreset = original;
    }
  });
});
