import { lazy, Suspense } from "react";
import type { JsonObject, VaultOverviewState } from "../bridge/records.ts";
import type { Scope } from "../workspace/scope.ts";
import { SpecialView } from "./SpecialView.tsx";

const ConversationsView = lazy(() => import("../catalogue/ConversationsView.tsx"));
const TemplatesView = lazy(() => import("../catalogue/TemplatesView.tsx"));

/** What the views with their own module may use of the root: its state and its callbacks. */
export interface SpecialViewRoot {
  overview: JsonObject;
  selectScope(scope: Scope): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
  /** The view's own filter text (the search box while a view of its own is shown). */
  search?: string;
  /** Takes an overview a catalogue edit answered with. */
  storeOverview(next: VaultOverviewState): void;
  /** The gallery's current items. */
  galleryAssets?: readonly JsonObject[];
  /** Hands a prompt, assets and a style kit to the remix tray, where the root has one. */
  addToRemixTray?(prompt: string, assetIds: string[], styleKitId: string | null): void;
  /** The root's own recipe-pack import, where it has one. */
  importRecipePack?(): Promise<void>;
}

/**
 * The content area of a view with its own module (conversations, trails, templates, the browser
 * extension, the cockpit). Each view is a lazily loaded chunk; until it is built its frame shows.
 */
export function SpecialViewHost({ scope, title, root }: { scope: Scope; title: string; root: SpecialViewRoot }) {
  const frame = <SpecialView title={title} />;
  switch (scope.mode) {
    case "conversations":
      return (
        <Suspense fallback={frame}>
          <ConversationsView root={root} />
        </Suspense>
      );
    case "templates":
      return (
        <Suspense fallback={frame}>
          <TemplatesView root={root} />
        </Suspense>
      );
    default:
      return frame;
  }
}
