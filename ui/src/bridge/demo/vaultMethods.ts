import type { DemoContext } from "./context.ts";
import { nonBlank, unique } from "./helpers.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";
import {
  assetTextContent,
  listAssetsPage,
  listConversations,
  listLineageChainHeaders,
  listLineageChains,
  workspaceCockpit,
  workspaceInsights,
} from "./queries.ts";
import { assetDetail, buildOverview } from "./vaultModel.ts";
import { DEMO_PICTURES_DIR, DEMO_VAULT_NAME } from "./vaultIdentity.ts";

const RECENT_VAULT_LIMIT = 8;

/** The overview, the vault calls and the read-only queries. */
export function vaultMethods(ctx: DemoContext) {
  const overview = () => buildOverview(ctx);
  return {
    getOverview: async () => overview(),
    openOrCreateVault: async () => overview(),
    // A new vault is only shown in the answer; the next overview is the sample vault again.
    createNewVault: async ({ parentDir, vaultName }) => {
      const name = nonBlank(vaultName) ?? DEMO_VAULT_NAME;
      const parent = (nonBlank(parentDir) ?? DEMO_PICTURES_DIR).replace(/\/+$/, "");
      const path = `${parent}/${name}`;
      const current = overview();
      return buildOverview(ctx, {
        vault_path: path,
        vault_name: name,
        recent_vaults: unique([path, ...current.recent_vaults]).slice(0, RECENT_VAULT_LIMIT),
      });
    },
    updateAppPreferences: async (patch) => {
      const prefs = ctx.prefs;
      if (typeof patch.app_language === "string" && patch.app_language !== "") prefs.app_language = patch.app_language;
      if (typeof patch.close_to_tray === "boolean") prefs.close_to_tray = patch.close_to_tray;
      if (patch.preferred_editor_app !== undefined) prefs.preferred_editor_app = nonBlank(patch.preferred_editor_app);
      return overview();
    },

    listAssets: async (filter) => listAssetsPage(ctx.vault, filter).items,
    listAssetsPage: async (filter) => listAssetsPage(ctx.vault, filter),
    getAssetDetail: async (assetId) => assetDetail(ctx.vault, assetId),
    getAssetTextContent: async (assetId) => assetTextContent(ctx.vault, assetId),
    listLineageChains: async () => listLineageChains(ctx.vault),
    listLineageChainHeaders: async (query) => listLineageChainHeaders(ctx.vault, query),
    getLineageChainDetail: async (rootAssetId) =>
      listLineageChains(ctx.vault).find((chain) => chain.root_asset_id === rootAssetId) ?? null,
    listConversations: async () => listConversations(ctx.vault),
    getWorkspaceInsights: async () => workspaceInsights(ctx),
    getWorkspaceCockpit: async () => workspaceCockpit(ctx),
  } satisfies DemoMethodGroup;
}
