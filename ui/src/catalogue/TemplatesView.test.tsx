import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { brandingOf, promptTemplate, styleKit } from "../bridge/recordFixtures.ts";
import { brandingFromKit, styleKitRecord } from "./StyleKitsPanel.tsx";
import { templateRecord } from "./TemplateEditor.tsx";
import TemplatesView from "./TemplatesView.tsx";
import { fillTemplate, parsePalette, recipePackStem, splitTags, templateVariables, toggleReference } from "./templates.ts";
import { freshDemoRoot } from "./testRoot.tsx";

describe("template rules", () => {
  it("reads slots with either colon, once per name, and fills only non-blank values", () => {
    const content = "{{ 主体 }} 在 {{风格：青瓷 | 黑金 ||}} 里，{{主体}} {{空}}";
    expect(templateVariables(content)).toEqual([
      { raw: "主体", name: "主体", options: [] },
      { raw: "风格：青瓷 | 黑金 ||", name: "风格", options: ["青瓷", "黑金"] },
      { raw: "空", name: "空", options: [] },
    ]);
    expect(fillTemplate(content, { 主体: " 猫 ", 风格: "黑金", 空: "  " })).toBe("猫 在 黑金 里，猫 {{空}}");
  });

  it.each([
    ["ff0000, #abc word", ["#FF0000"]],
    ["#a1b2c3，112233 #445566\n778899 aabbcc ddeeff 000000", ["#A1B2C3", "#112233", "#445566", "#778899", "#AABBCC", "#DDEEFF"]],
  ])("palette %j keeps %j", (text, hexes) => {
    expect(parsePalette(text)).toEqual(hexes);
  });

  it("tags, references and the pack file stem", () => {
    expect(splitTags("#海报, 电商，国风  ##夏日")).toEqual(["海报", "电商", "国风", "夏日"]);
    expect(["a", "b", "c", "d"].reduce<string[]>((refs, id) => toggleReference(refs, id), [])).toEqual(["b", "c", "d"]);
    expect(toggleReference(["a", "b"], "a")).toEqual(["b"]);
    expect(recipePackStem('a/b:c*?"<>|  d')).toBe("a_b_c_d");
    expect(recipePackStem("")).toBe("recipe");
    expect(Array.from(recipePackStem("长".repeat(40)))).toHaveLength(32);
  });

  it("a saved template keeps the counters and creation time of the edited one and sets the cover in all three links", () => {
    const record = templateRecord(
      promptTemplate({ id: "tpl_1", usage_count: 5, approved_output_count: 2, created_at: 10 }),
      { title: " T ", content: " C ", tags: "a b", refs: ["r1"], cover: "r1", postSteps: ["smart_pad_ratio"] },
      99,
    );
    expect(record).toMatchObject({
      id: "tpl_1",
      title: "T",
      content: "C",
      tags: ["a", "b"],
      source_asset_id: "r1",
      reference_asset_id: "r1",
      cover_asset_id: "r1",
      usage_count: 5,
      approved_output_count: 2,
      created_at: 10,
      updated_at: 99,
      post_steps: [{ id: "ps_0_smart_pad_ratio", kind: "smart_pad_ratio", label: "生成后自动 3:4 规范扩边", params: { target_ratio: "3:4" } }],
    });
  });

  it("a saved style kit keeps the creation time of the edited one", () => {
    const form = { name: " 青瓷 ", tagline: "", palette: "#abc", directives: "", guardrails: "", anchors: [], linked: false };
    expect(styleKitRecord(styleKit({ id: "stk_1", created_at: 10 }), form, 99)).toMatchObject({ id: "stk_1", name: "青瓷", created_at: 10, updated_at: 99 });
    expect(styleKitRecord(null, form, 99)).toMatchObject({ id: "", created_at: 99, updated_at: 99 });
  });
});

