import { aiServiceMethods } from "./aiServices.ts";
import { appServiceMethods } from "./appServices.ts";
import { createDemoContext, type DemoContext, type DemoOptions } from "./context.ts";
import { deliveryMethods } from "./delivery.ts";
import { derivedVersionMethods } from "./derivedVersions.ts";
import { hubServiceMethods } from "./hubServices.ts";
import { libraryEditMethods } from "./libraryEdits.ts";
import { longJobMethods } from "./longJobs.ts";
import type { DemoMethods } from "./methodTypes.ts";
import { mediaEditMethods } from "./mediaEdits.ts";
import { readerMethods } from "./readers.ts";
import { createServiceState } from "./serviceState.ts";
import { vaultMethods } from "./vaultMethods.ts";

export type { DemoMethods } from "./methodTypes.ts";
export type { DemoOptions } from "./context.ts";

/**
 * A complete demonstration bridge over a fresh sample vault: every bridge
 * method, answered in memory with records shaped like the native ones.
 */
export function createDemoBridge(options: DemoOptions = {}): { api: DemoMethods; context: DemoContext } {
  const context = createDemoContext(createServiceState, options);
  const api = {
    ...vaultMethods(context),
    ...libraryEditMethods(context),
    ...derivedVersionMethods(context),
    ...readerMethods(context),
    ...mediaEditMethods(context),
    ...deliveryMethods(context),
    ...hubServiceMethods(context),
    ...aiServiceMethods(context),
    ...appServiceMethods(context),
    ...longJobMethods(context),
  } satisfies DemoMethods;
  return { api, context };
}
