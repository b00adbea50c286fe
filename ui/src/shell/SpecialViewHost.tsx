import type { JsonObject } from "../bridge/records.ts";
import { ExtensionScopeView } from "../extension/ExtensionHosts.tsx";
import type { ExtensionPanel } from "../extension/useExtensionPanel.ts";
import type { Scope } from "../workspace/scope.ts";
import { SpecialView } from "./SpecialView.tsx";

/** What the views with their own module may use of the root: its state and its callbacks. */
export interface SpecialViewRoot {
  overview: JsonObject;
  selectScope(scope: Scope): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
  language: unknown;
  extension: ExtensionPanel;
}

/**
 * The content area of a view with its own module (conversations, trails, templates, the browser
 * extension, the cockpit). Each view is a lazily loaded chunk; until it is built its frame shows.
 */
export function SpecialViewHost({ scope, title, root }: { scope: Scope; title: string; root: SpecialViewRoot }) {
  switch (scope.mode) {
    case "extension":
      return <ExtensionScopeView panel={root.extension} language={root.language} title={title} />;
    default:
      return <SpecialView title={title} />;
  }
}
