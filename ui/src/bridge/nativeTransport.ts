/**
 * The only module that knows how the window shell carries commands and events.
 * Everything else goes through `bridgeApi`, `listenEvent` and the dialog helpers.
 *
 * Both window shells (the GTK window and the loopback browser page) inject a
 * script into the top frame, before any page script runs, that defines:
 *
 *   window.__BREVONIX_INTERNALS__   the command bridge, an extensible object with
 *     invoke(cmd: string, args: object): Promise<unknown>
 *       Resolves with the command's JSON result and rejects with the command's
 *       error string (a plain message or the JSON text of a structured error).
 *       A failure of the shell itself (no reply, no handler) rejects with a text
 *       starting with "ShellError:". The per-start secret lives inside the
 *       injected closure (the GTK shell posts {cmd, args, secret} to its script
 *       message handler with reply; the browser shell sends it to its loopback
 *       port, and keeps it in the tab's session storage so that a reload works,
 *       as the server hands it out only once per address); the page's modules
 *       never use it.
 *       Besides the program's commands, invoke carries two shell requests:
 *         "shell:open_file_dialog"  {options: {directory?, multiple?, title?,
 *                                   filters?: [{name, extensions}], defaultPath?}}
 *                                   → a path, a list of paths or null
 *         "shell:save_file_dialog"  {options: {title?, filters?, defaultPath?}}
 *                                   → a path or null
 *     emit(eventName: string, payload: unknown)
 *       Installed by this module on the first subscription. The shell delivers
 *       every event by calling window.__BREVONIX_INTERNALS__.emit?.(name, payload)
 *       with the payload as a JSON value; events sent before then are dropped.
 *
 *       The GTK window also reports files dragged onto it from other programs as
 *       the events of FILE_DRAG_EVENTS (events/eventNames.ts); drags that start
 *       inside the page stay ordinary HTML drags.
 *
 *   window.__BREVONIX__   the shell's public script object: {ready: true, shell}
 *     where `shell` is "window" (the GTK window) or "browser" (the loopback
 *     browser page, which has no file dialogs: the page draws its own chooser
 *     over the core's directory listing instead of sending the shell requests).
 *
 * The page counts as running inside the shell when either global is present.
 */

export const SHELL_ERROR_LABEL = "ShellError";

type EventHandler = (payload: unknown) => void;

interface CommandBridge {
  invoke?: (cmd: string, args: object) => unknown;
  emit?: (eventName: string, payload: unknown) => void;
}

interface ShellWindow {
  __BREVONIX_INTERNALS__?: CommandBridge;
  __BREVONIX__?: { shell?: unknown } | null;
}

function shellWindow(): ShellWindow | undefined {
  return typeof window === "undefined" ? undefined : (window as unknown as ShellWindow);
}

/** True when the window carries either global injected by the window shell. */
export function hasShellGlobals(): boolean {
  const w = shellWindow();
  return w !== undefined && (w.__BREVONIX_INTERNALS__ !== undefined || w.__BREVONIX__ !== undefined);
}

/** Which shell injected the globals: "window", "browser", or null when none says. */
export function shellKind(): "window" | "browser" | null {
  const kind = shellWindow()?.__BREVONIX__?.shell;
  return kind === "window" || kind === "browser" ? kind : null;
}

/** Calls a command through the shell; a synchronous throw becomes a rejection. */
export function invokeNative<T>(cmd: string, args: object): Promise<T> {
  return new Promise<T>((resolve) => {
    const bridge = shellWindow()?.__BREVONIX_INTERNALS__;
    if (typeof bridge?.invoke !== "function") {
      throw new Error(`${SHELL_ERROR_LABEL}: the command bridge is not available`);
    }
    resolve(bridge.invoke(cmd, args) as T | PromiseLike<T>);
  });
}

const nativeListeners = new Map<string, Set<EventHandler>>();

function deliver(eventName: string, payload: unknown): void {
  const handlers = nativeListeners.get(eventName);
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler(payload);
    } catch (error) {
      // One faulty subscriber must not starve the others of the event.
      console.error(`handler of ${eventName} failed`, error);
    }
  }
}

/**
 * Subscribes to a native event. Resolves with the unsubscribe function, or with
 * a function that does nothing when the shell's bridge cannot take the hook.
 */
export function listenNative(eventName: string, handler: EventHandler): Promise<() => void> {
  const bridge = shellWindow()?.__BREVONIX_INTERNALS__;
  if (typeof bridge !== "object" || bridge === null) return Promise.resolve(() => {});
  if (bridge.emit !== deliver) {
    try {
      bridge.emit = deliver;
    } catch {
      return Promise.resolve(() => {});
    }
    if (bridge.emit !== deliver) return Promise.resolve(() => {});
  }
  let handlers = nativeListeners.get(eventName);
  if (!handlers) {
    handlers = new Set();
    nativeListeners.set(eventName, handlers);
  }
  const wrapper: EventHandler = (payload) => handler(payload);
  handlers.add(wrapper);
  const registered = handlers;
  return Promise.resolve(() => {
    registered.delete(wrapper);
  });
}
