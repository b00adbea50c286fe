import { useEffect, useRef } from "react";
import { listenEvent } from "../bridge/events.ts";
import { MENU_ACTION_EVENT } from "./eventNames.ts";

/** What the root does for the menu items it handles, by item id. */
export type MenuActionHandlers = Readonly<Record<string, () => void>>;

/** The item id a "menu://action" payload names; null when it names none. */
export function menuActionId(payload: unknown): string | null {
  if (typeof payload !== "object" || payload === null) return null;
  const action = (payload as { action?: unknown }).action;
  return typeof action === "string" && action !== "" ? action : null;
}

/** Items whose id carries a parameter; answers whether it took the id. */
export type MenuActionFallback = (id: string) => boolean;

/** Runs the handler of the item the payload names; false when there is none for it. */
export function runMenuAction(payload: unknown, handlers: MenuActionHandlers, fallback?: MenuActionFallback): boolean {
  const id = menuActionId(payload);
  if (id === null) return false;
  const handler = Object.hasOwn(handlers, id) ? handlers[id] : undefined;
  if (!handler) return fallback?.(id) ?? false;
  handler();
  return true;
}

/**
 * The root's one subscription to the items of the native menus (the desktop window's menu
 * bar and tray send every item but quit and show as "menu://action" with {action: id}). It
 * lasts as long as the root; each event runs the handlers of the latest render, so a
 * handler acts on the root's current state.
 */
export function useMenuActions(handlers: MenuActionHandlers, fallback?: MenuActionFallback): void {
  const current = useRef(handlers);
  current.current = handlers;
  const currentFallback = useRef(fallback);
  currentFallback.current = fallback;

  useEffect(() => {
    let cancelled = false;
    let unsubscribe: (() => void) | null = null;
    void listenEvent(MENU_ACTION_EVENT, (payload) => {
      if (!cancelled) runMenuAction(payload, current.current, currentFallback.current);
    }).then((off) => {
      // A root gone before the subscription was confirmed drops it at once.
      if (cancelled) off();
      else unsubscribe = off;
    });
    return () => {
      cancelled = true;
      unsubscribe?.();
    };
  }, []);
}
