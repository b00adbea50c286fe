import { vi } from "vitest";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { createDemoBridge } from "../bridge/demo/index.ts";
import type { VaultOverviewState } from "../bridge/records.ts";
import { registerWebMockMethods } from "../bridge/webMockBridge.ts";
import type { SpecialViewRoot } from "../shell/specialViewRoot.ts";

/** A fresh sample vault behind the demonstration bridge, and a root over its overview. */
export async function freshDemoRoot(search = ""): Promise<SpecialViewRoot & { statuses: string[] }> {
  registerWebMockMethods(createDemoBridge().api);
  const overview = await bridgeApi.getOverview();
  const statuses: string[] = [];
  const root = {
    overview,
    search,
    statuses,
    selectScope: vi.fn(),
    setSelectedId: vi.fn(),
    refreshOverview: vi.fn(async () => bridgeApi.getOverview()),
    refreshAssets: vi.fn(async () => undefined),
    showStatus: vi.fn((message: string) => void statuses.push(message)),
    storeOverview: vi.fn((next: VaultOverviewState) => void (root.overview = next)),
  };
  return root;
}
