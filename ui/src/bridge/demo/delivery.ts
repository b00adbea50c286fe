import { fileExtension } from "../../media/mediaKinds.ts";
import type { DemoContext } from "./context.ts";
import { buildGalleryPage, type GalleryPageOptions } from "./galleryPage.ts";
import { lastPathSegment, nonBlank, textList } from "./helpers.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";
import type { AssetListItem } from "./types.ts";
import { buildOverview, findAsset, liveAssets, mediaKindOf } from "./vaultModel.ts";
import { DEMO_PICTURES_DIR, DEMO_VAULT_PATH } from "./vaultIdentity.ts";

const DEFAULT_GALLERY_FILE = "vex-proofing-gallery.html";
const PROPOSAL_GALLERY_FILE = "vex-proposal-gallery.html";
const HTML_MIME = "text/html;charset=utf-8";

function itemsOf(ctx: DemoContext, assetIds: string[]): AssetListItem[] {
  return assetIds.map((id) => findAsset(ctx.vault, id)?.item).filter((item): item is AssetListItem => !!item);
}

function galleryFileName(destPath: string | null | undefined): string {
  const name = lastPathSegment(destPath ?? "") || DEFAULT_GALLERY_FILE;
  return name.toLowerCase().endsWith(".html") ? name : `${name}.html`;
}

function sanitizationStatus(kind: string, stripMetadata: boolean): string {
  if (kind === "image") return stripMetadata ? "verified_clean" : "unverified";
  if (kind === "svg") return stripMetadata ? "svg_sanitized" : "unverified";
  return "passthrough_non_raster";
}

const bool = (value: unknown) => value === true;

