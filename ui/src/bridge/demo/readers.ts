import { fileExtension, kindFromMimeAndName } from "../../media/mediaKinds.ts";
import type { DemoContext } from "./context.ts";
import { runDemoMediaTask } from "./longJobs.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";
import { ARCHIVE_FILES } from "./sampleContent.ts";
import { assetDetail, findAsset, liveAssets } from "./vaultModel.ts";

const HOUR = 3_600_000;

/** One entry of an archive: the four sample files, else a one-line note naming it. */
export function archiveEntryPreview(archiveName: string, path: string) {
  const known = ARCHIVE_FILES.find(([entryPath]) => entryPath === path);
  const [mediaType, mimeType, text] = known
    ? [known[1], known[2], known[3]]
    : ["code", "text/plain", `// ${path} (from ${archiveName})\n`];
  return {
    path,
    size: text.length,
    media_type: mediaType,
    mime_type: mimeType,
    text_content: text,
    data_base64: null,
    truncated: false,
  };
}

const WHISPER_STATUS = {
  installed: false,
  venv_dir: "/Users/demo/Library/Application Support/Brevonix/whisper-venv",
  python_found: "/usr/bin/python3",
  python_version: "Python 3.11.9",
  ffmpeg_available: true,
  ffmpeg_has_subtitles_filter: true,
  default_model: "small",
  supported_models: ["tiny", "small", "medium", "large-v3-turbo"],
};

const BATCH_FOLDER = "AI 生成素材";
const BATCH_SIZE = 240;

/** The renders of the batch folder; one of them is damaged, so that a whole import shows a failure. */
function batchFiles(join: (name: string) => string) {
  return Array.from({ length: BATCH_SIZE }, (_, i) => {
    const name = `render-${String(i + 1).padStart(3, "0")}${i === BATCH_SIZE - 7 ? "-损坏" : ""}.png`;
    return {
      name,
      path: join(name),
      is_dir: false,
      ext: "png",
      size: 1_200_000 + 4_096 * i,
      modified_ms: Date.now() - i * 60_000,
      media_type: "image",
      previewable: false,
      preview_url: null,
    };
  });
}

const LOCAL_SHORTCUTS = [
  ["vault", "资产库", "/Users/demo/Pictures/QuonVault"],
  ["desktop", "桌面", "/Users/demo/Desktop"],
  ["downloads", "下载", "/Users/demo/Downloads"],
  ["pictures", "图片", "/Users/demo/Pictures"],
  ["documents", "文稿", "/Users/demo/Documents"],
].map(([id, label, path]) => ({ id: id!, label: label!, path: path!, kind: id! }));

