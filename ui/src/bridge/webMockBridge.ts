import { createDemoBridge } from "./demo/index.ts";
import type { NativeApi } from "./nativeApi.ts";

/**
 * The demonstration bridge: answers bridge methods outside the native shell
 * (an ordinary browser, or `?demo=1` / `?mock=1`). This module is loaded
 * lazily on the first bridge call made outside the shell, so the native
 * interface never evaluates it or its sample vault.
 *
 * `webMockApi` maps a bridge method name to its demonstration implementation,
 * called with the arguments the view passed. A method without an entry
 * rejects with "Web mock API method not implemented: <name>".
 */
export type WebMockMethods = { [K in keyof NativeApi]?: NativeApi[K] };

export const webMockApi: Record<string, unknown> = {};

export function registerWebMockMethods(methods: WebMockMethods): void {
  Object.assign(webMockApi, methods);
}

/**
 * How many generated assets join the sample vault: the page's global
 * `__BREVONIX_DEMO_EXTRA_ASSETS__` (set by benchmarks before the page loads), else none.
 */
function extraAssetCount(): number {
  const value = (globalThis as { __BREVONIX_DEMO_EXTRA_ASSETS__?: unknown }).__BREVONIX_DEMO_EXTRA_ASSETS__;
  return typeof value === "number" && Number.isInteger(value) && value > 0 ? Math.min(value, 200_000) : 0;
}

/**
 * How long each stage of an emulated long job lasts: the page's global
 * `__BREVONIX_DEMO_JOB_STEP_MS__` (set by browser runs that must catch a job half-way on a
 * loaded machine), else the bridge's default.
 */
function jobStepMs(): number | undefined {
  const value = (globalThis as { __BREVONIX_DEMO_JOB_STEP_MS__?: unknown }).__BREVONIX_DEMO_JOB_STEP_MS__;
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.min(value, 10_000) : undefined;
}

// Nothing is written anywhere: a reload starts again from the sample vault.
registerWebMockMethods(createDemoBridge({ extraAssets: extraAssetCount(), jobStepMs: jobStepMs() }).api);