/** Delivery, export and import answers, and the gallery download. */
export function deliveryMethods(ctx: DemoContext) {
  const vault = () => ctx.vault;
  const brandingDefaults = () => {
    const branding = vault().studio_branding;
    return {
      brandName: branding.studio_brand_name || "Brevonix Studio",
      brandTagline: branding.studio_brand_tagline || "AI 创意提案",
      accentHex: branding.studio_accent_hex,
      contactInfo: branding.studio_contact_info,
      showVexBadge: branding.studio_show_vex_badge,
      logoDataUrl: branding.studio_logo_data_url,
    };
  };

  return {
    exportLightAsset: async (options) => 128_400 + 100 * (typeof options.quality === "number" ? options.quality : 0),

    batchDeliverAssets: async (options) => {
      const ids = textList(options.asset_ids);
      const projectId = nonBlank(options.project_id);
      let selection =
        ids.length > 0
          ? itemsOf(ctx, ids)
          : liveAssets(vault())
              .map((asset) => asset.item)
              .filter((item) => !projectId || item.project_id === projectId);
      if (bool(options.covers_only) && selection.some((item) => item.is_cover)) {
        selection = selection.filter((item) => item.is_cover);
      }
      const stripMetadata = bool(options.strip_metadata);
      const items = selection.map((item, i) => {
        const ext = fileExtension(item.file_name) || "bin";
        const kind = mediaKindOf(item);
        return {
          file_name: bool(options.safe_anonymous_naming)
            ? `deliverable_${String(i + 1).padStart(2, "0")}.${ext}`
            : item.file_name || `${item.id}.${ext}`,
          status: sanitizationStatus(kind, stripMetadata),
          media_type: kind,
          sha256: findAsset(vault(), item.id)!.sha256,
          bytes: item.file_size,
        };
      });
      const destDir = nonBlank(options.dest_dir) ?? "/Users/demo/Desktop/Brevonix-Delivery";
      const withGallery = bool(options.generate_proposal_gallery);
      if (withGallery) {
        const project = vault().projects.find((entry) => entry.id === projectId);
        const defaults = brandingDefaults();
        const html = buildGalleryPage(selection, {
          ...defaults,
          title: project?.name ?? "客户全模态提案",
          includePrompts: !stripMetadata,
          brandName: nonBlank(options.brand_name) ?? defaults.brandName,
          brandTagline: nonBlank(options.brand_tagline) ?? defaults.brandTagline,
          accentHex: nonBlank(options.accent_hex) ?? defaults.accentHex,
          contactInfo: nonBlank(options.contact_info) ?? defaults.contactInfo,
          theme: nonBlank(options.gallery_theme) ?? "dark",
          clientName: null,
          proposalVersion: null,
          hideAiProvider: bool(options.hide_ai_provider),
          reviewWatermark: bool(options.review_watermark),
          galleryLang: null,
        });
        ctx.download(PROPOSAL_GALLERY_FILE, html, HTML_MIME);
      }
      const count = (status: string) => items.filter((item) => item.status === status).length;
      return {
        exported_count: items.length,
        skipped_count: 0,
        total_bytes: items.reduce((sum, item) => sum + item.bytes, 0),
        dest_dir: destDir,
        prompts_md_path: bool(options.export_prompts_md) ? `${destDir}/prompts.md` : null,
        metadata_stripped: stripMetadata,
        verified_clean_count: count("verified_clean"),
        svg_sanitized_count: count("svg_sanitized"),
        ooxml_sanitized_count: count("ooxml_sanitized"),
        media_container_sanitized_count: count("media_container_sanitized"),
        passthrough_count: count("passthrough_non_raster"),
        audit_report_path: `${destDir}/delivery-audit.json`,
        proposal_gallery_path: withGallery ? `${destDir}/proposal-gallery.html` : null,
        social_copy_path:
          options.delivery_mode === "social"
            ? `${destDir}/social-copy-${nonBlank(options.social_platform) ?? "xhs"}.md`
            : null,
        sanitization_items: items,
      };
    },

    exportAssetsToComputer: async (options) => {
      const items = itemsOf(ctx, textList(options.asset_ids));
      const destDir = nonBlank(options.dest_dir) ?? "~/Downloads";
      const format = nonBlank(options.format) ?? "original";
      const extension = format === "original" ? "png" : format;
      return {
        exported_count: items.length,
        dest_dir: destDir,
        first_file_path: `${destDir}/${items[0]?.title || "asset"}.${extension}`,
        total_bytes: items.reduce((sum, item) => sum + (item.file_size || 65_536), 0),
      };
    },

    exportOfflineGalleryHtml: async (args) => {
      const defaults = brandingDefaults();
      const options: GalleryPageOptions = {
        title: args.title,
        includePrompts: args.includePrompts,
        brandName: nonBlank(args.brandName) ?? defaults.brandName,
        brandTagline: nonBlank(args.brandTagline) ?? defaults.brandTagline,
        theme: nonBlank(args.theme) ?? "dark",
        accentHex: nonBlank(args.accentHex) ?? defaults.accentHex,
        contactInfo: args.contactInfo ?? defaults.contactInfo,
        showVexBadge: args.showVexBadge ?? defaults.showVexBadge,
        logoDataUrl: args.logoDataUrl ?? defaults.logoDataUrl,
        hideAiProvider: args.hideAiProvider,
        reviewWatermark: args.reviewWatermark,
        clientName: args.clientName,
        proposalVersion: args.proposalVersion,
        galleryLang: nonBlank(args.galleryLang) ?? "zh",
      };
      const items = itemsOf(ctx, args.assetIds);
      ctx.download(galleryFileName(args.destPath), buildGalleryPage(items, options), HTML_MIME);
      return items.length;
    },

    exportRecipePack: async () => 2,
    importRecipePack: async () => {
      const template = vault().prompt_templates[0];
      return [
        {
          template_id: template?.id ?? "tpl_demo_imported",
          template_title: template?.title ?? "导入的配方",
          imported_media_count: 1,
        },
        buildOverview(ctx),
      ];
    },
    exportDiagnosticBundle: async (destPath) => ({ dest_path: destPath, size_bytes: 18_420, files_included: 5 }),
    writeBase64File: async () => 64_000,
    exportAsset: async (_fileAbsPath, destPath) => destPath,
    copyImageToClipboard: async () => null,
    shareAssetToAi: async ({ assetId }) => {
      const item = findAsset(vault(), assetId)?.item;
      const packDir = `/Users/demo/Library/Caches/Brevonix/ai-share/${assetId}`;
      return {
        asset_id: assetId,
        pack_dir: packDir,
        context_md_path: `${packDir}/context.md`,
        frame_paths: [],
        clipboard_written: true,
        summary_text: `已为「${item?.title ?? assetId}」生成 AI 协作上下文包（提示词、血缘与正文摘录）。`,
      };
    },

    inspectEagleLibrary: async (libraryPath) => {
      const packaged = /\.(eaglepack|zip)$/i.test(libraryPath);
      const name = lastPathSegment(libraryPath).replace(/\.(library|eaglepack|zip)$/i, "");
      return {
        library_path: libraryPath,
        library_name: name,
        source_kind: packaged ? "eaglepack" : "library",
        total_items: packaged ? 36 : 1280,
        deleted_items: packaged ? 0 : 14,
        folder_count: packaged ? 3 : 42,
        locked_folder_count: packaged ? 0 : 1,
        tag_group_count: packaged ? 1 : 6,
        smart_folder_count: packaged ? 0 : 4,
        thumbnail_count: packaged ? 36 : 1266,
        unique_tag_count: packaged ? 12 : 318,
        total_bytes: packaged ? 48_000_000 : 3_600_000_000,
        format_counts: (packaged ? { png: 30, jpg: 6 } : { png: 820, jpg: 390, gif: 40, mp4: 30 }) as Record<string, number>,
        sample_titles: ["海报初稿", "角色三视图", "产品渲染", "Logo 草图", "配色板", "分镜 01"].slice(0, packaged ? 3 : 6),
      };
    },
    importEagleLibrary: async (input) => {
      const packaged = /\.(eaglepack|zip)$/i.test(input.libraryPath);
      const newVaultName = nonBlank(input.newVaultName);
      const parent = (nonBlank(input.createNewVaultParent) ?? DEMO_PICTURES_DIR).replace(/\/+$/, "");
      return {
        target_vault_path: newVaultName ? `${parent}/${newVaultName}` : DEMO_VAULT_PATH,
        imported_count: packaged ? 36 : 1266,
        deduplicated_count: packaged ? 0 : 12,
        skipped_deleted_count: packaged || input.includeDeleted ? 0 : 14,
        failed_count: packaged ? 0 : 2,
        created_projects_count: packaged ? 3 : 42,
        migrated_tag_groups_count: packaged ? 1 : 6,
        migrated_smart_folders_count: packaged ? 0 : 4,
        migrated_comments_count: packaged ? 2 : 57,
        imported_asset_ids: [],
        warnings: packaged ? [] : ["2 个条目的原始文件缺失，已跳过"],
        stopped: false,
      };
    },
    pushToEagle: async () => "已推送到 Eagle",
    inspectChatGptExport: async ({ sourcePath }) => ({
      source_path: sourcePath,
      source_kind: /\.zip$/i.test(sourcePath) ? "zip" : /\.json$/i.test(sourcePath) ? "json" : "directory",
      total_conversations: 214,
      conversations_with_images: 37,
      total_ai_images: 152,
      matched_images: 152,
      available_local_files: 131,
      already_in_vault: 9,
      missing_remote_files: 12,
      earliest_ts: Date.now() - 400 * 86_400_000,
      latest_ts: Date.now() - 86_400_000,
      sample_conversations: [
        { external_conv_id: "demo-conv-1", title: "青柠气泡水主视觉", image_count: 12, created_at: Date.now() - 3 * 86_400_000 },
        { external_conv_id: "demo-conv-2", title: "夏日海报", image_count: 8, created_at: Date.now() - 9 * 86_400_000 },
      ],
    }),
    importChatGptExport: async () => {
      const first = liveAssets(vault())[0]?.item.id;
      return {
        scanned: 152,
        added: 131,
        skipped_existing: 9,
        missing_remote: 12,
        failed: 0,
        pending_backfill_total: 12,
        imported_asset_ids: first ? [first] : [],
        cancelled: false,
      };
    },
    getPendingBackfill: async () => ({ items: [], updated_at: Date.now() }),
    clearPendingBackfill: async () => null,
    ingestAnnotatedRef: async ({ parentAssetId }) => parentAssetId,
    // The demonstration keeps no files: the page never stages uploads here.
    stageUploadChunk: async () => {
      throw new Error("演示模式不接收上传的文件");
    },
    discardStagedUpload: async () => false,
  } satisfies DemoMethodGroup;
}
