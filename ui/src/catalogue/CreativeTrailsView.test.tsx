import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { lineageNode } from "../bridge/recordFixtures.ts";
import CreativeTrailsView, { LAST_ROOT_KEY } from "./CreativeTrailsView.tsx";
import { freshDemoRoot } from "./testRoot.tsx";
import { activePath, clampScale, fitView, layoutTrail, zoomAround } from "./trailLayout.ts";

const node = (id: string, t: number, media_type = "image") => lineageNode({ id, source_created_at: t, media_type, file_name: `${id}.png` });

describe("trail layout", () => {
  it("a chain without edges is a straight line V1 → V2 → V3 labelled by kind", () => {
    const layout = layoutTrail([node("c", 3, "video"), node("a", 1), node("b", 2)], [], "vertical");
    expect(layout.edges).toEqual([
      { parent: "a", child: "b", type: "ai_iterate" },
      { parent: "b", child: "c", type: "cross_modal_derive" },
    ]);
    expect(layout.nodes.map((n) => [n.id, n.version, n.depth, n.x, n.y])).toEqual([
      ["a", 1, 0, 72, 72],
      ["b", 2, 1, 72, 304],
      ["c", 3, 2, 72, 536],
    ]);
    expect([layout.width, layout.height]).toEqual([144 + 228, 144 + 3 * 160 + 2 * 72]);
    const across = layoutTrail([node("a", 1), node("b", 2)], [], "horizontal");
    expect(across.nodes.map((n) => [n.x, n.y])).toEqual([
      [72, 72],
      [376, 72],
    ]);
  });

  it("a version with an iterate parent and a reference parent sits one row below the deeper one", () => {
    const nodes = [node("r", 1), node("p", 2), node("q", 3), node("x", 4)];
    const edges = [
      { parent_asset_id: "r", child_asset_id: "p", edge_type: "ai_iterate" },
      { parent_asset_id: "p", child_asset_id: "q", edge_type: "ai_iterate" },
      { parent_asset_id: "r", child_asset_id: "x", edge_type: "ai_reference" },
      { parent_asset_id: "q", child_asset_id: "x", edge_type: "ai_iterate" },
    ];
    const layout = layoutTrail(nodes, edges, "vertical");
    expect(layout.parents.get("x")).toEqual(["q", "r"]);
    expect(layout.nodes.map((n) => [n.id, n.depth])).toEqual([
      ["r", 0],
      ["p", 1],
      ["q", 2],
      ["x", 3],
    ]);
    // Stored edges that close a loop still give a layout.
    const looped = layoutTrail(nodes.slice(0, 2), [edges[0]!, { parent_asset_id: "p", child_asset_id: "r", edge_type: "ai_iterate" }], "vertical");
    expect(looped.nodes).toHaveLength(2);
    expect([...activePath(layoutTrail(nodes.slice(0, 3), edges.slice(0, 2), "vertical"), "p")].sort()).toEqual(["p", "q", "r"]);
  });

  it("zoom stays within 0.32 and 2, rounded to three decimals; fitting keeps within 0.32 and 1.06", () => {
    expect(clampScale(5)).toBe(2);
    expect(clampScale(0.1)).toBe(0.32);
    expect(clampScale(0.123456 + 1)).toBe(1.123);
    const zoomed = zoomAround({ scale: 1, x: 0, y: 0 }, 2, 100, 100);
    expect(zoomed).toEqual({ scale: 2, x: -100, y: -100 });
    expect(zoomAround(zoomed, 1.18, 0, 0).scale).toBe(2);
    expect(fitView(200, 200, 2000, 2000).scale).toBe(1.06);
    expect(fitView(100_000, 200, 800, 600).scale).toBe(0.32);
  });
});

