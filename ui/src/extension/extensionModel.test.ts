import { describe, expect, it } from "vitest";
import { discoveredEntry, hubStatusOf, overviewState } from "../bridge/recordFixtures.ts";
import {
  browserChoices,
  hubHeader,
  modalityCounts,
  modalityOf,
  provisionalStatus,
  pruneSelection,
  relativeTime,
  targetBrowser,
} from "./extensionModel.ts";

describe("discovered modality", () => {
  it.each([
    ["image", "image"],
    ["video", "video"],
    ["document", "document"],
    ["presentation", "document"],
    ["spreadsheet", "document"],
    ["subtitle", "document"],
    ["html", "web_vector"],
    ["svg", "web_vector"],
    ["diagram", "web_vector"],
    ["model3d", "web_vector"],
    ["audio", "audio_code"],
    ["code", "audio_code"],
    ["archive", "audio_code"],
    [" IMAGE ", "image"],
    ["SVG", "web_vector"],
    ["", "audio_code"],
    [null, "audio_code"],
  ])("%j goes to %s", (mediaType, tab) => {
    expect(modalityOf(mediaType)).toBe(tab);
  });

  it("counts every tab, the whole list under all", () => {
    const entries = ["image", "svg", "html", "subtitle", "code", "video", "image"].map((media_type, i) => discoveredEntry({ id: `d${i}`, media_type }));
    expect(modalityCounts(entries)).toEqual({ all: 7, image: 2, video: 1, document: 1, web_vector: 2, audio_code: 1 });
  });
});

describe("relative times", () => {
  const now = 1_000_000_000;
  it.each([
    [undefined, "尚未心跳", "No heartbeat yet"],
    [Number.NaN, "尚未心跳", "No heartbeat yet"],
    [now - 29_999, "刚刚打过招呼", "just checked in"],
    [now - 30_000, "30 秒前", "30s ago"],
    [now - 59_999, "59 秒前", "59s ago"],
    [now - 60_000, "1 分钟前", "1m ago"],
    [now - 3_599_999, "59 分钟前", "59m ago"],
    [now - 3_600_000, "1 小时前", "1h ago"],
    [now - 86_399_999, "23 小时前", "23h ago"],
    [now - 3 * 86_400_000 - 5, "3 天前", "3d ago"],
  ])("%s ms", (ms, zh, en) => {
    expect(relativeTime(ms, now, "zh")).toBe(zh);
    expect(relativeTime(ms, now, "en")).toBe(en);
  });
});

describe("status before the hub has answered", () => {
  const overview = overviewState({
    rpc_port: 47831,
    extension_dist_path: "/opt/studio/extension",
    paired_extensions: [
      { extension_id: "abcdefgh12", browser_name: "Microsoft Edge", paired_at: 0 },
      { extension_id: "zyxwvuts98", browser_name: "Arc", paired_at: 0 },
    ],
    pending_pair_requests: [{ nonce: "n-1", extension_id: "qqqqqqqq", browser_name: "Arc", requested_at: 0 }],
  });

  it("counts one paired extension as online under the first one's browser name", () => {
    const status = provisionalStatus(overview, [discoveredEntry({ id: "a" }), discoveredEntry({ id: "b", ingested_asset_id: "ast_1" })]);
    expect(status).toMatchObject({
      rpc_port: 47831,
      bundle_ready: true,
      paired_count: 2,
      online_count: 1,
      last_seen_ms: null,
      primary_browser_name: "Microsoft Edge",
      capture_mode: "auto",
      browsers: [],
      discovered_un_ingested_count: 1,
    });
    expect(status.pending_pair_requests).toEqual(overview.pending_pair_requests);
    expect(hubHeader(status, 0, "zh").title).toBe("已连上 · Microsoft Edge · 尚未心跳");
  });

  it("is not connected, and has no bundle, when nothing is paired and no folder is known", () => {
    const status = provisionalStatus(overviewState({ rpc_port: 1 }), []);
    expect(status).toMatchObject({ online_count: 0, paired_count: 0, bundle_ready: false, primary_browser_name: null });
    expect(hubHeader(status, 0, "en")).toMatchObject({ connected: false, paired: false, title: "Browser copilot not connected yet" });
  });
});

describe("hub header", () => {
  it.each([
    [
      { online_count: 1, paired_count: 1, primary_browser_name: null, primary_extension_version: "5.2.2", last_seen_ms: 0, capture_mode: "discover", rpc_port: 9 },
      "已连上 · Chromium · v5.2.2 · 刚刚打过招呼",
      "发现箱待选 · 本地通道 127.0.0.1:9",
    ],
    [
      { online_count: 0, paired_count: 2, rpc_port: 9 },
      "已配对但浏览器未活跃",
      "已配对 2 个浏览器扩展 · 打开浏览器或按 Ctrl+Shift+K 唤醒副驾",
    ],
    [
      { online_count: 0, paired_count: 0, rpc_port: 9 },
      "尚未连接浏览器副驾",
      "本地通道正在监听 127.0.0.1:9",
    ],
    // The studio holds no loopback port: no address is shown as listening.
    [{ online_count: 0, paired_count: 0, rpc_port: 0 }, "尚未连接浏览器副驾", "本地通道未启动（端口被占用）"],
    [
      { online_count: 1, paired_count: 1, primary_browser_name: "Arc", last_seen_ms: 0, capture_mode: "auto", rpc_port: 0 },
      "已连上 · Arc · 刚刚打过招呼",
      "自动归档 · 本地通道未启动（端口被占用）",
    ],
  ])("%j", (status, title, subtitle) => {
    expect(hubHeader(hubStatusOf(status), 1000, "zh")).toMatchObject({ title, subtitle });
  });
});

describe("browser choices", () => {
  it("offers Chrome alone when the hub lists no browser", () => {
    expect(browserChoices(hubStatusOf(), "zh")).toEqual([
      {
        id: "chrome",
        name: "Google Chrome",
        installed: false,
        appPath: null,
        extensionsUrl: "chrome://extensions",
        hint: "推荐 · 生态最稳",
      },
    ]);
  });

  it("puts installed browsers first and keeps a pick only while it is listed", () => {
    const status = hubStatusOf({
      browsers: [
        { id: "chrome", name: "Google Chrome", installed: false, app_path: null, extensions_url: "chrome://extensions", short_hint: "" },
        { id: "edge", name: "Microsoft Edge", installed: true, app_path: "/Applications/Edge.app", extensions_url: "edge://extensions", short_hint: "" },
      ],
    });
    const choices = browserChoices(status, "en");
    expect(choices.map((b) => b.id)).toEqual(["edge", "chrome"]);
    expect(targetBrowser(choices, null).id).toBe("edge");
    expect(targetBrowser(choices, "chrome").id).toBe("chrome");
    expect(targetBrowser(choices, "brave").id).toBe("edge");
  });
});

it("drops selected ids that are no longer open entries", () => {
  const entries = [
    { id: "open" },
    { id: "saved", ingested_asset_id: "ast_1" },
    { id: "fetching", fetch_status: "fetching" },
    { id: "failed", fetch_status: "failed" },
  ].map(discoveredEntry);
  expect(pruneSelection(["open", "saved", "fetching", "failed", "gone"], entries)).toEqual(["open", "failed"]);
});
