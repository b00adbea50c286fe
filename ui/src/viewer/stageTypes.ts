import type { AssetDetail } from "../bridge/records.ts";
import type { StageAsset } from "./stageModel.ts";

/** One edit a stage hands to the viewer, which sends it as an asset edit. */
export interface StageEdit {
  mode: "overwrite" | "new_version";
  textContent?: string | null;
  bytesBase64?: string | null;
  fileName?: string | null;
  mimeType?: string | null;
  mediaType?: string | null;
  title?: string | null;
  editNote?: string | null;
}

/** What the viewer lends a stage; every handler is optional. */
export interface StageHandlers {
  saveTextVersion?(content: string, note: string): Promise<void>;
  saveAssetEdit?(edit: StageEdit): Promise<AssetDetail | null>;
  assetMutated?(detail: AssetDetail | null, message: string): void;
  extractVideoFrame?(dataUrl: string, seconds: number, setAsCover: boolean): Promise<void>;
  extractSlideImages?(): Promise<void>;
  extractDocumentImages?(): Promise<void>;
  notify?(message: string): void;
  copyText?(text: string, label: string): void;
  openExternally?(): void;
  exportOriginal?(): void;
}

export interface StageProps {
  asset: StageAsset;
  /** The full text of text-born kinds; null while it loads. */
  text: string | null;
  handlers: StageHandlers;
  branding?: { enabled: boolean; name: string; tagline: string; accent: string } | null;
}
