import { lazy, Suspense } from "react";
import { ExtensionScopeView } from "../extension/ExtensionHosts.tsx";
import { unavailableMessage } from "../notices/unavailable.ts";
import type { Scope } from "../workspace/scope.ts";
import { SpecialView } from "./SpecialView.tsx";
import type { SpecialViewRoot } from "./specialViewRoot.ts";

const ConversationsView = lazy(() => import("../catalogue/ConversationsView.tsx"));
const TemplatesView = lazy(() => import("../catalogue/TemplatesView.tsx"));
const CreativeTrailsView = lazy(() => import("../catalogue/CreativeTrailsView.tsx"));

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
    case "trails":
      return (
        <Suspense fallback={frame}>
          <CreativeTrailsView root={{ ...root, preferredRootId: root.preferredRootId ?? scope.value ?? null }} />
        </Suspense>
      );
    case "extension":
      return root.extension ? <ExtensionScopeView panel={root.extension} language={root.language} title={title} /> : frame;
    default:
      // The cockpit comes with later work: until then its frame says so.
      return <SpecialView title={title} note={unavailableMessage(title)} />;
  }
}
