import { listenNative } from "./nativeTransport.ts";
import { isNativeShell } from "./shell.ts";

type Handler = (payload: unknown) => void;

/**
 * Subscribers of events outside the native shell, where the demonstration
 * bridge emits them. A name's set stays once created, even when empty.
 */
export const localEventListeners = new Map<string, Set<Handler>>();

/**
 * Subscribes to an event by name; the handler receives the payload only.
 * Resolves with the function that ends the subscription. A subscription the
 * shell refuses resolves with a function that does nothing.
 */
export function listenEvent<T = unknown>(eventName: string, handler: (payload: T) => void): Promise<() => void> {
  if (isNativeShell()) {
    return listenNative(eventName, (payload) => handler(payload as T));
  }
  let handlers = localEventListeners.get(eventName);
  if (!handlers) {
    handlers = new Set();
    localEventListeners.set(eventName, handlers);
  }
  const wrapper: Handler = (payload) => handler(payload as T);
  handlers.add(wrapper);
  const registered = handlers;
  return Promise.resolve(() => {
    registered.delete(wrapper);
  });
}

/**
 * Delivers an event to the local subscribers in subscription order. Handlers
 * added or removed meanwhile count from the next emission; a throwing handler
 * does not stop the others.
 */
export function emitLocalEvent(eventName: string, payload: unknown): void {
  const handlers = localEventListeners.get(eventName);
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`handler of ${eventName} failed`, error);
    }
  }
}
