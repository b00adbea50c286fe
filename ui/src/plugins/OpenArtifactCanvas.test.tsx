// The editor canvas talks only to its own loopback origin and hands the check-in to approval.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installedPlugin, pluginManifestOf } from "../bridge/recordFixtures.ts";
import OpenArtifactCanvas from "./OpenArtifactCanvas.tsx";
import type { CanvasSession, CliRunAnswer } from "./cliApproval.ts";

const session: CanvasSession = {
  pluginId: "brev.open-artifact-bridge",
  type: "slides",
  title: "Deck",
  artifactUrl: "http://127.0.0.1:7000/a",
  viewUrl: "http://127.0.0.1:7000/view?x=1",
  rootDir: "/vault/oa-workspaces/1",
  sourceAssetIds: ["a1", "a2"],
  uploadedCount: 2,
};
const bridgePlugin = installedPlugin(pluginManifestOf({ id: "brev.open-artifact-bridge", name: "Bridge" }));

function setup(requestCli = vi.fn(async (): Promise<CliRunAnswer> => ({ approved: true, exit_code: 0, stdout: "", stderr: "" }))) {
  const onClose = vi.fn();
  const confirm = vi.fn(() => false);
  render(
    <OpenArtifactCanvas
      session={session}
      theme="dark"
      plugins={[bridgePlugin]}
      onClose={onClose}
      onStatus={vi.fn()}
      requestCli={requestCli}
      confirm={confirm}
    />,
  );
  const frame = screen.getByTitle("Deck") as HTMLIFrameElement;
  const posted: Array<[unknown, string]> = [];
  vi.spyOn(frame.contentWindow!, "postMessage").mockImplementation(((message: unknown, target: string) => void posted.push([message, target])) as never);
  const send = (data: unknown, origin = "http://127.0.0.1:7000", source: Window | null = frame.contentWindow) =>
    act(() => void window.dispatchEvent(new MessageEvent("message", { data, origin, source })));
  return { frame, posted, send, onClose, confirm, requestCli };
}

describe("editor canvas", () => {
  it("greets its own origin only, and ignores messages from elsewhere", () => {
    const { posted, send, onClose } = setup();
    expect(screen.getByText("Slides 演示文稿")).toBeTruthy();
    send({ openArtifact: "shell_hello" });
    expect(posted).toEqual([[expect.objectContaining({ openArtifact: "host_hello", protocol: 1, theme: { scheme: "dark", accent: "#5ac8cc" } }), "http://127.0.0.1:7000"]]);
    send({ openArtifact: "close" }, "http://127.0.0.1:7001");
    send({ openArtifact: "close" }, "http://127.0.0.1:7000", window);
    send({ openArtifact: 1 });
    expect(onClose).not.toHaveBeenCalled();
    send({ openArtifact: "close" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("asks before closing unsaved work, and checks in through approval", async () => {
    const { send, onClose, confirm, requestCli } = setup();
    send({ openArtifact: "saved", state: "unsaved", leaveLosesWork: true });
    expect(screen.getByText("未保存")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "关闭内嵌二创画布" }));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    confirm.mockReturnValue(true);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "回收定稿至翠隼 V+1" })));
    expect(requestCli).toHaveBeenCalledWith({
      plugin: bridgePlugin,
      actionId: "oa-checkin-derived",
      assetId: "a1",
      assetIds: ["a1", "a2"],
      actionParams: { root_dir: "/vault/oa-workspaces/1", artifact_url: "http://127.0.0.1:7000/a", type: "slides", title: "Deck" },
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("stays open when the check-in is rejected", async () => {
    const { onClose } = setup(vi.fn(async () => ({ approved: false, exit_code: -1, stdout: "", stderr: "" })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "回收定稿至翠隼 V+1" })));
    expect(onClose).not.toHaveBeenCalled();
  });
});
