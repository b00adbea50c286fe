import { lazy, Suspense } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { VaultOverviewState } from "../bridge/records.ts";
import { SpecialView } from "../shell/SpecialView.tsx";
import { viewLang } from "./extensionModel.ts";
import type { ExtensionPanel, useExtensionPanel } from "./useExtensionPanel.ts";
import { useLocalise } from "../i18n/language.ts";

const BrowserExtensionView = lazy(() => import("./BrowserExtensionView.tsx"));
const PairApprovalModal = lazy(() => import("./PairApprovalModal.tsx"));
const ExtensionSetupCard = lazy(() => import("./ExtensionSetupCard.tsx"));

/** The "extension" scope of the main area. */
export function ExtensionScopeView({ panel, language, title }: { panel: ExtensionPanel; language: unknown; title: string }) {
  return (
    <Suspense fallback={<SpecialView title={title} />}>
      <BrowserExtensionView lang={viewLang(language)} {...panel} />
    </Suspense>
  );
}

/**
 * The ready-made panel for the preferences' extension tab: the same view and callbacks, with
 * the paired extensions and the automation card.
 */
export function EmbeddedExtensionPanel({
  panel,
  language,
  onOpenAutomationPanel,
}: {
  panel: ExtensionPanel;
  language: unknown;
  onOpenAutomationPanel(): void;
}) {
  const t = useLocalise();
  return (
    <Suspense fallback={<p className="ext-muted">{t("正在加载浏览器副驾面板…", "Loading the Browser Copilot panel…")}</p>}>
      <BrowserExtensionView lang={viewLang(language)} embedded onOpenAutomationPanel={onOpenAutomationPanel} {...panel} />
    </Suspense>
  );
}

/** The pairing dialog, drawn while the overview lists requests waiting for an answer. */
export function PairApprovalHost({
  overview,
  language,
  onRespond,
}: {
  overview: VaultOverviewState;
  language: unknown;
  onRespond(nonce: string, approve: boolean): Promise<void>;
}) {
  const requests = overview.pending_pair_requests;
  if (requests.length === 0) return null;
  return (
    <Suspense fallback={null}>
      <PairApprovalModal lang={viewLang(language)} requests={requests} port={overview.rpc_port} onRespond={onRespond} />
    </Suspense>
  );
}

/** What the extension puts over the workbench: the setup card while open, and the pairing dialog. */
export function ExtensionOverlays({
  extension,
  overview,
  language,
  showStatus,
}: {
  extension: ReturnType<typeof useExtensionPanel>;
  overview: VaultOverviewState;
  language: unknown;
  showStatus(message: string): void;
}) {
  return (
    <>
      {extension.setupOpen && (
        <Suspense fallback={null}>
          <ExtensionSetupCard
            overview={overview}
            onClose={() => extension.setSetupOpen(false)}
            onOpenExtensionFolder={() => bridgeApi.openExtensionFolder()}
            onOpenExtensionsPage={(app, url) => bridgeApi.openChromeExtensionsPage(app, url)}
            showStatus={showStatus}
          />
        </Suspense>
      )}
      <PairApprovalHost overview={overview} language={language} onRespond={extension.respondFromDialog} />
    </>
  );
}
