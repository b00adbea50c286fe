import { describe, expect, it, vi } from "vitest";
import { buildGalleryPage } from "./galleryPage.ts";
import { createDemoBridge } from "./index.ts";
import type { AssetListItem } from "./types.ts";

const HOSTILE = `<script>alert("x")</script>&'"<img src=x onerror=alert(1)>`;

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

function hostileItem(template: AssetListItem, overrides: Partial<AssetListItem> = {}): AssetListItem {
  return {
    ...template,
    id: `ast_${HOSTILE}`,
    title: `title ${HOSTILE}`,
    user_prompt: `prompt ${HOSTILE}`,
    provider: `provider ${HOSTILE}`,
    thumb_url: `x" onerror="alert(2)`,
    ...overrides,
  };
}

describe("the review gallery page", () => {
  it("escapes every text it inserts", () => {
    const { context } = createDemoBridge();
    const template = context.vault.assets[0]!.item;
    const items = [
      hostileItem(template),
      hostileItem(template, { thumb_url: "", text_excerpt: `excerpt ${HOSTILE}` }),
    ];
    const html = buildGalleryPage(items, {
      title: `proposal ${HOSTILE}`,
      includePrompts: true,
      brandName: `brand ${HOSTILE}`,
      brandTagline: `tagline ${HOSTILE}`,
      clientName: `client ${HOSTILE}`,
      proposalVersion: `v ${HOSTILE}`,
      contactInfo: `contact ${HOSTILE}`,
      reviewWatermark: true,
      accentHex: "red; } body { background: url(https://tracker.example/x) } .a {",
      logoDataUrl: "javascript:alert(3)",
    });
    const doc = parse(html);

    // Only the page's own script, no injected element or handler.
    expect(doc.querySelectorAll("script")).toHaveLength(1);
    expect(doc.querySelectorAll("[onerror]")).toHaveLength(0);
    expect(doc.querySelectorAll("main img")).toHaveLength(1);
    expect(doc.querySelector("main img")!.getAttribute("src")).toBe(`x" onerror="alert(2)`);
    expect(doc.querySelector(".logo")).toBeNull();
    expect(html).not.toContain("tracker.example");

    // Each text arrives intact as text.
    expect(doc.title).toBe(`proposal ${HOSTILE}`);
    expect(doc.body.dataset.proposal).toBe(`proposal ${HOSTILE}`);
    expect(doc.querySelector(".brand")!.textContent).toBe(`brand ${HOSTILE}`);
    expect(doc.querySelector(".subtitle")!.textContent).toBe(
      `tagline ${HOSTILE} · 致客户 client ${HOSTILE} · 提案版本 v ${HOSTILE} · 2 件交付物`,
    );
    const [first, second] = [...doc.querySelectorAll<HTMLElement>(".card")];
    expect(first!.dataset.assetId).toBe(`ast_${HOSTILE}`);
    expect(first!.querySelector("h2")!.textContent).toBe(`title ${HOSTILE}`);
    expect(first!.querySelector(".prompt")!.textContent).toBe(`prompt ${HOSTILE}`);
    expect(first!.querySelector(".provider")!.textContent).toBe(`PROVIDER ${HOSTILE}`.toUpperCase());
    expect(first!.querySelector(".watermark")!.textContent).toBe(`brand ${HOSTILE} · 仅供审阅`);
    expect(second!.querySelector(".text-tile p")!.textContent).toBe(Array.from(`excerpt ${HOSTILE}`).slice(0, 140).join(""));
    expect(doc.querySelector("footer")!.textContent).toContain(`contact ${HOSTILE}`);
  });

  it("follows the theme, language and display options", () => {
    const { context } = createDemoBridge();
    const items = context.vault.assets.slice(0, 3).map((asset) => asset.item);
    const doc = parse(
      buildGalleryPage(items, {
        title: "Q3",
        includePrompts: false,
        theme: "paper",
        galleryLang: "en",
        accentHex: "#ABCDEF",
        hideAiProvider: true,
        showVexBadge: false,
        logoDataUrl: "data:image/png;base64,AAAA",
      }),
    );
    const style = doc.querySelector("style")!.textContent!;
    expect(style).toContain("--accent: #ABCDEF");
    expect(style).toContain("--bg: #f6f4ef");
    expect(doc.querySelector("#review-summary")!.textContent).toBe("Approved: 0 · Revisions: 0 · Shortlist: 0");
    expect(doc.querySelector("#print-button")!.textContent).toBe("Print Sign-off Sheet");
    expect(doc.querySelectorAll(".prompt, .provider")).toHaveLength(0);
    expect([...doc.querySelectorAll(".index")].map((node) => node.textContent)).toEqual(["#01", "#02", "#03"]);
    expect(doc.querySelector(".pill")!.textContent).toBe("IMG");
    expect(doc.querySelector("footer")!.textContent).toContain("Confidential Proposal");
    expect(doc.querySelector(".logo")!.getAttribute("src")).toBe("data:image/png;base64,AAAA");
  });
});

describe("gallery and delivery downloads", () => {
  it("downloads the gallery under the destination's name with .html", async () => {
    const download = vi.fn();
    const { api } = createDemoBridge({ download });
    const count = await api.exportOfflineGalleryHtml({
      assetIds: ["ast_demo_kv_v3", "ast_nowhere", "ast_demo_jingle"],
      destPath: "/Users/demo/Desktop/夏季提案",
      title: "夏季提案",
      includePrompts: true,
    });
    expect(count).toBe(2);
    expect(download).toHaveBeenCalledWith("夏季提案.html", expect.stringContaining("<title>夏季提案</title>"), "text/html;charset=utf-8");
    const doc = parse(download.mock.calls[0]![1] as string);
    // Brand texts fall back to the studio branding.
    expect(doc.querySelector(".brand")!.textContent).toBe("青柠创意工作室");
    await api.exportOfflineGalleryHtml({ assetIds: [], destPath: "", title: "t", includePrompts: false });
    expect(download.mock.calls[1]![0]).toBe("vex-proofing-gallery.html");
  });

  it("names deliverables anonymously, reports sanitisation and offers the proposal gallery", async () => {
    const download = vi.fn();
    const { api } = createDemoBridge({ download });
    const report = await api.batchDeliverAssets({
      asset_ids: ["ast_demo_kv_v3", "ast_demo_logo_v2", "ast_demo_launch_deck"],
      safe_anonymous_naming: true,
      strip_metadata: true,
      generate_proposal_gallery: true,
      dest_dir: "/tmp/out",
      format: "png",
      delivery_mode: "social",
    });
    expect(report).toMatchObject({
      exported_count: 3,
      verified_clean_count: 1,
      svg_sanitized_count: 1,
      passthrough_count: 1,
      proposal_gallery_path: "/tmp/out/proposal-gallery.html",
      social_copy_path: "/tmp/out/social-copy-xhs.md",
      prompts_md_path: null,
    });
    expect((report.sanitization_items as Array<{ file_name: string }>).map((item) => item.file_name)).toEqual([
      "deliverable_01.png",
      "deliverable_02.svg",
      "deliverable_03.pptx",
    ]);
    expect(download).toHaveBeenCalledTimes(1);
    expect(download.mock.calls[0]![0]).toBe("vex-proposal-gallery.html");
    // Metadata was stripped, so the prompts stay out of the gallery.
    expect(parse(download.mock.calls[0]![1] as string).querySelectorAll(".prompt")).toHaveLength(0);
  });
});
