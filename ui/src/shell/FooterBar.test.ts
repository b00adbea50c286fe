import { describe, expect, it } from "vitest";
import { footerSize, hiddenVersionCount, updateButton } from "./FooterBar.tsx";
import { assetRow } from "../bridge/recordFixtures.ts";
import type { AppUpdateStatus } from "../bridge/records.ts";

const status = (patch: Partial<AppUpdateStatus>): AppUpdateStatus => ({
  available: false,
  current_version: "5.2.2",
  latest_version: null,
  notes: null,
  pub_date: null,
  endpoint: "https://feed.example/latest.json",
  error: null,
  ...patch,
});

describe("footer figures", () => {
  it.each([
    [512, "1 KB"],
    [5 * 1024 * 1024 + 100_000, "5.1 MB"],
    [3 * 1024 ** 3, "3.00 GB"],
  ])("writes %i bytes as %s", (bytes, text) => {
    expect(footerSize(bytes)).toBe(text);
  });

  it("counts hidden versions with collapse on, and collapsible ones with it off", () => {
    const rows = [
      assetRow({ id: "a", root_asset_id: "r1", version_count: 3 }),
      assetRow({ id: "b", root_asset_id: "r1" }),
      assetRow({ id: "c", root_asset_id: "r2", version_count: 1 }),
    ];
    expect(hiddenVersionCount(rows, true)).toBe(2);
    expect(hiddenVersionCount(rows, false)).toBe(1);
  });

  it("offers an available update and reports install progress", () => {
    expect(updateButton(status({ available: false }), null, false)).toBeNull();
    expect(updateButton(status({ available: true, latest_version: "5.3.0", notes: "修复" }), null, false)).toEqual({
      label: "新版本 v5.3.0 · 一键更新",
      tooltip: "新版本 v5.3.0 更新说明：\n修复",
      disabled: false,
    });
    expect(updateButton(status({ available: true, latest_version: "5.3.0" }), { phase: "downloading", percent: 41.6 }, true)?.label).toBe(
      "正在更新 42%",
    );
    expect(updateButton(null, { phase: "restarting" }, true)).toMatchObject({ label: "正在安装重启…", disabled: true });
    expect(updateButton(null, null, true)?.label).toBe("正在更新…");
  });
});
