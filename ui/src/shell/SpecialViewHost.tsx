import type { JsonObject } from "../bridge/records.ts";
import type { Scope } from "../workspace/scope.ts";
import { SpecialView } from "./SpecialView.tsx";

/** What the views with their own module may use of the root: its state and its callbacks. */
export interface SpecialViewRoot {
  overview: JsonObject;
  selectScope(scope: Scope): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
}

/**
 * The content area of a view with its own module (conversations, trails, templates, the browser
 * extension, the cockpit). Each view is a lazily loaded chunk; until it is built its frame shows.
 */
export function SpecialViewHost({ scope, title }: { scope: Scope; title: string; root: SpecialViewRoot }) {
  switch (scope.mode) {
    default:
      return <SpecialView title={title} />;
  }
}
