import { fileExtension, kindFromMimeAndName } from "../../media/mediaKinds.ts";
import type { DemoContext } from "./context.ts";
import { archiveEntryPreview } from "./readers.ts";
import {
  base36Now,
  baseName,
  clone,
  derivedTextFacts,
  lastPathSegment,
  newId,
  nonBlank,
  svgDataUrl,
  textList,
  textOrNull,
  unique,
} from "./helpers.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";
import { setCover } from "./libraryEdits.ts";
import { vaultFilePath } from "./sampleVault.ts";
import type { AssetListItem, DemoAsset, PreviewSlide } from "./types.ts";
import { assetDetail, chainMembers, findAsset, mediaKindOf, pushUndo, refreshVersionCounts } from "./vaultModel.ts";
import { DEMO_MEDIA_ROOT } from "./vaultIdentity.ts";

/** An empty list item for an asset that has no source to copy from. */
function blankItem(id: string): AssetListItem {
  return {
    id,
    root_asset_id: id,
    media_type: "image",
    mime_type: "image/png",
    file_name: null,
    title: null,
    origin_type: "quick_capture",
    provider: "manual",
    model: null,
    user_prompt: null,
    revised_prompt: null,
    conversation_title: null,
    canonical_url: null,
    external_msg_id: null,
    batch_id: null,
    batch_size: 0,
    project_id: null,
    project_ids: [],
    category_id: null,
    tags: [],
    width: null,
    height: null,
    duration_ms: null,
    page_count: null,
    word_count: null,
    code_language: null,
    text_excerpt: null,
    extracted_text: null,
    preview_meta: null,
    file_size: 0,
    dominant_hex: null,
    rating: 0,
    is_favorite: false,
    is_archived: false,
    is_cover: true,
    workflow_status: "draft",
    publish_records: [],
    has_psd_source: false,
    annotation_count: 0,
    source_created_at: Date.now(),
    version_count: 1,
    thumb_url: "",
    original_url: "",
  };
}

function newAsset(item: AssetListItem, extra: Partial<DemoAsset> = {}): DemoAsset {
  return {
    item,
    notes: null,
    thread_context: null,
    sha256: item.id,
    file_abs_path: vaultFilePath(item.id, item.file_name),
    palette: [],
    ...extra,
  };
}

/** A new version of `source`: its fields copied, joined to its lineage chain, not the cover. */
export function versionOf(source: DemoAsset, id: string, fields: Partial<AssetListItem>): DemoAsset {
  const item: AssetListItem = {
    ...clone(source.item),
    id,
    root_asset_id: source.item.root_asset_id,
    is_cover: false,
    is_archived: false,
    batch_id: null,
    batch_size: 0,
    publish_records: [],
    annotation_count: 0,
    source_created_at: Date.now(),
    ...fields,
  };
  return newAsset(item, { palette: [...source.palette], thread_context: source.thread_context });
}

/** Text facts of a text asset whose content changed; an SVG also becomes its own picture. */
function applyText(asset: DemoAsset, content: string): void {
  const facts = derivedTextFacts(content);
  asset.textContent = content;
  Object.assign(asset.item, facts, { extracted_text: content });
  if (mediaKindOf(asset.item) === "svg") {
    asset.item.thumb_url = svgDataUrl(content);
    asset.item.original_url = asset.item.thumb_url;
  }
}

/** A data URL for pasted image data: kept when it is an image data URL, wrapped when it is bare base64. */
function imageDataUrl(data: string, mimeType = "image/png"): string {
  if (data.startsWith("data:")) return data.startsWith("data:image/") ? data : "";
  return `data:${mimeType};base64,${data}`;
}

const VERSION_SUFFIX = /\s*[(（]\s*V\d+[^()（）]*[)）]\s*$/u;

function titleOf(item: AssetListItem): string {
  return item.title || item.file_name || item.id;
}

