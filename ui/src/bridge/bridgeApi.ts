import { nativeApi, type NativeApi } from "./nativeApi.ts";
import { isNativeShell } from "./shell.ts";

type MockModule = typeof import("./webMockBridge.ts");

// One load per page, reused even when it failed: every later call then
// rejects with the same load error.
let mockModule: Promise<MockModule> | null = null;

function loadMockModule(): Promise<MockModule> {
  mockModule ??= import("./webMockBridge.ts");
  return mockModule;
}

function mockMethod(name: string) {
  return (...args: unknown[]): Promise<unknown> =>
    loadMockModule().then((module) => {
      const method = module.webMockApi[name];
      if (typeof method !== "function") {
        throw new Error(`Web mock API method not implemented: ${name}`);
      }
      return method.apply(module.webMockApi, args);
    });
}

/**
 * The object every view calls. Inside the native shell it hands out the
 * methods of `nativeApi`; elsewhere every member is answered by the
 * demonstration bridge, decided afresh on each read.
 */
export const bridgeApi: NativeApi = new Proxy(nativeApi, {
  get(target, name, receiver) {
    if (isNativeShell()) return Reflect.get(target, name, receiver);
    // "then" stays undefined so that the bridge never passes for a promise
    // when it is returned from an async function or awaited by mistake.
    if (typeof name !== "string" || name === "then") return undefined;
    return mockMethod(name);
  },
});
