import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createDemoBridge } from "../bridge/demo/index.ts";
import CreditsCenterModal from "./CreditsCenterModal.tsx";
import { extractSessionInput } from "./sessionInput.ts";

function open(api = createDemoBridge().api) {
  const onUpdated = vi.fn();
  const onNotify = vi.fn();
  render(<CreditsCenterModal open api={api} onClose={() => {}} onUpdated={onUpdated} onNotify={onNotify} />);
  return { api, onUpdated, onNotify };
}

describe("pasted sign-in text", () => {
  it.each([
    ["", { kind: "empty", token: "", cookieName: null }],
    ['{"data": {"token": " t1 ", "cookieName": "__Secure-x"}}', { kind: "json", token: "t1", cookieName: "__Secure-x" }],
    ['{"token": ""}', { kind: "raw", token: '{"token": ""}', cookieName: null }],
    ["Cookie:  __Host-sid=v1; Path=/", { kind: "cookie", token: "v1", cookieName: "__Host-sid" }],
    ["'plain-token'", { kind: "raw", token: "plain-token", cookieName: null }],
    ["theme=dark", { kind: "raw", token: "theme=dark", cookieName: null }],
  ])("%j reads as %j", (text, expected) => {
    expect(extractSessionInput(text)).toEqual(expected);
  });
});

describe("the model-channel centre", () => {
  it("keeps the token of a pasted cookie line and says where it came from", async () => {
    open();
    fireEvent.click(await screen.findByRole("button", { name: /高级：自定义网关地址/ }));
    const field = screen.getByPlaceholderText("留空则保持当前登录会话，仅更新网关地址");
    fireEvent.change(field, { target: { value: "__Secure-better-auth.session_token=abc123; Path=/; HttpOnly" } });
    expect(field).toHaveValue("abc123");
    expect(screen.getByText("已自动提取 Cookie 令牌（__Secure-better-auth.session_token）")).toBeInTheDocument();
  });

  it("saves the gateway form with an empty sign-in field without touching the stored session", async () => {
    const { api } = createDemoBridge();
    await api.updateComputeGatewayConfig({ kavrino_session_token: "stored-token" });
    const update = vi.spyOn(api, "updateComputeGatewayConfig");
    const { onNotify } = open(api);
    fireEvent.click(await screen.findByRole("button", { name: /高级：自定义网关地址/ }));
    await waitFor(() => expect(screen.getByText(/当前已保存/)).toBeInTheDocument());
    fireEvent.click(screen.getByRole("button", { name: "保存并校验" }));
    await waitFor(() => expect(onNotify).toHaveBeenCalledWith("网关配置已更新并完成账号与余额校验"));
    const patch = update.mock.calls[0]![0];
    expect(patch).not.toHaveProperty("kavrino_session_token");
    expect(patch.default_channel).toBe("browser_copilot");
    expect((await api.getComputeGatewayConfig()).kavrino_connected).toBe(true);
    expect(await screen.findByText(/1,280 积分/)).toBeInTheDocument();
  });

  it("lists the recent jobs and counts them in the tab", async () => {
    const { api } = createDemoBridge();
    for (let i = 0; i < 22; i++) await api.workbenchGenerateAi({ channel: "local_model", model_id: "gpt-image-1", prompt: `job ${i}` });
    open(api);
    fireEvent.click(await screen.findByRole("tab", { name: "本地算力对账 (20)" }));
    expect(screen.getAllByText(/幂等键 bv5_/)).toHaveLength(20);
    expect(screen.getByText("job 21")).toBeInTheDocument();
  });

  it("saves the own-key channel, leaving a blank key out", async () => {
    const { api } = createDemoBridge();
    const update = vi.spyOn(api, "updateComputeGatewayConfig");
    const { onNotify, onUpdated } = open(api);
    fireEvent.click(await screen.findByRole("tab", { name: "本地 / 自配模型通道" }));
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.change(screen.getByDisplayValue("http://127.0.0.1:1234/v1"), { target: { value: " http://127.0.0.1:8080/v1 " } });
    fireEvent.click(screen.getByRole("button", { name: "保存本地/BYOK 配置" }));
    await waitFor(() => expect(onNotify).toHaveBeenCalledWith("本地 / 自配模型通道配置已保存（密钥已本地私密存储）"));
    expect(update).toHaveBeenCalledWith({
      default_channel: "browser_copilot",
      local_model_enabled: true,
      local_base_url: "http://127.0.0.1:8080/v1",
      local_model_name: "qwen2.5-vl-7b-instruct",
    });
    expect(onUpdated).toHaveBeenLastCalledWith(expect.objectContaining({ local_model_enabled: true }), expect.anything());
  });
});