/** The new image size of a quick edit: rotation, crop fractions, then an explicit target. */
export function quickEditSize(
  base: { width: number | null; height: number | null },
  request: Record<string, unknown>,
): { width: number; height: number } {
  const rotation = ((Math.round(Number(request.rotate_deg) || 0) % 360) + 360) % 360;
  let width = base.width || 1024;
  let height = base.height || 1024;
  if (rotation === 90 || rotation === 270) [width, height] = [height, width];
  const fraction = (value: unknown) => (typeof value === "number" && value > 0 && value <= 1 ? value : 1);
  const croppedWidth = Math.max(1, Math.round(width * fraction(request.crop_w)));
  const croppedHeight = Math.max(1, Math.round(height * fraction(request.crop_h)));
  const targetWidth = typeof request.width === "number" && request.width > 0 ? request.width : 0;
  const targetHeight = typeof request.height === "number" && request.height > 0 ? request.height : 0;
  const resultWidth = targetWidth || croppedWidth;
  const resultHeight =
    targetHeight || Math.round(Math.max(1, (croppedHeight * resultWidth) / Math.max(1, croppedWidth)));
  return { width: resultWidth, height: resultHeight };
}

const IMAGE_MIME: Record<string, string> = { jpg: "image/jpeg", webp: "image/webp" };

function slidesAfterEdits(slides: PreviewSlide[], edits: unknown): PreviewSlide[] {
  const list = Array.isArray(edits) ? (edits as Array<Record<string, unknown>>) : [];
  return slides.map((slide) => {
    const edit = list.find((entry) => entry.index === slide.index);
    if (!edit) return { ...slide, bullets: [...slide.bullets] };
    return {
      index: slide.index,
      title: typeof edit.title === "string" ? edit.title : slide.title,
      bullets: Array.isArray(edit.bullets) ? textList(edit.bullets) : [...slide.bullets],
      notes: typeof edit.notes === "string" ? edit.notes : slide.notes,
    };
  });
}

function slidesText(slides: PreviewSlide[]): string {
  return slides.map((slide) => [`[Slide ${slide.index}] ${slide.title}`, ...slide.bullets].join("\n")).join("\n\n");
}

const isOverwrite = (mode: unknown) => typeof mode === "string" && mode.toLowerCase() === "overwrite";