/** Document and media readers and the media tools; all answers are fixed samples. */
export function readerMethods(ctx: DemoContext) {
  const vault = () => ctx.vault;
  const detailOr = (assetId: string | null | undefined) =>
    assetDetail(vault(), assetId ?? liveAssets(vault())[0]?.item.id ?? "");

  return {
    readSpreadsheetData: async (assetId) => {
      const asset = findAsset(vault(), assetId);
      if (!asset) throw new Error(`表格资产不存在: ${assetId}`);
      const fileName = asset.item.file_name ?? "";
      const ext = fileExtension(fileName);
      const format = ext === "tsv" ? "tsv" : ext === "xlsx" ? "xlsx" : "csv";
      const separator = ext === "tsv" ? "\t" : ",";
      const text = asset.textContent ?? asset.item.extracted_text ?? "";
      const lines = text.split(/\r?\n/).filter((line) => line.trim() !== "");
      const rows = lines.length > 0 ? lines.map((line) => line.split(separator)) : [["Column A", "Column B"], ["", ""]];
      return {
        asset_id: assetId,
        file_name: fileName,
        format,
        sheets: [{ name: format === "xlsx" ? (asset.item.preview_meta?.sheets?.[0]?.name ?? "Sheet1") : format === "tsv" ? "TSV" : "Sheet1", rows }],
        truncated: false,
      };
    },

    previewArchiveEntry: async (assetId, entryPath) => {
      // The core refuses names that would leave the archive; so does the demonstration.
      if (!entryPath || /^[/\\]/.test(entryPath) || entryPath.includes("\0") || entryPath.split(/[/\\]/).includes(".."))
        throw new Error("非法的压缩包内部路径（已拦截路径穿越）");
      return archiveEntryPreview(findAsset(vault(), assetId)?.item.file_name ?? assetId, entryPath);
    },

    readEpubBook: async (assetId) => {
      const asset = findAsset(vault(), assetId);
      const body = "夏天的第一口气泡，来自一颗刚切开的青柠。";
      return {
        asset_id: assetId,
        file_name: asset?.item.file_name ?? "sample.epub",
        title: asset?.item.title ?? "示例电子书",
        author: "青柠创意工作室",
        language: "zh-CN",
        description: "演示用的单章电子书。",
        cover_data_url: null,
        total_words: Array.from(body).length,
        chapters: [
          {
            index: 1,
            id: "ch_1",
            title: "第一章 · 气泡",
            href: "OEBPS/chapter-1.xhtml",
            html_body: `<h1>第一章 · 气泡</h1><p>${body}</p>`,
            plain_text: body,
            word_count: Array.from(body).length,
          },
        ],
      };
    },

    inspectSqliteDatabase: async (assetId) => {
      const asset = findAsset(vault(), assetId);
      return {
        asset_id: assetId,
        file_name: asset?.item.file_name ?? "sample.sqlite",
        file_size: asset?.item.file_size ?? 8192,
        page_size: 4096,
        tables: [
          {
            name: "items",
            kind: "table",
            row_count: 2,
            sql: "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL)",
            columns: [
              { name: "id", col_type: "INTEGER", not_null: false, pk: true },
              { name: "name", col_type: "TEXT", not_null: true, pk: false },
              { name: "price", col_type: "REAL", not_null: false, pk: false },
            ],
          },
        ],
        total_tables: 1,
      };
    },

    querySqliteDatabase: async ({ sql, limit }) => {
      // The same statement check as the core's console, on the first word only.
      const statement = (sql ?? "").trim();
      if (statement) {
        const word = (/^[A-Za-z]*/.exec(statement)?.[0] ?? "").toUpperCase();
        if (!["SELECT", "WITH", "PRAGMA", "EXPLAIN"].includes(word))
          throw new Error(`只读查数台仅允许 SELECT / WITH / PRAGMA / EXPLAIN（已拦截：${word}）`);
      }
      const all = [
        ["1", "青柠气泡水 330ml", "5.5"],
        ["2", "青柠气泡水 500ml", "7.9"],
      ];
      const rows = all.slice(0, Math.min(Math.max(limit ?? 100, 1), 500));
      return {
        columns: ["id", "name", "price"],
        rows,
        total_rows: rows.length < all.length && statement ? null : all.length,
        truncated: rows.length < all.length,
        elapsed_ms: 1,
      };
    },


    listLocalDirectory: async (dirPath) => {
      const trimmed = (dirPath ?? "/Users/demo/Desktop").replace(/\/+$/, "");
      const current = trimmed === "" ? "/" : trimmed;
      const segments = current.split("/").filter((part) => part !== "");
      const breadcrumbs: Array<[string, string]> = [["/", "/"]];
      segments.forEach((segment, i) => breadcrumbs.push([segment, `/${segments.slice(0, i + 1).join("/")}`]));
      const join = (name: string) => (current === "/" ? `/${name}` : `${current}/${name}`);
      const folder = (name: string) => ({
        name,
        path: join(name),
        is_dir: true,
        ext: "",
        size: 0,
        modified_ms: Date.now() - 2 * 86_400_000,
        media_type: "folder",
        previewable: false,
        preview_url: null,
      });
      // The folder of generated renders holds a batch large enough to watch an import run.
      const batch = current.endsWith(`/${BATCH_FOLDER}`);
      const files = batch
        ? batchFiles(join)
        : liveAssets(vault())
            .slice(0, 8)
            .map(({ item }, i) => {
              const name = item.file_name ?? item.id;
              return {
                name,
                path: join(name),
                is_dir: false,
                ext: fileExtension(name),
                size: 245_000 + 81_920 * i,
                modified_ms: Date.now() - i * HOUR,
                media_type: kindFromMimeAndName(null, name),
                previewable: true,
                preview_url: item.thumb_url || null,
              };
            });
      return {
        current_path: current,
        parent_path: current === "/" ? null : `/${segments.slice(0, -1).join("/")}`,
        breadcrumbs,
        shortcuts: LOCAL_SHORTCUTS.map((shortcut) => ({ ...shortcut })),
        folders: batch ? [] : [folder(BATCH_FOLDER), folder("客户交付")],
        files,
        total_files: files.length,
      };
    },

    transcribeMediaAsset: async ({ assetId, taskId }) => {
      await runDemoMediaTask(ctx, { kind: "transcribe", stageLabel: "本地 Whisper 语音识别", assetId, taskId });
      return { subtitle_asset: assetDetail(vault(), assetId), cue_count: 4, language: "zh", parent_transcript_updated: true };
    },
    burnSubtitlesIntoVideo: async ({ videoAssetId }) => assetDetail(vault(), videoAssetId),
    translateSubtitleAsset: async (request) => detailOr(typeof request.asset_id === "string" ? request.asset_id : null),
    getWhisperStatus: async () => ({ ...WHISPER_STATUS, supported_models: [...WHISPER_STATUS.supported_models] }),
    installWhisperVenv: async () => ({ ...WHISPER_STATUS, supported_models: [...WHISPER_STATUS.supported_models] }),
  } satisfies DemoMethodGroup;
}