describe("CreativeTrailsView", () => {
  it("opens the last chain, and dropping a card on its own descendant shows the refusal", async () => {
    localStorage.setItem(LAST_ROOT_KEY, "ast_demo_kv_v1");
    const root = await freshDemoRoot();
    const view = render(<CreativeTrailsView root={root} />);
    const card = async (id: string) => {
      await waitFor(() => expect(view.container.querySelector(`[data-node-id="${id}"]`)).not.toBeNull(), { timeout: 5000 });
      return view.container.querySelector(`[data-node-id="${id}"]`) as HTMLElement;
    };
    const first = await card("ast_demo_kv_v1");
    const last = await card("ast_demo_kv_v3");
    expect(screen.getByText("3版")).toBeInTheDocument();
    fireEvent.dragStart(first);
    fireEvent.dragOver(last);
    expect(screen.getByText("松开设为父版本")).toBeInTheDocument();
    await act(async () => void fireEvent.drop(last));
    await waitFor(() => expect(root.statuses).toContain("重连节点失败：禁止环形依赖：目标父节点已是当前节点的子孙版本"));
  });

  it("zoom buttons stay within the bounds; detach takes a version out of the chain; compare opens with the previous version", async () => {
    localStorage.setItem(LAST_ROOT_KEY, "ast_demo_kv_v1");
    const root = await freshDemoRoot();
    const opened: unknown[][] = [];
    root.openCompare = (...args) => void opened.push(args);
    const view = render(<CreativeTrailsView root={root} />);
    await waitFor(() => expect(view.container.querySelector('[data-node-id="ast_demo_kv_v2"]')).not.toBeNull(), { timeout: 5000 });
    const canvas = screen.getByTestId("trail-canvas");
    fireEvent.wheel(canvas, { ctrlKey: true, deltaY: -1000 });
    expect(screen.getByTestId("zoom-percent")).toHaveTextContent("200%");
    fireEvent.click(screen.getByRole("button", { name: "放大" }));
    expect(screen.getByTestId("zoom-percent")).toHaveTextContent("200%");
    fireEvent.wheel(canvas, { metaKey: true, deltaY: 1000 });
    fireEvent.click(screen.getByRole("button", { name: "缩小" }));
    expect(screen.getByTestId("zoom-percent")).toHaveTextContent("32%");
    fireEvent.wheel(canvas, { deltaX: 10, deltaY: 20 });
    expect(screen.getByTestId("trail-world").style.transform).toMatch(/scale\(0\.32\)/);

    fireEvent.click(view.container.querySelector('[data-node-id="ast_demo_kv_v2"]')!);
    expect(root.setSelectedId).toHaveBeenLastCalledWith("ast_demo_kv_v2");
    fireEvent.click(screen.getByRole("button", { name: /对比/ }));
    expect(opened[0]![1]).toBe("ast_demo_kv_v1");
    expect(opened[0]![2]).toBe("ast_demo_kv_v2");

    fireEvent.click(screen.getByRole("button", { name: "更多操作" }));
    await act(async () => void fireEvent.click(screen.getByRole("menuitem", { name: "拆出为独立作品" })));
    await waitFor(() => expect(root.statuses).toContain("已将该节点拆分为独立作品"));
    await waitFor(() => expect(screen.getByText("2版")).toBeInTheDocument());
  });

  it("a remembered chain that this vault does not have gives way to the first listed chain", async () => {
    localStorage.setItem(LAST_ROOT_KEY, "ast_of_another_vault");
    const root = await freshDemoRoot();
    const view = render(<CreativeTrailsView root={root} />);
    await waitFor(() => expect(view.container.querySelector("[data-node-id]")).not.toBeNull(), { timeout: 5000 });
    expect(localStorage.getItem(LAST_ROOT_KEY)).not.toBe("ast_of_another_vault");
  });

  it("draws document cards by their kind, and opens a card by double click or its full-view button", async () => {
    localStorage.setItem(LAST_ROOT_KEY, "ast_demo_launch_brief");
    const root = await freshDemoRoot();
    const opened: string[] = [];
    root.openAsset = (id) => void opened.push(id);
    const view = render(<CreativeTrailsView root={root} />);
    await waitFor(() => expect(view.container.querySelector('[data-node-id="ast_demo_launch_brief"]')).not.toBeNull(), { timeout: 5000 });
    const brief = view.container.querySelector('[data-node-id="ast_demo_launch_brief"]') as HTMLElement;
    expect(brief.querySelector("img")).toBeNull();
    expect(brief.querySelector(".cat-textface")).not.toBeNull();
    fireEvent.doubleClick(brief);
    fireEvent.click(within(brief).getByRole("button", { name: "全屏检视" }));
    expect(opened).toEqual(["ast_demo_launch_brief", "ast_demo_launch_brief"]);
  });

  it("the timeline lists versions in order and the side list filters by kind", async () => {
    localStorage.setItem(LAST_ROOT_KEY, "ast_demo_launch_brief");
    const root = await freshDemoRoot();
    const view = render(<CreativeTrailsView root={root} />);
    await waitFor(() => expect(screen.getByText("3版")).toBeInTheDocument(), { timeout: 5000 });
    fireEvent.click(screen.getByRole("button", { name: "时间轴" }));
    const rows = [...view.container.querySelectorAll(".trails-timeline [data-node-id]")].map((el) => el.getAttribute("data-node-id"));
    expect(rows).toEqual(["ast_demo_launch_brief", "ast_demo_launch_deck", "ast_demo_landing_page"]);
    const before = view.container.querySelectorAll("[data-chain-id]").length;
    fireEvent.click(screen.getByRole("button", { name: "单模态" }));
    await waitFor(() => expect(view.container.querySelectorAll("[data-chain-id]").length).toBeLessThan(before));
    expect(view.container.querySelector('[data-chain-id="ast_demo_launch_brief"]')).toBeNull();
  });
});
