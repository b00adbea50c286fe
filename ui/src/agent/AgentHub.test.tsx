import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { saveFileDialog } from "../bridge/dialogs.ts";
import { createDemoBridge } from "../bridge/demo/index.ts";
import type { AgentCallAuditRow, AssetAnnotation, McpHubStatus } from "../bridge/records.ts";
import { agentReviewSender } from "../viewer/agentReview.ts";
import AgentHubModal from "./AgentHubModal.tsx";
import { markPlanLines, relativeTime } from "./agentHubModel.ts";
import { agentHubCallbacks } from "./useAgentHub.tsx";

vi.mock("../bridge/dialogs.ts", async (original) => ({
  ...(await original<typeof import("../bridge/dialogs.ts")>()),
  saveFileDialog: vi.fn(),
}));

afterEach(() => vi.restoreAllMocks());

/** The hub as the root holds it: the demonstration bridge behind the callbacks. */
function Hub({ initial, api, onStatus }: { initial: McpHubStatus | null; api: ReturnType<typeof createDemoBridge>["api"]; onStatus(m: string): void }) {
  const [status, setStatus] = useState<McpHubStatus | null>(initial);
  const callbacks = agentHubCallbacks({
    api,
    lang: "zh-CN",
    status,
    loading: false,
    reload: () => api.getMcpHubStatus().then(setStatus),
    setStatus,
    showStatus: onStatus,
  });
  return <AgentHubModal open lang="zh-CN" status={status} loading={false} onClose={() => {}} {...callbacks} />;
}

async function setup(initial: "demo" | null = "demo") {
  const { api } = createDemoBridge();
  const messages: string[] = [];
  const status = initial === "demo" ? await api.getMcpHubStatus() : null;
  const view = render(<Hub initial={status} api={api} onStatus={(m) => messages.push(m)} />);
  return { api, messages, status, view };
}

const badge = () => screen.getByTestId("agent-hub-badge").textContent;
const switches = () => screen.getAllByRole("switch");

describe("the agent hub", () => {
  it("lists the eight clients as placeholders before the first status", async () => {
    await setup(null);
    expect(badge()).toBe("读取中…");
    expect(screen.getByText("正在检测本地 MCP 服务与客户端心跳…")).toBeTruthy();
    const rows = document.querySelectorAll("[data-client]");
    expect([...rows].map((row) => row.getAttribute("data-client"))).toEqual([
      "claude_code", "codex", "gemini_cli", "opencode", "cursor", "antigravity", "claude_desktop", "windsurf",
    ]);
    expect(screen.getAllByText("未安装")).toHaveLength(8);
  });

  it.each([
    [{ enabled: false, online_count: 3 }, "已关闭"],
    [{ enabled: true, online_count: 2 }, "已连接 2 个客户端"],
    [{ enabled: true, online_count: 0 }, "未连接"],
  ])("shows the badge of %o", async (patch, text) => {
    const { api } = createDemoBridge();
    const status = { ...(await api.getMcpHubStatus()), ...patch };
    render(<Hub initial={status} api={api} onStatus={() => {}} />);
    expect(badge()).toBe(text);
  });

  it("turns the master switch off and on, disabling every tool switch while off", async () => {
    const { messages } = await setup();
    expect(screen.getByTestId("tools-active").textContent).toBe("已开放 12/12 项工具");
    const master = screen.getByRole("switch", { name: "允许 AI 助手访问翠隼" });
    fireEvent.click(master);
    await waitFor(() => expect(screen.getByTestId("tools-active").textContent).toBe("已开放 0/12 项工具"));
    const tools = switches().filter((s) => s !== screen.getByRole("switch", { name: "允许 AI 助手访问翠隼" }));
    expect(tools).toHaveLength(12);
    expect(tools.every((s) => (s as HTMLButtonElement).disabled)).toBe(true);
    expect(badge()).toBe("已关闭");
    expect(messages.at(-1)).toBe("已暂停全部 AI Agent 工具调用");

    fireEvent.click(screen.getByRole("switch", { name: "允许 AI 助手访问翠隼" }));
    await waitFor(() => expect(screen.getByTestId("tools-active").textContent).toBe("已开放 12/12 项工具"));
    fireEvent.click(screen.getByRole("switch", { name: "batch_deliver" }));
    await waitFor(() => expect(screen.getByTestId("tools-active").textContent).toBe("已开放 11/12 项工具"));
    expect(messages.at(-1)).toBe("batch_deliver 已停用");
  });

  it("previews a configuration change and writes it with the backup named", async () => {
    const { messages } = await setup();
    const row = document.querySelector<HTMLElement>('[data-client="claude_code"]')!;
    fireEvent.click(within(row).getByRole("button", { name: "预览并写入" }));
    const plan = await screen.findByTestId("config-plan");
    expect(within(plan).getByText("Claude Code 配置写入确认预览")).toBeTruthy();
    expect(plan.querySelectorAll(".agent-line--added").length).toBeGreaterThan(0);
    fireEvent.click(within(plan).getByRole("button", { name: "确认备份并写入配置" }));
    await screen.findByTestId("write-result");
    expect(screen.queryByTestId("config-plan")).toBeNull();
    expect(messages.at(-1)).toMatch(/^✓ 已安全写入配置（已备份至 .*\.bak）$/);
  });

  it("calls nothing when the skill export dialog is cancelled", async () => {
    const { api } = await setup();
    vi.mocked(saveFileDialog).mockResolvedValueOnce(null);
    const exportSkill = vi.spyOn(api, "exportSkillMd");
    fireEvent.click(screen.getByRole("button", { name: "导出 SKILL.md" }));
    await waitFor(() => expect(saveFileDialog).toHaveBeenCalled());
    expect(vi.mocked(saveFileDialog).mock.calls[0]![0]).toMatchObject({ title: "导出翠隼 Agent Skill 指南 (SKILL.md)", defaultPath: "SKILL.md" });
    await act(async () => {});
    expect(exportSkill).not.toHaveBeenCalled();
  });

  it("finds a failed call by a word of its error message alone", async () => {
    const { api } = createDemoBridge();
    const call = (id: string, ok: boolean, error: string | null): AgentCallAuditRow => ({
      id, tool_name: "asset_organize", client_name: "claude-code", arguments_summary: "{}", ok,
      error_message: error, duration_ms: 12, created_at: Date.now() - 5000,
    });
    const status = { ...(await api.getMcpHubStatus()), recent_calls: [call("a", true, null), call("b", false, "资产不存在 quasar")] };
    render(<Hub initial={status} api={api} onStatus={() => {}} />);
    fireEvent.change(screen.getByRole("textbox", { name: "筛选审计日志" }), { target: { value: "  QUASAR " } });
    const rows = screen.getByTestId("audit-rows").querySelectorAll("li");
    expect(rows).toHaveLength(1);
    expect(rows[0]!.textContent).toContain("失败");
  });
});

