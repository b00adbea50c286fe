import { describe, expect, it } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import { parseClientReviewText, revisionPrompt } from "./clientReviewParse.ts";
import { deliverOptions, DEFAULT_BRANDING, socialPostText, topicTags, type DialogChoices } from "./deliveryPlan.ts";
import { buildReviewFile, compactReceipt, encodeReviewCode, toggleDecision, type Decision } from "./gallery/review.ts";

const cards = [
  { index: 1, id: "ast_a", media_type: "image", title: "海报 A" },
  { index: 3, id: "ast_c", media_type: "video", title: "Clip" },
];
const cfg = { brand: "Studio &amp; Co", clientName: null, proposalVersion: "v2" };

describe("the review the gallery page hands back", () => {
  it("counts a note alone as a revision and leaves the comment out of approvals without one", () => {
    const decisions = new Map<string, Decision>();
    expect(toggleDecision(decisions, "ast_a", "approved")).toBe("approved");
    expect(toggleDecision(decisions, "ast_a", "approved")).toBeNull();
    toggleDecision(decisions, "ast_a", "approved");
    const file = buildReviewFile(cards, decisions, new Map([["ast_c", "  warmer  "]]), "提案", cfg, () => "2026-01-01T00:00:00.000Z");
    expect(file.summary).toEqual({ approved: 1, revise: 1, reject: 0 });
    expect(file.decisions[0]).toMatchObject({ decision: "approved", note: "" });
    expect(file.decisions[1]).toMatchObject({ index: 3, decision: "commented", note: "warmer" });
    expect(file.items).toEqual([
      { asset_id: "ast_a", decision: "approved", title: "海报 A" },
      { asset_id: "ast_c", decision: "revision", comment: "warmer", title: "Clip" },
    ]);
    expect(file.client_name).toBeNull();
  });

  it("round-trips the review code through the import dialog's reader, text around it included", () => {
    const decisions = new Map<string, Decision>([["ast_a", "reject"]]);
    const file = buildReviewFile(cards, decisions, new Map([["ast_a", "太暗"]]), "中文提案", cfg, () => "t");
    const receipt = compactReceipt(file);
    expect(Object.keys(receipt)).toEqual(["schema", "title", "proposal_version", "generated_at", "items"]);
    const code = encodeReviewCode(receipt);
    expect(code.startsWith("[BREVONIX-REVIEW-V1:")).toBe(true);
    expect(code).not.toMatch(/[=+/]/);
    const body = code.slice("[BREVONIX-REVIEW-V1:".length, -1).replace(/-/g, "+").replace(/_/g, "/");
    const bytes = Uint8Array.from(atob(body + "=".repeat((4 - (body.length % 4)) % 4)), (c) => c.charCodeAt(0));
    expect(JSON.parse(new TextDecoder().decode(bytes))).toEqual(receipt);

    const parsed = parseClientReviewText(`好的，意见如下：\n${code}\n谢谢`);
    expect(parsed?.items).toEqual([{ asset_id: "ast_a", decision: "rejected", comment: "太暗", title: "海报 A" }]);
    expect(parsed?.proposal_version).toBe("v2");
  });
});

describe("reading a pasted receipt", () => {
  it("takes fenced and embedded JSON, skips undecided items and refuses unknown words", () => {
    const json = JSON.stringify({ items: [{ assetId: " ast_1 ", decision: "通过" }, { asset_id: "ast_2", decision: "undecided" }] });
    expect(parseClientReviewText("```json\n" + json + "\n```")?.items).toEqual([{ asset_id: "ast_1", decision: "approved" }]);
    expect(parseClientReviewText(`see ${json} thanks`)?.schema).toBe("brevonix.client_review.v1");
    expect(parseClientReviewText(JSON.stringify({ items: [{ asset_id: "a", decision: "undecided" }] }))).toBeNull();
    expect(
      parseClientReviewText(JSON.stringify({ items: [{ asset_id: "a", decision: "ok" }, { asset_id: "b", decision: "maybe" }] })),
    ).toBeNull();
    expect(parseClientReviewText("[BREVONIX-REVIEW-V1:!!!]")).toBeNull();
    expect(parseClientReviewText("   ")).toBeNull();
  });

  it("writes the remix prompt from the revision notes", () => {
    expect(
      revisionPrompt([
        { asset_id: "a", decision: "revision", comment: "更亮" },
        { asset_id: "b", decision: "approved", comment: "好" },
        { asset_id: "c", decision: "revision", comment: "换背景" },
      ]),
    ).toBe("请按甲方审片修改意见迭代新版本：1. 更亮；2. 换背景");
    expect(revisionPrompt([{ asset_id: "a", decision: "revision" }])).toBeNull();
  });
});

const item = (id: string, tags: string[], title = ""): AssetListItem => ({ id, tags, title }) as unknown as AssetListItem;

describe("the delivery dialog's choices", () => {
  it("keeps at most eight topic tags, each once, the assets' own first", () => {
    const list = [item("a", ["#夏日 海报", "品牌"]), item("b", ["品牌", " ", "AI创作"])];
    expect(topicTags(list, "xhs")).toEqual(["夏日海报", "品牌", "AI创作", "视觉设计", "作品集", "效率工作流"]);
    expect(topicTags([item("c", Array.from({ length: 12 }, (_, i) => `t${i}`))], "xhs")).toHaveLength(8);
    expect(socialPostText([item("a", [], "Alpha")], "x", null)).toBe("Alpha — curated 1 visual deliverables.\n\n#AICreative #VisualDesign #CreativeWorkflow");
  });

  it("sends anonymous naming and the platform's template in social mode", () => {
    const choices: DialogChoices = {
      mode: "social", scope: "project", projectId: "prj_1", coversOnly: true, platform: "wechat",
      image: { format: "jpg", quality: 88, maxEdge: 1920 }, anonymousNaming: false, gallery: true, galleryTheme: "paper",
      hideAiProvider: true, reviewWatermark: false, byMediaType: true, promptsFile: true,
    };
    const social = deliverOptions(choices, [], "/out", { ...DEFAULT_BRANDING, enabled: false });
    expect(social).toMatchObject({
      asset_ids: [], project_id: "prj_1", covers_only: true, safe_anonymous_naming: true, naming_template: "{index}_wechat",
      export_prompts_md: false, by_media_type: false, generate_proposal_gallery: false, social_platform: "wechat",
      brand_name: null, show_vex_badge: true, strip_metadata: true,
    });
    const client = deliverOptions({ ...choices, mode: "client", scope: "selected", anonymousNaming: true }, ["a"], "/out", DEFAULT_BRANDING);
    expect(client).toMatchObject({ project_id: null, covers_only: false, naming_template: "{index}_deliverable_{date}", brand_name: "翠隼创意工作室", show_vex_badge: false });
  });
});
