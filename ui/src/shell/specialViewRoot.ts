import type { AssetListItem, LineageNodeItem, PromptTemplateRecord, VaultOverviewState } from "../bridge/records.ts";
import type { ExtensionPanel } from "../extension/useExtensionPanel.ts";
import type { Scope } from "../workspace/scope.ts";

/** What the views with their own module may use of the root: its state and its callbacks. */
export interface SpecialViewRoot {
  /** Empty until the first overview has been read. */
  overview: Partial<VaultOverviewState>;
  selectScope(scope: Scope): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
  /** The view's own filter text (the search box while a view of its own is shown). */
  search?: string;
  /** Takes an overview a catalogue edit answered with. */
  storeOverview(next: VaultOverviewState): void;
  /** The gallery's current items. */
  galleryAssets?: readonly AssetListItem[];
  /** Hands a prompt, assets and a style kit to the remix tray, where the root has one. */
  addToRemixTray?(prompt: string, assetIds: string[], styleKitId: string | null): void;
  /** The root's own recipe-pack import, where it has one. */
  importRecipePack?(): Promise<void>;
  /** The chain the trails view opens first. */
  preferredRootId?: string | null;
  selectedAssetId?: string | null;
  setSelectedId?(id: string | null): void;
  /** Opens two versions of a chain side by side. */
  openCompare?(nodes: LineageNodeItem[], leftId: string | null, rightId: string | null): void;
  /** Opens one asset for viewing. */
  openAsset?(id: string): void;
  language?: unknown;
  /** A template drafted elsewhere (from an asset) for the templates view to open in its editor. */
  templateDraft?: PromptTemplateRecord | null;
  /** Tells the root that the draft is now in the editor. */
  takeTemplateDraft?(): void;
  /** The browser-extension page's state and actions, kept by the root. */
  extension?: ExtensionPanel;
  /** The smart organise dialog, the assistant drawer (with an instruction to preview at once, or none). */
  openSmartOrganize?(): void;
  openAssistant?(seed?: string | null): void;
  openCreditsCenter?(): void;
  importFiles?(): void;
  /** Shows the templates with this recipe draft open in the editor. */
  openTemplateDraft?(draft: PromptTemplateRecord): void;
}
