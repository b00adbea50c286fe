import { lazy, Suspense } from "react";
import type { JsonObject, VaultOverviewState } from "../bridge/records.ts";
import type { Scope } from "../workspace/scope.ts";
import { SpecialView } from "./SpecialView.tsx";

const ConversationsView = lazy(() => import("../catalogue/ConversationsView.tsx"));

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
    default:
      return frame;
  }
}
