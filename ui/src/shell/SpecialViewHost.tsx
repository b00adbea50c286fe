import { lazy, Suspense } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { describeError } from "../errors/structuredError.ts";
import { ExtensionScopeView } from "../extension/ExtensionHosts.tsx";
import { unavailableMessage } from "../notices/unavailable.ts";
import type { Scope } from "../workspace/scope.ts";
import { SpecialView } from "./SpecialView.tsx";
import type { SpecialViewRoot } from "./specialViewRoot.ts";

const ConversationsView = lazy(() => import("../catalogue/ConversationsView.tsx"));
const TemplatesView = lazy(() => import("../catalogue/TemplatesView.tsx"));
const CreativeTrailsView = lazy(() => import("../catalogue/CreativeTrailsView.tsx"));
const WorkspaceCockpitView = lazy(() => import("../organise/WorkspaceCockpitView.tsx"));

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
    case "cockpit":
      return (
        <Suspense fallback={frame}>
          <CockpitScope root={root} />
        </Suspense>
      );
    default:
      return <SpecialView title={title} note={unavailableMessage(title)} />;
  }
}

function CockpitScope({ root }: { root: SpecialViewRoot }) {
  const projectName = (id: string) => (root.overview.projects ?? []).find((p) => p.id === id)?.name;
  return (
    <WorkspaceCockpitView
      onOpenProject={(id) => root.selectScope({ mode: "project", value: id, label: projectName(id) })}
      onOpenAllAssets={() => root.selectScope({ mode: "all" })}
      onOpenTemplates={() => root.selectScope({ mode: "templates" })}
      onOpenTrails={() => root.selectScope({ mode: "trails" })}
      onOpenUnassigned={() => root.selectScope({ mode: "unassigned" })}
      onOpenSmartOrganize={() => root.openSmartOrganize?.()}
      onOpenAssistantDrawer={(seed) => root.openAssistant?.(seed ?? null)}
      onOpenCreditsCenter={() => root.openCreditsCenter?.()}
      onImportFiles={() => root.importFiles?.()}
      onLinkLineagePair={async (child, parent) => {
        try {
          await bridgeApi.reparentAssetInLineage(child, parent);
        } catch (failure) {
          root.showStatus(describeError(failure));
          throw failure;
        }
        await root.refreshOverview().catch(() => {});
      }}
      onDistillRecipeDraft={(draft) => root.openTemplateDraft?.(draft)}
      onNotify={root.showStatus}
    />
  );
}
