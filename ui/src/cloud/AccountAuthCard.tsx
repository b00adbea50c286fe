import { CircleAlert, Globe, Loader2, LogOut, Mail, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { listenEvent } from "../bridge/events.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { BrevonixAccountResponse, BrevonixAccountSummary, BrowserSsoStartInfo } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { ACCOUNT_UPDATED_EVENT } from "../events/eventNames.ts";
import { tr } from "../i18n/language.ts";
import "./account.css";

/** The account service's host when the summary names no address. */
export const ACCOUNT_SERVICE_HOST = "kavrino.com";
const MIN_SIGN_UP_PASSWORD_CHARS = 8;

export type AccountCardApi = Pick<
  NativeApi,
  "accountSignInEmail" | "accountSignUpEmail" | "accountSignOut" | "accountStartBrowserLogin" | "openExternalUrl"
>;

export interface AccountAuthCardProps {
  api: AccountCardApi;
  summary?: BrevonixAccountSummary | null;
  /** A refresh runs: the sync icon spins and its button waits. */
  loading?: boolean;
  compact?: boolean;
  onAccountChanged(response: BrevonixAccountResponse): void;
  /** Given: the signed-in card offers a sync button that calls it. */
  onRefresh?(): void;
  onNotify?(message: string): void;
}

type Mode = "login" | "register";

/** The host of the summary's address, as the texts name the account service. */
export function accountHost(summary: BrevonixAccountSummary | null | undefined): string {
  try {
    const host = summary?.base_url ? new URL(summary.base_url).host : "";
    return host !== "" ? host : ACCOUNT_SERVICE_HOST;
  } catch {
    return ACCOUNT_SERVICE_HOST;
  }
}

const firstLetter = (...texts: string[]) => {
  for (const text of texts) {
    const first = Array.from(text.trim())[0];
    if (first) return first.toUpperCase();
  }
  return "";
};

/** Signs in to the gateway account (browser or e-mail), signs up and out, and shows who is signed in. */
export default function AccountAuthCard(props: AccountAuthCardProps) {
  const { api, summary, loading = false, compact = false } = props;
  const user = summary?.connected === true ? (summary.user ?? null) : null;
  const signedIn = user !== null;
  const host = accountHost(summary);

  const [mode, setMode] = useState<Mode>("login");
  const [formOpen, setFormOpen] = useState(false);
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [browserWait, setBrowserWait] = useState<BrowserSsoStartInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(props);
  latest.current = props;

  // Signed in, from whatever cause: the sign-in steps are over.
  useEffect(() => {
    if (!signedIn) return;
    setBrowserWait(null);
    setError(null);
    setFormOpen(false);
    setPassword("");
  }, [signedIn]);

  useEffect(() => {
    const off = listenEvent<BrevonixAccountSummary | null>(ACCOUNT_UPDATED_EVENT, (payload) => {
      if (payload?.connected === true) {
        setBrowserWait(null);
        setError(null);
      }
    });
    return () => void off.then((unsubscribe) => unsubscribe());
  }, []);

  const notify = (message: string) => latest.current.onNotify?.(message);

  const signOut = async () => {
    setError(null);
    setBusy(true);
    try {
      const response = await api.accountSignOut();
      latest.current.onAccountChanged(response);
      notify("已退出翠隼账号，本机素材库与离线功能不受影响");
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setBusy(false);
    }
  };

  const startBrowser = async () => {
    setError(null);
    setBusy(true);
    try {
      const info = await api.accountStartBrowserLogin();
      setBrowserWait(info);
      notify(`已打开默认浏览器前往 ${host}，完成登录后将自动回传翠隼桌面端`);
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setBusy(false);
    }
  };

  const reopenAuthPage = async () => {
    if (!browserWait) return;
    try {
      await api.openExternalUrl(browserWait.auth_url);
    } catch {
      window.open(browserWait.auth_url, "_blank", "noopener,noreferrer");
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    const address = email.trim();
    if (address === "" || password === "") {
      setError("请填写完整的邮箱与密码");
      return;
    }
    if (mode === "register" && Array.from(password).length < MIN_SIGN_UP_PASSWORD_CHARS) {
      setError("注册密码长度至少需要 8 位字符");
      return;
    }
    setBusy(true);
    try {
      const response =
        mode === "login"
          ? await api.accountSignInEmail(address, password)
          : await api.accountSignUpEmail(name.trim(), address, password);
      latest.current.onAccountChanged(response);
      setPassword("");
      setFormOpen(false);
      const who = response.summary.user;
      notify(
        mode === "login"
          ? `欢迎回来，${who?.name || who?.email || "创作者"}！`
          : `账号注册并登录成功：${who?.email || address}`,
      );
    } catch (failure) {
      setError(describeError(failure));
    } finally {
      setBusy(false);
    }
  };

  const shownError = error ?? summary?.status_note ?? null;
  const errorBox = shownError ? (
    <p className="acct-error" role="alert">
      <CircleAlert size={14} aria-hidden="true" />
      <span>{shownError}</span>
    </p>
  ) : null;

  if (signedIn) {
    const initial = firstLetter(user.name, user.email) || firstLetter(tr("翠隼", "Brevonix"));
    return (
      <section className="acct-card" data-compact={compact || undefined} aria-label="翠隼账号">
        <div className="acct-user">
          <span className="acct-avatar" aria-hidden="true">
            {initial}
          </span>
          <div className="acct-who">
            <div className="acct-name-row">
              <strong className="acct-name">{user.name || user.email}</strong>
              <span className="acct-badge">{`已连通 ${host}`}</span>
            </div>
            <code className="acct-email">{user.email}</code>
            <span className="acct-credits">{`${Number(summary?.credits ?? 0).toLocaleString()} 积分`}</span>
          </div>
        </div>
        <div className="acct-actions">
          {props.onRefresh && (
            <button type="button" className="acct-button" disabled={loading || busy} onClick={() => props.onRefresh?.()}>
              <RefreshCw size={13} className={loading ? "acct-spin" : undefined} aria-hidden="true" /> 同步
            </button>
          )}
          <button type="button" className="acct-button" disabled={busy} onClick={() => void signOut()}>
            <LogOut size={13} aria-hidden="true" /> 退出登录
          </button>
        </div>
        {errorBox}
      </section>
    );
  }

  const toggleForm = () => {
    setFormOpen(!formOpen);
    setError(null);
  };
  const chooseMode = (next: Mode) => {
    setMode(next);
    setError(null);
  };

  return (
    <section className="acct-card" data-compact={compact || undefined} aria-label="翠隼账号">
      <h3 className="acct-title">登录翠隼 / Kavrino 统一账号</h3>
      <div className="acct-actions">
        <button
          type="button"
          className="acct-button acct-button--primary"
          disabled={busy}
          onClick={() => void startBrowser()}
        >
          {busy && !formOpen ? <Loader2 size={13} className="acct-spin" aria-hidden="true" /> : <Globe size={13} aria-hidden="true" />}
          使用浏览器 / Google 一键登录
        </button>
        <button type="button" className="acct-button" aria-expanded={formOpen} onClick={toggleForm}>
          <Mail size={13} aria-hidden="true" /> {formOpen ? "收起邮箱登录" : "邮箱登录 / 注册"}
        </button>
      </div>
      {browserWait && (
        <div className="acct-wait" role="status">
          <Loader2 size={13} className="acct-spin" aria-hidden="true" />
          <span>{`正在等待浏览器完成登录授权（本机回环端口 ${browserWait.callback_port}），登录完成后翠隼将自动同步…`}</span>
          <span className="acct-wait__links">
            <button type="button" className="acct-link" onClick={() => void reopenAuthPage()}>
              重新打开授权页
            </button>
            <button type="button" className="acct-link" onClick={() => setBrowserWait(null)}>
              取消等待
            </button>
          </span>
        </div>
      )}
      {formOpen && (
        <form className="acct-form" noValidate onSubmit={(event) => void submit(event)}>
          <div className="acct-modes" role="group" aria-label="邮箱登录方式">
            <button type="button" className="acct-mode" aria-pressed={mode === "login"} onClick={() => chooseMode("login")}>
              邮箱密码登录
            </button>
            <button type="button" className="acct-mode" aria-pressed={mode === "register"} onClick={() => chooseMode("register")}>
              注册新账号
            </button>
          </div>
          <p className="acct-hint">{`与 ${host} 账号互通 · 密码直连 HTTPS 传输不落本地`}</p>
          {mode === "register" && (
            <label>
              昵称 / 工作室名（选填）
              <input value={name} autoComplete="nickname" onChange={(event) => setName(event.target.value)} />
            </label>
          )}
          <label>
            邮箱地址
            <input type="email" required value={email} autoComplete="email" onChange={(event) => setEmail(event.target.value)} />
          </label>
          <label>
            {mode === "register" ? "密码（至少 8 位）" : "密码"}
            <input
              type="password"
              required
              value={password}
              placeholder="输入密码…"
              autoComplete={mode === "register" ? "new-password" : "current-password"}
              onChange={(event) => setPassword(event.target.value)}
            />
          </label>
          <button type="submit" className="acct-button acct-button--primary" disabled={busy}>
            {busy && <Loader2 size={13} className="acct-spin" aria-hidden="true" />}
            {mode === "login" ? "立即登录" : "注册并自动登录"}
          </button>
        </form>
      )}
      {errorBox}
    </section>
  );
}
