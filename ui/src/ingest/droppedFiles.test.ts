import { describe, expect, it, vi } from "vitest";
import type { StagedUploadChunkInput } from "../bridge/nativeApi.ts";
import {
  droppedItems,
  stageFile,
  UploadCancelled,
  walkDrop,
  type DroppedEntry,
  type StagingApi,
} from "./droppedFiles.ts";

// A folder entry whose reader answers in batches of `batch`, as Chromium does with 100.
function folder(name: string, children: DroppedEntry[], batch = 2): DroppedEntry {
  return {
    isFile: false,
    isDirectory: true,
    name,
    createReader() {
      let at = 0;
      return {
        readEntries(success) {
          const next = children.slice(at, at + batch);
          at += next.length;
          setTimeout(() => success(next), 0);
        },
      };
    },
  };
}

function fileEntry(name: string): DroppedEntry {
  return {
    isFile: true,
    isDirectory: false,
    name,
    file(success) {
      success(new File([name], name));
    },
  };
}

const accepts = (name: string) => /\.(png|pdf|mp4)$/.test(name);

describe("walking a dropped folder", () => {
  it("takes every batch of every nested folder, passing over hidden and foreign files", async () => {
    const tree = folder("shoot", [
      fileEntry("a.png"),
      fileEntry("notes.exe"),
      fileEntry(".DS_Store.png"),
      folder("day-1", [fileEntry("b.png"), fileEntry("c.pdf"), fileEntry("d.png"), folder("deep", [fileEntry("e.mp4")])]),
      folder(".git", [fileEntry("packed.png")]),
      fileEntry("f.png"),
    ]);
    const loose = new File(["x"], "loose.txt");
    const walked = await walkDrop([{ entry: tree, file: null }, { entry: null, file: loose }], accepts);
    expect(walked.folderFiles.map((f) => f.name)).toEqual(["a.png", "b.png", "c.pdf", "d.png", "e.mp4", "f.png"]);
    expect(walked.looseFiles).toEqual([loose]);
    expect(walked.folders).toBe(3);
    expect(walked.skipped).toBe(2); // notes.exe and the hidden file
  });

  it("reads the items while the drop lasts: entries where the browser gives them, else the files", () => {
    const entry = fileEntry("x.png");
    const withEntries = {
      items: [
        { kind: "file", webkitGetAsEntry: () => entry, getAsFile: () => null },
        { kind: "string", webkitGetAsEntry: () => null, getAsFile: () => null },
      ],
      files: [],
    } as unknown as DataTransfer;
    expect(droppedItems(withEntries)).toEqual([{ entry, file: null }]);
    const file = new File(["x"], "y.png");
    expect(droppedItems({ items: [], files: [file] } as unknown as DataTransfer)).toEqual([{ entry: null, file }]);
    expect(droppedItems(null)).toEqual([]);
  });
});

function recordingApi(failAt: number | null = null) {
  const chunks: StagedUploadChunkInput[] = [];
  const api: StagingApi = {
    stageUploadChunk: vi.fn(async (input: StagedUploadChunkInput) => {
      if (failAt !== null && input.offset >= failAt) throw "The chunk starts at offset 1, but 0 bytes are staged";
      chunks.push(input);
      const received = input.offset + atob(input.dataBase64).length;
      return { received, path: input.done ? `/vault/assets/working/.bw_tmp_upload-x/${input.fileName}` : null };
    }),
    discardStagedUpload: vi.fn(async () => true),
  };
  return { api, chunks };
}

describe("staging a file", () => {
  // Chunks of 6 bytes stand for the real ones.
  const CHUNK = 6;
  const bytes = new Uint8Array(CHUNK * 2 + 5).map((_, i) => (i * 37) % 256);
  const big = new File([bytes], "clip.mp4");

  it("sends the file in order in chunks of the set size and answers the staged path", async () => {
    const { api, chunks } = recordingApi();
    const progress: number[] = [];
    const staged = await stageFile(api, big, { chunkBytes: CHUNK, onProgress: (sent) => progress.push(sent) });
    expect(staged.path).toBe("/vault/assets/working/.bw_tmp_upload-x/clip.mp4");
    expect(chunks.map((c) => [c.offset, c.done])).toEqual([
      [0, false],
      [CHUNK, false],
      [CHUNK * 2, true],
    ]);
    expect(new Set(chunks.map((c) => c.uploadId)).size).toBe(1);
    expect(chunks[0]!.uploadId).toMatch(/^[A-Za-z0-9-]{8,64}$/);
    const joined = chunks.map((c) => atob(c.dataBase64)).join("");
    expect(Uint8Array.from(joined, (c) => c.charCodeAt(0))).toEqual(bytes);
    expect(progress).toEqual([CHUNK, CHUNK * 2, bytes.length]);
    expect(api.discardStagedUpload).not.toHaveBeenCalled();

    // An empty file is one last chunk of nothing.
    const { api: emptyApi, chunks: emptyChunks } = recordingApi();
    await stageFile(emptyApi, new File([], "empty.pdf"));
    expect(emptyChunks.map((c) => [c.offset, c.dataBase64, c.done])).toEqual([[0, "", true]]);
  });

  it("discards what was staged when a chunk fails or the upload is cancelled", async () => {
    const { api } = recordingApi(CHUNK);
    await expect(stageFile(api, big, { chunkBytes: CHUNK })).rejects.toBe("The chunk starts at offset 1, but 0 bytes are staged");
    const failedId = vi.mocked(api.stageUploadChunk).mock.calls[0]![0].uploadId;
    expect(api.discardStagedUpload).toHaveBeenCalledWith(failedId);

    const { api: cancelled, chunks } = recordingApi();
    const controller = new AbortController();
    const upload = stageFile(cancelled, big, { chunkBytes: CHUNK, signal: controller.signal, onProgress: () => controller.abort() });
    await expect(upload).rejects.toBeInstanceOf(UploadCancelled);
    expect(chunks).toHaveLength(1);
    expect(cancelled.discardStagedUpload).toHaveBeenCalledWith(chunks[0]!.uploadId);
  });
});
