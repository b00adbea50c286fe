// The page script that plug-in pages receive, run as the file route embeds it: calls from a
// framed page go to the host and give up after 30 s; a page of its own calls the RPC route.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import source from "../../../resources/plugin-sdk/sdk.js?raw";

type Config = { manifest: { id: string }; token: string; theme: string; eagle: boolean };
type Listener = (ev: { data: unknown }) => void;

function install(win: Record<string, unknown>, config: Config) {
  // eslint-disable-next-line @typescript-eslint/no-implied-eval
  const installBrevSdk = new Function(`${source}\nreturn installBrevSdk;`)() as (
    w: Record<string, unknown>,
    c: Config,
  ) => void;
  installBrevSdk(win, config);
  return win.brev as {
    asset: { get(filter?: object): Promise<unknown>; getById(id: string): Promise<unknown> };
    app: { theme: string };
    onThemeChanged(fn: (t: string) => void): () => void;
  };
}

const config: Config = { manifest: { id: "demo.viewer" }, token: "tok", theme: "dark", eagle: false };

describe("framed plug-in page", () => {
  let posted: Array<Record<string, unknown>>;
  let listener: Listener;
  let win: Record<string, unknown>;

  beforeEach(() => {
    vi.useFakeTimers();
    posted = [];
    win = {
      parent: { postMessage: (msg: Record<string, unknown>) => posted.push(msg) },
      addEventListener: (_: string, fn: Listener) => (listener = fn),
      setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
      clearTimeout: (id: ReturnType<typeof setTimeout>) => clearTimeout(id),
    };
  });
  afterEach(() => vi.useRealTimers());

  it("rejects after 30 s and ignores a late answer", async () => {
    const brev = install(win, config);
    expect(posted[posted.length - 1]).toEqual({ __brev_plugin_msg: "ready", pluginId: "demo.viewer" });
    const call = brev.asset.get({ limit: 5 });
    const request = posted[posted.length - 1];
    expect(request).toEqual({
      __brev_plugin_msg: "rpc-req",
      id: "r_1",
      pluginId: "demo.viewer",
      method: "asset.get",
      params: { limit: 5 },
    });
    const outcome = call.then(
      () => "resolved",
      (e: Error) => e.message,
    );
    vi.advanceTimersByTime(29_999);
    vi.advanceTimersByTime(1);
    expect(await outcome).toBe("Plugin RPC timeout: asset.get");
    // The host's answer after the time-out settles nothing and throws nothing.
    expect(() => listener({ data: { __brev_host_msg: "rpc-res", id: "r_1", ok: true, result: [1] } })).not.toThrow();
  });

  it("settles a call with the host's answer and passes events on", async () => {
    const brev = install(win, config);
    const ok = brev.asset.getById("ast_1");
    const failed = brev.asset.getById("ast_2");
    listener({ data: { __brev_host_msg: "rpc-res", id: "r_1", ok: true, result: { id: "ast_1" } } });
    listener({ data: { __brev_host_msg: "rpc-res", id: "r_2", ok: false, error: "" } });
    await expect(ok).resolves.toEqual({ id: "ast_1" });
    await expect(failed).rejects.toThrow("Plugin RPC failed");

    const themes: string[] = [];
    brev.onThemeChanged((t) => themes.push(t));
    listener({ data: "not an object" });
    listener({ data: { __brev_host_msg: "event", event: "theme:changed", payload: "light" } });
    expect(themes).toEqual(["light"]);
    expect(brev.app.theme).toBe("light");
  });
});

describe("plug-in page in a window of its own", () => {
  it("calls the RPC route with its token and rejects with the answer's text", async () => {
    const fetch = vi
      .fn()
      .mockResolvedValueOnce(new Response('[{"id":"a"}]', { status: 200 }))
      .mockResolvedValueOnce(new Response("Plugin 'x' lacks required permission 'assets:read'", { status: 403 }))
      .mockResolvedValueOnce(new Response("", { status: 500 }));
    const win: Record<string, unknown> = { fetch, addEventListener: () => {} };
    win.parent = win;
    const brev = install(win, { ...config, eagle: true });
    await expect(brev.asset.get()).resolves.toEqual([{ id: "a" }]);
    const [url, init] = fetch.mock.calls[0] as [string, { headers: object; body: string }];
    expect(url).toBe("/v1/plugin-rpc/call");
    expect(init.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer tok" });
    expect(JSON.parse(init.body)).toEqual({ method: "asset.get", params: {} });
    await expect(brev.asset.get()).rejects.toThrow("lacks required permission");
    await expect(brev.asset.get()).rejects.toThrow("HTTP 500");
    expect(win.eagle).toBeDefined();
  });
});