/** Methods that make new assets from existing ones, or change one in place. */
export function derivedVersionMethods(ctx: DemoContext) {
  const vault = () => ctx.vault;
  const insert = (...assets: DemoAsset[]) => {
    vault().assets.unshift(...assets);
  };
  const link = (parent: DemoAsset, child: DemoAsset, edgeType: string) => {
    vault().edges.push({ parent_asset_id: parent.item.id, child_asset_id: child.item.id, edge_type: edgeType });
  };
  const require = (assetId: unknown, message: string) => {
    const asset = findAsset(vault(), assetId);
    if (!asset) throw new Error(message);
    return asset;
  };
  const detail = (asset: DemoAsset) => assetDetail(vault(), asset.item.id);

  const saveAssetEdit: NonNullable<DemoMethodGroup["saveAssetEdit"]> = async (input) => {
    const source = require(input.assetId, "Asset not found");
    const text = textOrNull(input.textContent);
    const bytes = textOrNull(input.bytesBase64);
    if (isOverwrite(input.mode)) {
      pushUndo(vault(), `覆盖编辑 ${titleOf(source.item)}`);
      if (text !== null) applyText(source, text);
      else if (bytes !== null) source.item.file_size = Math.round((bytes.length * 3) / 4);
      if (input.editNote != null) source.notes = input.editNote;
      return detail(source);
    }
    refreshVersionCounts(vault());
    const mimeType = nonBlank(input.mimeType) ?? source.item.mime_type;
    const version = versionOf(source, newId("ast_edit"), {
      media_type: nonBlank(input.mediaType) ?? source.item.media_type,
      mime_type: mimeType,
      file_name: nonBlank(input.fileName) ?? source.item.file_name,
      title: nonBlank(input.title) ?? `${titleOf(source.item)} (V${source.item.version_count + 1})`,
      origin_type: "local_edit",
    });
    version.notes = nonBlank(input.editNote) ?? "在线修订保存为新版本";
    if (text !== null) applyText(version, text);
    else if (bytes !== null) {
      version.item.file_size = Math.round((bytes.length * 3) / 4);
      if (mediaKindOf(version.item) === "image") {
        version.item.thumb_url = imageDataUrl(bytes, mimeType);
        version.item.original_url = version.item.thumb_url;
      }
    }
    insert(version);
    link(source, version, mediaKindOf(version.item) !== mediaKindOf(source.item) ? "cross_modal_derive" : "local_edit");
    if (input.setAsCover === true) setCover(vault(), version);
    return detail(version);
  };

  return {
    ingestClipboardImage: async ({ imageBase64, projectId, categoryId }) => {
      const item = blankItem(newId("ast_clip"));
      const media = imageDataUrl(imageBase64);
      Object.assign(item, {
        file_name: "clipboard.png",
        title: "剪贴板粘贴图片",
        tags: ["剪贴板"],
        width: 1024,
        height: 1024,
        file_size: imageBase64.length,
        project_id: nonBlank(projectId),
        project_ids: nonBlank(projectId) ? [projectId!.trim()] : [],
        category_id: nonBlank(categoryId),
        thumb_url: media,
        original_url: media,
      });
      insert(newAsset(item));
      return item.id;
    },

    ingestTextArtifact: async (request) => {
      const parent = findAsset(vault(), request.parent_asset_id);
      const content = textOrNull(request.content) ?? "";
      const mediaType = nonBlank(request.media_type) ?? "document";
      const item = blankItem(newId("ast_cap"));
      Object.assign(item, {
        media_type: mediaType,
        mime_type: nonBlank(request.mime_type) ?? "text/plain",
        file_name: textOrNull(request.file_name),
        title: textOrNull(request.title),
        // As the core decides it: a version under a parent is a local edit, else an AI artifact.
        origin_type: parent ? "local_edit" : "ai_artifact",
        provider: nonBlank(request.provider) ?? "manual",
        user_prompt: textOrNull(request.user_prompt),
        project_id: nonBlank(request.project_id) ?? parent?.item.project_id ?? null,
        category_id: nonBlank(request.category_id) ?? parent?.item.category_id ?? null,
        tags: Array.isArray(request.tags) ? textList(request.tags) : ["快速新建"],
        code_language: nonBlank(request.code_language) ?? mediaType,
        preview_meta: {
          line_count: Math.max(1, content.split("\n").length),
          has_scripts: /<script\b/i.test(content),
        },
        rating: 4,
        is_cover: !parent,
      });
      if (item.project_id) item.project_ids = [item.project_id];
      if (parent) item.root_asset_id = parent.item.root_asset_id;
      const asset = newAsset(item);
      applyText(asset, content);
      if (mediaKindOf(item) === "svg") Object.assign(item, { width: 760, height: 400 });
      insert(asset);
      if (parent) link(parent, asset, nonBlank(request.lineage_edge_type) ?? "cross_modal_derive");
      return { asset_id: item.id, root_asset_id: item.root_asset_id, deduplicated: false, vault_ready: true };
    },

    updateTextArtifactVersion: async ({ parentAssetId, content, title, editNote, setAsCover }) => {
      const parent = require(parentAssetId, "Parent asset not found");
      const n = chainMembers(vault(), parent.item.root_asset_id).length + 1;
      const baseTitle = (nonBlank(title) ?? nonBlank(parent.item.title) ?? "修订稿").replace(VERSION_SUFFIX, "");
      const version = versionOf(parent, newId("ast_ver"), {
        title: `${baseTitle} (V${n} 在线修订)`,
        origin_type: "local_edit",
      });
      version.notes = nonBlank(editNote) ?? `从 V${n - 1} 在线修订保存`;
      applyText(version, content);
      insert(version);
      link(parent, version, "local_edit");
      if (setAsCover !== false) setCover(vault(), version);
      return detail(version);
    },

    extractVideoFrame: async ({ videoAssetId, frameBase64, timestampMs, title, notes }) => {
      const video = require(videoAssetId, "Video asset not found");
      const label = typeof timestampMs === "number" ? `${(timestampMs / 1000).toFixed(1)}s` : "关键帧";
      const media = imageDataUrl(frameBase64);
      const frame = versionOf(video, newId("ast_frame"), {
        media_type: "image",
        mime_type: "image/png",
        file_name: `frame-${label}.png`,
        title: nonBlank(title) ?? `${video.item.title || "视频"} · 抽帧 (${label})`,
        tags: unique([...video.item.tags, "视频抽帧"]),
        width: video.item.width ?? 1280,
        height: video.item.height ?? 720,
        duration_ms: null,
        file_size: Math.round((frameBase64.length * 3) / 4),
        thumb_url: media,
        original_url: media,
        origin_type: "video_frame",
      });
      frame.notes = textOrNull(notes);
      insert(frame);
      link(video, frame, "video_frame_extract");
      return detail(frame);
    },

    extractPptxImages: async (assetId) => {
      const deck = require(assetId, "PPT asset not found");
      const stamp = base36Now();
      const images = ["kv-v3.svg", "product-still.svg"].map((file, index) =>
        versionOf(deck, `ast_pptx_img_${stamp}_${index}`, {
          media_type: "image",
          mime_type: "image/png",
          file_name: `slide-image-${index + 1}.png`,
          title: `${titleOf(deck.item)} · 配图 ${index + 1}`,
          tags: unique([...deck.item.tags, "PPT拆图"]),
          workflow_status: "ready",
          width: 1024,
          height: 1024,
          page_count: null,
          preview_meta: null,
          extracted_text: null,
          text_excerpt: null,
          thumb_url: `${DEMO_MEDIA_ROOT}${file}`,
          original_url: `${DEMO_MEDIA_ROOT}${file}`,
        }),
      );
      insert(...images);
      for (const image of images) link(deck, image, "cross_modal_derive");
      return images.map((image) => clone(image.item));
    },

    extractDocxImages: async (assetId) => {
      const doc = require(assetId, `文档资产不存在: ${assetId}`);
      const baseTitle = nonBlank(doc.item.title) ?? "DOCX 文档";
      const image = versionOf(doc, `ast_docx_img_${base36Now()}_0`, {
        media_type: "image",
        mime_type: "image/png",
        file_name: "image1.png",
        title: `${baseTitle} · 插图 #01`,
        tags: unique([...doc.item.tags, "DOCX 拆图"]),
        width: 1024,
        height: 768,
        page_count: null,
        preview_meta: null,
        extracted_text: null,
        text_excerpt: null,
        thumb_url: `${DEMO_MEDIA_ROOT}product-still.svg`,
        original_url: `${DEMO_MEDIA_ROOT}product-still.svg`,
      });
      insert(image);
      link(doc, image, "cross_modal_derive");
      return [clone(image.item)];
    },

    quickEditImage: async (request) => {
      const source = require(request.asset_id, "图像资产不存在");
      const { width, height } = quickEditSize(source.item, request);
      if (isOverwrite(request.mode)) {
        pushUndo(vault(), `快捷修图 ${source.item.title || source.item.id}`);
        Object.assign(source.item, { width, height });
        return detail(source);
      }
      const format = (nonBlank(request.format) ?? "original").toLowerCase();
      const ext = format === "original" ? "png" : format;
      const version = versionOf(source, newId("ast_edit"), {
        width,
        height,
        mime_type: IMAGE_MIME[ext] ?? "image/png",
        file_name: `${baseName(source.item.file_name ?? source.item.id)}_${width}x${height}.${ext}`,
        title: `${titleOf(source.item)} · ${width}×${height} ${ext.toUpperCase()}`,
        origin_type: "manual_edit",
      });
      insert(version);
      link(source, version, "manual_edit");
      return detail(version);
    },

    deriveProImagePng: async (assetId) => {
      const source = require(assetId, "Image asset not found");
      const version = versionOf(source, newId("ast_png"), {
        media_type: "image",
        mime_type: "image/png",
        file_name: `${baseName(source.item.file_name ?? source.item.id)}-preview.png`,
        title: `${titleOf(source.item)} · 高清 PNG`,
        tags: unique([...source.item.tags, "高清PNG派生"]),
      });
      insert(version);
      link(source, version, "cross_modal_derive");
      return detail(version);
    },

    saveAssetEdit,

    saveSpreadsheetEdit: async ({ assetId, mode, sheets, editNote, setAsCover }) => {
      const source = require(assetId, `表格资产不存在: ${assetId}`);
      const separator = fileExtension(source.item.file_name ?? "") === "tsv" ? "\t" : ",";
      const first = Array.isArray(sheets) ? (sheets[0] as { rows?: unknown } | undefined) : undefined;
      const rows = Array.isArray(first?.rows) ? (first.rows as unknown[]) : [];
      const quoted = (cell: string) =>
        cell.includes(separator) || /["\r\n]/.test(cell) ? `"${cell.replaceAll('"', '""')}"` : cell;
      const text = rows
        .map((row) => (Array.isArray(row) ? row.map((cell) => quoted(String(cell ?? ""))).join(separator) : ""))
        .join("\n");
      const note = editNote ?? (isOverwrite(mode) ? null : "表格单元格在线修订");
      return saveAssetEdit({ assetId, mode, textContent: text, editNote: note, setAsCover });
    },

    patchPptxSlides: async ({ assetId, mode, edits, editNote }) => {
      const deck = require(assetId, `演示文稿资产不存在: ${assetId}`);
      const slides = slidesAfterEdits(deck.item.preview_meta?.slides ?? [], edits);
      if (isOverwrite(mode)) {
        pushUndo(vault(), `覆盖修订 PPTX：${deck.item.title || deck.item.file_name || deck.item.id}`);
        deck.item.preview_meta = { ...deck.item.preview_meta, slides };
        deck.item.extracted_text = slidesText(slides);
        if (editNote != null) deck.notes = editNote;
        return detail(deck);
      }
      refreshVersionCounts(vault());
      const version = versionOf(deck, newId("ast_ppt_edit"), {
        title: `${titleOf(deck.item)} (V${deck.item.version_count + 1})`,
        preview_meta: { ...clone(deck.item.preview_meta), slides },
        extracted_text: slidesText(slides),
        origin_type: "local_edit",
      });
      version.notes = nonBlank(editNote ?? "PPTX 页内文案修订");
      insert(version);
      link(deck, version, "local_edit");
      return detail(version);
    },

    trimOrConvertMediaAsset: async ({ assetId, action, mode, startMs, endMs, title, editNote }) => {
      if (!(endMs > startMs + 50)) throw new Error("裁切区间无效：结束时间必须大于开始时间至少 0.05 秒");
      const source = require(assetId, `媒体资产不存在: ${String(assetId)}`);
      const duration = endMs - startMs;
      if (isOverwrite(mode) && action === "trim") {
        pushUndo(vault(), "原地裁切媒体片段");
        source.item.duration_ms = duration;
        if (editNote != null) source.notes = editNote;
        return detail(source);
      }
      const name = source.item.file_name;
      const dot = name ? name.lastIndexOf(".") : -1;
      const stem = name && dot >= 0 ? name.slice(0, dot) : source.item.title || "clip";
      const ext = name && dot >= 0 ? name.slice(dot + 1).toLowerCase() : source.item.media_type === "audio" ? "mp3" : "mp4";
      const base = source.item.title || stem;
      const [fields, generated]: [Partial<AssetListItem>, string] =
        action === "gif"
          ? [{ media_type: "image", mime_type: "image/gif", file_name: `${stem}_clip.gif`, duration_ms: null }, `${base} · GIF 动图`]
          : action === "extract_audio"
            ? [
                { media_type: "audio", mime_type: "audio/mp4", file_name: `${stem}_audio.m4a`, duration_ms: duration },
                `${base} · 抽离音轨`,
              ]
            : [
                { file_name: `${stem}_trim.${ext}`, duration_ms: duration },
                `${base} · 片段 ${Math.floor(startMs / 1000)}s-${Math.floor(endMs / 1000)}s`,
              ];
      const version = versionOf(source, newId("ast_media"), {
        ...fields,
        title: nonBlank(title) ?? generated,
        origin_type: "local_edit",
      });
      version.notes = textOrNull(editNote);
      insert(version);
      link(source, version, mediaKindOf(version.item) !== mediaKindOf(source.item) ? "cross_modal_derive" : "local_edit");
      return detail(version);
    },

    extractArchiveEntries: async (assetId, entryPaths) => {
      const archive = require(assetId, "Archive not found");
      const stamp = base36Now();
      const entries = entryPaths.map((path, index) => {
        const preview = archiveEntryPreview(archive.item.file_name ?? archive.item.id, path);
        const name = lastPathSegment(path) || path;
        const entry = versionOf(archive, `ast_unzip_${stamp}_${index}`, {
          media_type: kindFromMimeAndName(preview.mime_type, name),
          mime_type: preview.mime_type,
          file_name: name,
          title: name,
          preview_meta: null,
          thumb_url: "",
          original_url: "",
          origin_type: "archive_extract",
        });
        entry.notes = `从压缩包「${archive.item.file_name ?? archive.item.id}」解出：${path}`;
        applyText(entry, preview.text_content);
        return entry;
      });
      insert(...entries);
      for (const entry of entries) link(archive, entry, "cross_modal_derive");
      return entries.map((entry) => clone(entry.item));
    },

    executeApprovedCliAction: async ({ pluginId, actionId, assetId, trustPermanently }) => {
      const plugin = ctx.services.plugins.find((record) => record.manifest.id === pluginId);
      const action = plugin?.manifest.cliActions.find((entry) => entry.id === actionId);
      // The core's texts: an unknown or switched-off plug-in, then an action it does not declare.
      if (!plugin || !plugin.enabled) throw new Error("插件未启用");
      if (!action) throw new Error(`未声明的 CLI 动作：${actionId}`);
      if (trustPermanently === true) {
        plugin.trusted_cli_actions = unique([...plugin.trusted_cli_actions, actionId]);
      }
      ctx.services.pluginLog.push({
        timestamp_ms: Date.now(),
        plugin_id: pluginId,
        level: "info",
        message: `已执行 CLI 动作：${action.label}`,
      });
      const source = findAsset(vault(), assetId);
      if (source) {
        const output = versionOf(source, newId("ast_cli"), {
          title: `${titleOf(source.item)} · ${action.label}`,
          provider: `cli:${pluginId}`,
          tags: unique([...source.item.tags, "CLI处理"]),
          origin_type: "local_edit",
        });
        insert(output);
      }
      const binary = action.binary;
      return {
        exit_code: 0,
        stdout: `${binary} · ${action.label}: done`,
        stderr: "",
        resolved_binary: binary === "sips" ? "/usr/bin/sips" : `/opt/homebrew/bin/${binary}`,
      };
    },
  } satisfies DemoMethodGroup;
}
