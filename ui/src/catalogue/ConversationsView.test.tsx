import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { conversationGroup, projectRecord } from "../bridge/recordFixtures.ts";
import ConversationsView from "./ConversationsView.tsx";
import { filterConversations } from "./conversations.ts";
import { freshDemoRoot } from "./testRoot.tsx";

const SUMMER = "https://chatgpt.com/c/demo-summer-poster";

describe("conversation filters", () => {
  const projects = [projectRecord({ id: "p1", name: "春季主视觉" })];
  const conversations = [
    conversationGroup({ id: "a", title: "Logo", provider: "claude", unassigned_count: 0, project_ids: ["p1"] }),
    conversationGroup({ id: "b", title: "海报", provider: "chatgpt", unassigned_count: 2, project_ids: [] }),
  ];
  it.each([
    ["all", "", ["a", "b"]],
    ["unassigned", "", ["b"]],
    ["all", "  春季 ", ["a"]],
    ["all", "CHATGPT", ["b"]],
    ["unassigned", "春季", []],
  ] as const)("mode %s with search %j keeps %j", (mode, search, ids) => {
    expect(filterConversations(conversations, projects, mode, search).map((c) => c.id)).toEqual(ids);
  });
});

describe("ConversationsView", () => {
  it("lists the unassigned conversation, files it whole and then drops it from the unassigned list", async () => {
    const root = await freshDemoRoot();
    const view = render(<ConversationsView root={root} />);
    const unassignedTab = await screen.findByRole("tab", { name: "待整理对话 (1)" });
    fireEvent.click(unassignedTab);
    const card = view.container.querySelector(`[data-conversation-id="${SUMMER}"]`) as HTMLElement;
    expect(view.container.querySelectorAll("[data-conversation-id]")).toHaveLength(1);
    fireEvent.click(within(card).getByRole("button", { name: /发布会内容包/ }));
    await waitFor(() => expect(root.statuses).toContain("已将该对话全部 2 张图片归入项目"));
    expect(root.refreshAssets).toHaveBeenCalled();
    await screen.findByText("太赞了！所有对话都已归入项目");
    expect(screen.getByRole("tab", { name: "待整理对话 (0)" })).toBeInTheDocument();
  });

  it("search by a project name lists the conversations filed into it; a card opens its assets", async () => {
    const root = await freshDemoRoot("交互原型");
    const view = render(<ConversationsView root={root} />);
    await waitFor(() => expect(view.container.querySelectorAll("[data-conversation-id]").length).toBeGreaterThan(0));
    const ids = [...view.container.querySelectorAll<HTMLElement>("[data-conversation-id]")].map(
      (card) => card.dataset.conversationId,
    );
    expect(ids).toEqual(expect.arrayContaining(["https://claude.ai/chat/demo-countdown", "https://claude.ai/chat/demo-funnel"]));
    expect(ids).not.toContain(SUMMER);
    fireEvent.click(screen.getAllByRole("button", { name: "查看作品" })[0]!);
    expect(root.selectScope).toHaveBeenCalledWith(expect.objectContaining({ mode: "conversation_detail", value: ids[0] }));
  });

  it("creates a project from the toolbar and cancels the form with Escape", async () => {
    const root = await freshDemoRoot();
    render(<ConversationsView root={root} />);
    fireEvent.click(await screen.findByRole("button", { name: /新建项目/ }));
    const field = screen.getByPlaceholderText("新项目名（回车创建）…");
    expect(screen.getByRole("button", { name: "创建" })).toBeDisabled();
    fireEvent.change(field, { target: { value: "  秋季 " } });
    fireEvent.submit(field);
    await waitFor(() => expect(root.statuses).toContain("已新建项目：秋季"));
    expect((root.overview.projects as { name: string }[]).some((p) => p.name === "秋季")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /新建项目/ }));
    fireEvent.keyDown(screen.getByPlaceholderText("新项目名（回车创建）…"), { key: "Escape" });
    expect(screen.queryByPlaceholderText("新项目名（回车创建）…")).toBeNull();
  });
});
