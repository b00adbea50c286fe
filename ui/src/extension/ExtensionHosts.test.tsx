// @isolated-modules: the panel's code must not have been loaded by an earlier test file.
import { fireEvent, render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { EmbeddedExtensionPanel } from "./ExtensionHosts.tsx";
import { overviewState } from "../bridge/recordFixtures.ts";
import { provisionalStatus } from "./extensionModel.ts";
import type { ExtensionPanel } from "./useExtensionPanel.ts";

it("draws the preferences' panel with its loading line first, then the paired list and the rules card", async () => {
  const overview = overviewState({ rpc_port: 47831, paired_extensions: [{ extension_id: "abcdefgh12", browser_name: "Arc", paired_at: 0 }] });
  const onRevokeExtension = vi.fn(async () => {});
  const onOpenAutomationPanel = vi.fn();
  const panel = {
    status: provisionalStatus(overview, []),
    discovered: [],
    projects: [],
    diagnosis: null,
    diagnosing: false,
    repairing: false,
    automationRuleCount: 3,
    onRevokeExtension,
  } as unknown as ExtensionPanel;
  render(<EmbeddedExtensionPanel panel={panel} language="zh-CN" onOpenAutomationPanel={onOpenAutomationPanel} />);
  expect(screen.getByText("正在加载浏览器副驾面板…")).toBeInTheDocument();
  expect(await screen.findByText("已授权配对的浏览器扩展", {}, { timeout: 5000 })).toBeInTheDocument();
  expect(screen.getByText("已配置 3 条规则")).toBeInTheDocument();
  fireEvent.click(screen.getByRole("button", { name: "断开授权" }));
  expect(onRevokeExtension).toHaveBeenCalledWith("abcdefgh12");
  fireEvent.click(screen.getByRole("button", { name: "管理自动化规则" }));
  expect(onOpenAutomationPanel).toHaveBeenCalledTimes(1);
});
