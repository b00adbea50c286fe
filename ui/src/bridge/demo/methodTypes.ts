import type { NativeApi } from "../nativeApi.ts";

/** The whole demonstration bridge: one implementation for every bridge method. */
export type DemoMethods = { [K in keyof NativeApi]: NativeApi[K] };

/** What one group of demonstration methods supplies. */
export type DemoMethodGroup = Partial<DemoMethods>;