describe("the hub's texts", () => {
  it("marks only lines the other side lacks", () => {
    const before = '{\n  "a": 1,\n  "b": 2\n}';
    const after = '{\n  "b": 2,\n  "a": 1,\n  "c": 3\n}';
    const marked = markPlanLines(before, after);
    // "a" only moved; "b" gained a comma; "c" is new.
    expect(marked.before.map((l) => l.mark)).toEqual(["same", "same", "removed", "same"]);
    expect(marked.after.map((l) => l.mark)).toEqual(["same", "added", "same", "added", "same"]);
  });

  it("says how long ago, then the date", () => {
    const now = Date.UTC(2026, 2, 12, 9, 0, 0);
    expect(relativeTime(now - 45_000, now, "zh-CN")).toBe("45 秒前");
    expect(relativeTime(now - 5_000, now, "en")).toBe("Just now");
    expect(relativeTime(now + 60_000, now, "zh-CN")).toBe("刚刚");
    expect(relativeTime(null, now, "zh-CN")).toBe("暂无记录");
    expect(relativeTime(now - 40 * 86_400_000, now, "en")).toBe(new Date(now - 40 * 86_400_000).toLocaleDateString("en-US"));
  });
});

describe("sending annotations to the review inbox", () => {
  const note = (id: string, status: string): AssetAnnotation => ({ id, x: 0, y: 0, w: 0.1, h: 0.1, text: id, created_at: 1, status }) as AssetAnnotation;

  it("does nothing when every annotation is resolved, else queues, copies the prompt and says so", async () => {
    const { api } = createDemoBridge();
    const enqueue = vi.spyOn(api, "enqueueAgentReview");
    const copied: string[] = [];
    const notices: string[] = [];
    const send = agentReviewSender(
      { enqueue: (input) => api.enqueueAgentReview(input), copy: async (text) => void copied.push(text), notify: (m) => notices.push(m), refresh: () => {} },
      (zh) => zh,
    );
    await send("ast_x", [note("a", "resolved")]);
    expect(enqueue).not.toHaveBeenCalled();
    expect(notices).toEqual([]);

    await send("ast_x", [note("a", "resolved"), note("b", "open"), note("c", "sent")]);
    expect(enqueue).toHaveBeenCalledWith({ assetId: "ast_x", annotationIds: ["b", "c"] });
    expect(copied).toHaveLength(1);
    expect(copied[0]).not.toBe("");
    expect(notices).toEqual(["已派发 2 条批注至 AI 审改队列（Hook 将自动唤醒 Agent，同时已复制提示词兜底）"]);
  });
});