describe("TemplatesView", () => {
  it("a slot with the full-width colon offers both options; choosing one fills it, choosing it again clears it", async () => {
    const root = await freshDemoRoot();
    root.overview = {
      ...root.overview,
      prompt_templates: [promptTemplate({ id: "t1", title: "主图", content: "一只猫，{{风格：青瓷|黑金}}", created_at: 1, updated_at: 1 })],
    };
    render(<TemplatesView root={root} />);
    const filled = screen.getByTestId("filled-prompt");
    expect(filled).toHaveTextContent("一只猫，{{风格：青瓷|黑金}}");
    fireEvent.click(screen.getByRole("button", { name: "黑金" }));
    expect(filled).toHaveTextContent("一只猫，黑金");
    expect(screen.getByRole("button", { name: "青瓷" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "黑金" }));
    expect(filled).toHaveTextContent("一只猫，{{风格：青瓷|黑金}}");
  });

  it("creates a template through the editor, filters by kind and search, and exports a pack", async () => {
    const root = await freshDemoRoot();
    const view = render(<TemplatesView root={root} />);
    const before = (root.overview.prompt_templates as unknown[]).length;
    fireEvent.click(screen.getByRole("button", { name: "新建提示词" }));
    expect(screen.getByRole("button", { name: "保存到提示词库" })).toBeDisabled();
    fireEvent.change(screen.getByPlaceholderText(/提示词名称/), { target: { value: "夏日主图" } });
    fireEvent.change(screen.getByPlaceholderText(/粘贴你的高价值长提示词/), { target: { value: "落日 {{主体}}" } });
    fireEvent.change(screen.getByPlaceholderText(/标签（逗号分隔/), { target: { value: "#夏日, 海报" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存到提示词库" })));
    await waitFor(() => expect(root.statuses).toContain("已保存提示词模板：夏日主图"));
    expect((root.overview.prompt_templates as unknown[]).length).toBe(before + 1);

    view.rerender(<TemplatesView root={{ ...root, search: "夏日主图" }} />);
    const cards = view.container.querySelectorAll("[data-template-id]");
    expect(cards).toHaveLength(1);
    fireEvent.click(within(cards[0] as HTMLElement).getByRole("button", { name: /导出为 .ftpack/ }));
    await waitFor(() => expect(root.statuses).toContain("已导出提示词包 夏日主图.ftpack（含 2 项样图/参考素材）"));

    fireEvent.click(screen.getByRole("button", { name: /^动态视频 \(/ }));
    expect(screen.getByText("当前筛选条件下没有匹配的提示词模板")).toBeInTheDocument();
  });

  it.each([false, true])("saves a style kit with the cleaned palette (synced to the branding: %s)", async (sync) => {
    const root = await freshDemoRoot();
    const before = await bridgeApi.getStudioBranding();
    render(<TemplatesView root={root} />);
    fireEvent.click(screen.getByRole("tab", { name: /风格锚点包/ }));
    fireEvent.click(screen.getByRole("button", { name: "新建风格包" }));
    fireEvent.change(screen.getByLabelText("风格名称 *"), { target: { value: "青瓷" } });
    fireEvent.change(screen.getByLabelText(/标准品牌色板/), { target: { value: "ff0000, #abc word" } });
    if (sync) fireEvent.click(screen.getByLabelText("保存时同步品牌名称与强调色至 Studio 离线客户提案画廊"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存风格锚点包" })));
    await waitFor(() => expect(root.statuses).toContain("风格锚点包「青瓷」已写入本地 <Vault>/styles/"));
    const kit = root.overview.style_kits?.find((k) => k.name === "青瓷");
    // The core keeps colours in lower case, whatever the editor sent.
    expect(kit?.palette_hexes).toEqual(["#ff0000"]);
    expect(kit?.linked_studio_branding).toBe(sync);
    const after = await bridgeApi.getStudioBranding();
    if (!sync) {
      expect(after).toEqual(before);
      return;
    }
    // Name and colour from the kit; the tagline (the kit has none), contact, badge and logo as they were.
    expect(after).toEqual({ ...before, enabled: true, brand_name: "青瓷", accent_hex: "#FF0000" });
    expect(after.contact_info).toBe("hello@lime-studio.example");
  });

  it.each([
    ["the kit's tagline and first colour", { tagline: "清透", palette_hexes: ["#112233", "#445566"] }, { accent_hex: "#0e7c86" }, "清透", "#112233"],
    ["the current tagline and accent", { tagline: " ", palette_hexes: [] }, { brand_tagline: "旧标语", accent_hex: "#0e7c86" }, "旧标语", "#0e7c86"],
    ["the default accent", { palette_hexes: [] }, { accent_hex: null }, null, "#2ea3a8"],
  ])("a kit synced to the branding takes %s", (_, kit, current, tagline, accent) => {
    const stored = brandingOf({ contact_info: "c", logo_data_url: "data:image/png;base64,QQ==", show_vex_badge: false, ...current });
    expect(brandingFromKit({ name: "K", ...kit }, stored)).toEqual({
      enabled: true,
      brand_name: "K",
      brand_tagline: tagline,
      accent_hex: accent,
      contact_info: "c",
      show_vex_badge: false,
      logo_data_url: "data:image/png;base64,QQ==",
    });
  });
});
