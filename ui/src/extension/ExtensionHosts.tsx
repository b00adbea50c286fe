import { lazy, Suspense } from "react";
import type { JsonObject } from "../bridge/records.ts";
import { SpecialView } from "../shell/SpecialView.tsx";
import { num, rows, viewLang } from "./extensionModel.ts";
import type { ExtensionPanel } from "./useExtensionPanel.ts";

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

/** The pairing dialog, drawn while the overview lists requests waiting for an answer. */
export function PairApprovalHost({
  overview,
  language,
  onRespond,
}: {
  overview: JsonObject;
  language: unknown;
  onRespond(nonce: string, approve: boolean): Promise<void>;
}) {
  const requests = rows(overview.pending_pair_requests);
  if (requests.length === 0) return null;
  return (
    <Suspense fallback={null}>
      <PairApprovalModal lang={viewLang(language)} requests={requests} port={num(overview.rpc_port)} onRespond={onRespond} />
    </Suspense>
  );
}

/** The setup card over the gallery while it is open. */
export function SetupCardHost(props: {
  open: boolean;
  overview: JsonObject;
  onClose(): void;
  onOpenExtensionFolder(): Promise<unknown>;
  onOpenExtensionsPage(browserApp: string | null, extensionsUrl: string | null): Promise<unknown>;
  showStatus(message: string): void;
}) {
  if (!props.open) return null;
  const { open: _open, ...rest } = props;
  return (
    <Suspense fallback={null}>
      <ExtensionSetupCard {...rest} />
    </Suspense>
  );
}
