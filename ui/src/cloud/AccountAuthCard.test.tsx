import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createDemoBridge } from "../bridge/demo/index.ts";
import { emitLocalEvent } from "../bridge/events.ts";
import type { BrevonixAccountResponse, BrevonixAccountSummary } from "../bridge/records.ts";
import AccountAuthCard from "./AccountAuthCard.tsx";

const signedOut: BrevonixAccountSummary = {
  connected: false,
  base_url: "https://cloud.kavrino.example",
  user: null,
  credits: 0,
  status_note: null,
};

function show(summary: BrevonixAccountSummary | null, api = createDemoBridge().api) {
  const onAccountChanged = vi.fn<(response: BrevonixAccountResponse) => void>();
  const onNotify = vi.fn<(message: string) => void>();
  const onRefresh = vi.fn();
  const view = render(
    <AccountAuthCard api={api} summary={summary} onAccountChanged={onAccountChanged} onNotify={onNotify} onRefresh={onRefresh} />,
  );
  return { api, onAccountChanged, onNotify, onRefresh, view };
}

function openForm(mode: "邮箱密码登录" | "注册新账号", email: string, password: string) {
  fireEvent.click(screen.getByRole("button", { name: "邮箱登录 / 注册" }));
  fireEvent.click(screen.getByRole("button", { name: mode }));
  fireEvent.change(screen.getByLabelText("邮箱地址"), { target: { value: email } });
  fireEvent.change(screen.getByLabelText(/^密码/), { target: { value: password } });
}

describe("the account card", () => {
  it("offers the sign-in while the summary is connected without a user", () => {
    show({ ...signedOut, connected: true, credits: 40 });
    expect(screen.getByText("登录翠隼 / Kavrino 统一账号")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "使用浏览器 / Google 一键登录" })).toBeEnabled();
    expect(screen.queryByRole("button", { name: "退出登录" })).toBeNull();
  });

  it("signs in with a 3-character password, while a sign-up refuses it before asking", async () => {
    const { api } = createDemoBridge();
    const signUp = vi.spyOn(api, "accountSignUpEmail");
    const signIn = vi.spyOn(api, "accountSignInEmail");
    const { onAccountChanged, onNotify } = show(signedOut, api);

    openForm("注册新账号", "lin@example.com", "abc");
    expect(screen.getByLabelText("密码（至少 8 位）")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "注册并自动登录" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("注册密码长度至少需要 8 位字符");
    expect(signUp).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "邮箱密码登录" }));
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "立即登录" }));
    await waitFor(() => expect(onAccountChanged).toHaveBeenCalledTimes(1));
    expect(signIn).toHaveBeenCalledWith("lin@example.com", "abc");
    expect(onAccountChanged.mock.calls[0]![0].summary).toMatchObject({ connected: true, user: { email: "lin@example.com" } });
    expect(onNotify).toHaveBeenCalledWith("欢迎回来，lin！");
    expect(screen.queryByLabelText("邮箱地址")).toBeNull();
  });

  it("asks for both fields before sending anything", () => {
    const { api } = createDemoBridge();
    const signIn = vi.spyOn(api, "accountSignInEmail");
    show(signedOut, api);
    openForm("邮箱密码登录", "   ", "secret");
    fireEvent.click(screen.getByRole("button", { name: "立即登录" }));
    expect(screen.getByRole("alert")).toHaveTextContent("请填写完整的邮箱与密码");
    expect(signIn).not.toHaveBeenCalled();
  });

  it("shows the summary's note until a local error replaces it, and the command's own error text", async () => {
    const { api } = createDemoBridge();
    show({ ...signedOut, status_note: "登录会话已过期或未授权，请重新登录翠隼账号" }, api);
    expect(screen.getByRole("alert")).toHaveTextContent("登录会话已过期或未授权，请重新登录翠隼账号");
    openForm("注册新账号", "lin.example.com", "12345678");
    expect(screen.getByRole("alert")).toHaveTextContent("登录会话已过期");
    fireEvent.click(screen.getByRole("button", { name: "注册并自动登录" }));
    expect(await screen.findByText("请输入有效的邮箱地址")).toBeInTheDocument();
  });

  it("waits for the browser until the account arrives, and can stop waiting", async () => {
    const { api } = createDemoBridge();
    vi.spyOn(api, "accountStartBrowserLogin").mockResolvedValue({
      auth_url: "https://cloud.kavrino.example/auth-callback?redirect=x&brand=brevonix",
      callback_port: 40111,
      state_nonce: "bvs_x",
    });
    const open = vi.spyOn(api, "openExternalUrl");
    const { onNotify } = show(signedOut, api);
    fireEvent.click(screen.getByRole("button", { name: "使用浏览器 / Google 一键登录" }));
    expect(await screen.findByText(/本机回环端口 40111/)).toBeInTheDocument();
    expect(onNotify).toHaveBeenCalledWith("已打开默认浏览器前往 cloud.kavrino.example，完成登录后将自动回传翠隼桌面端");
    fireEvent.click(screen.getByRole("button", { name: "重新打开授权页" }));
    await waitFor(() => expect(open).toHaveBeenCalledWith("https://cloud.kavrino.example/auth-callback?redirect=x&brand=brevonix"));
    fireEvent.click(screen.getByRole("button", { name: "取消等待" }));
    expect(screen.queryByText(/本机回环端口/)).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "使用浏览器 / Google 一键登录" }));
    await screen.findByText(/本机回环端口 40111/);
    act(() => emitLocalEvent("account://updated", { ...signedOut, connected: true }));
    expect(screen.queryByText(/本机回环端口/)).toBeNull();
  });

  it("shows who is signed in and signs out", async () => {
    const { api } = createDemoBridge();
    await api.accountSignInEmail("lin@example.com", "pw");
    const { onAccountChanged, onNotify, onRefresh } = show(
      { ...signedOut, connected: true, credits: 12345, user: { id: "u", name: "", email: "lin@example.com", image: null } },
      api,
    );
    expect(screen.getAllByText("lin@example.com")).toHaveLength(2);
    expect(screen.getByText("L")).toBeInTheDocument();
    expect(screen.getByText("已连通 cloud.kavrino.example")).toBeInTheDocument();
    expect(screen.getByText(`${(12345).toLocaleString()} 积分`)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "同步" }));
    expect(onRefresh).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "退出登录" }));
    await waitFor(() => expect(onAccountChanged).toHaveBeenCalledTimes(1));
    expect(onAccountChanged.mock.calls[0]![0].summary.connected).toBe(false);
    expect(onNotify).toHaveBeenCalledWith(expect.stringContaining("已退出翠隼账号"));
  });
});
