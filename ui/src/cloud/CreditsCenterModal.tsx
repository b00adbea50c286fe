import { Check, ChevronDown, ChevronUp, Loader2, RefreshCw, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { listenEvent } from "../bridge/events.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type {
  AiJobRecord,
  BrevonixAccountResponse,
  BrevonixAccountSummary,
  ComputeGatewayConfigView,
  KavrinoAccountSnapshot,
} from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { ACCOUNT_UPDATED_EVENT } from "../events/eventNames.ts";
import { tr } from "../i18n/language.ts";
import AccountAuthCard, { type AccountCardApi } from "./AccountAuthCard.tsx";
import { extractSessionInput } from "./sessionInput.ts";
import "./cloud.css";

/** The gateway's public address and the OpenAI API's base, the fields' first values. */
export const GATEWAY_PUBLIC_URL = "https://kavrino.com";
export const OPENAI_BASE_URL = "https://api.openai.com/v1";
export const DEFAULT_COOKIE_NAME = "__Secure-better-auth.session_token";
const LISTED_JOBS = 20;

export type CreditsCenterApi = AccountCardApi &
  Pick<
    NativeApi,
    "getAccountSummary" | "fetchKavrinoSnapshot" | "listAiJobs" | "getComputeGatewayConfig" | "updateComputeGatewayConfig" | "openExternalUrl"
  >;

export interface CreditsCenterModalProps {
  open: boolean;
  api: CreditsCenterApi;
  accountSummary?: BrevonixAccountSummary | null;
  onAccountChanged?(response: BrevonixAccountResponse): void;
  onClose(): void;
  onUpdated(view: ComputeGatewayConfigView, snapshot: KavrinoAccountSnapshot | null): void;
  onNotify(message: string): void;
}

type Tab = "kavrino" | "local" | "jobs";

const orFirst = (value: unknown, first: string) => (typeof value === "string" && value !== "" ? value : first);

/** The model-channel centre: the gateway account and session, the own-key endpoint, the job ledger. */
export default function CreditsCenterModal(props: CreditsCenterModalProps) {
  const { open, api } = props;
  const latest = useRef(props);
  latest.current = props;

  const [tab, setTab] = useState<Tab>("kavrino");
  const [view, setView] = useState<ComputeGatewayConfigView | null>(null);
  const [snapshot, setSnapshot] = useState<KavrinoAccountSnapshot | null>(null);
  const [summary, setSummary] = useState<BrevonixAccountSummary | null>(props.accountSummary ?? null);
  const [jobs, setJobs] = useState<AiJobRecord[]>([]);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [gatewayUrl, setGatewayUrl] = useState(GATEWAY_PUBLIC_URL);
  const [sessionText, setSessionText] = useState("");
  const [cookieName, setCookieName] = useState(DEFAULT_COOKIE_NAME);
  const [advanced, setAdvanced] = useState(false);
  const [hint, setHint] = useState<string | null>(null);
  const [localEnabled, setLocalEnabled] = useState(false);
  const [localUrl, setLocalUrl] = useState(OPENAI_BASE_URL);
  const [localModel, setLocalModel] = useState("gpt-image-1");
  const [apiKey, setApiKey] = useState("");
  const [defaultChannel, setDefaultChannel] = useState("browser_copilot");

  useEffect(() => setSummary(props.accountSummary ?? null), [props.accountSummary]);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [account, snap, listed] = await Promise.all([
        api.getAccountSummary().catch(() => null),
        api.fetchKavrinoSnapshot(),
        api.listAiJobs(LISTED_JOBS),
      ]);
      const gateway = account?.gateway ?? (await api.getComputeGatewayConfig());
      setView(gateway);
      setSnapshot(snap);
      setJobs(Array.isArray(listed) ? listed : []);
      if (account) {
        setSummary(account.summary);
        latest.current.onAccountChanged?.(account);
      }
      setGatewayUrl(orFirst(gateway.kavrino_base_url, GATEWAY_PUBLIC_URL));
      setCookieName(orFirst(gateway.kavrino_cookie_name, DEFAULT_COOKIE_NAME));
      setLocalEnabled(gateway.local_model_enabled === true);
      setLocalUrl(orFirst(gateway.local_base_url, OPENAI_BASE_URL));
      setLocalModel(orFirst(gateway.local_model_name, "gpt-image-1"));
      setDefaultChannel(orFirst(gateway.default_channel, "browser_copilot"));
      latest.current.onUpdated(gateway, snap);
    } catch (failure) {
      latest.current.onNotify(`加载算力与模型配置失败：${describeError(failure)}`);
    } finally {
      setLoading(false);
    }
  }, [api]);

  // A sign-in, sign-up or sign-out in the card: its answer holds the account and the settings;
  // the snapshot's balance follows.
  const onCardChanged = useCallback(
    (response: BrevonixAccountResponse) => {
      setSummary(response.summary);
      setView(response.gateway);
      latest.current.onAccountChanged?.(response);
      api.fetchKavrinoSnapshot().then(
        (snap) => {
          setSnapshot(snap);
          latest.current.onUpdated(response.gateway, snap);
        },
        () => {},
      );
    },
    [api],
  );

  // Opening loads; so does every account change while open.
  useEffect(() => {
    if (!open) return;
    void load();
    const off = listenEvent(ACCOUNT_UPDATED_EVENT, () => void load());
    return () => void off.then((unsubscribe) => unsubscribe());
  }, [open, load]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing) latest.current.onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  if (!open) return null;

  const typeSession = (text: string) => {
    const extracted = extractSessionInput(text);
    if (extracted.kind === "json" || extracted.kind === "cookie") {
      setSessionText(extracted.token);
      if (extracted.cookieName) setCookieName(extracted.cookieName);
      setHint(
        extracted.kind === "json"
          ? `已自动提取会话令牌${extracted.cookieName ? `（${extracted.cookieName}）` : ""}，点击保存即可校验`
          : `已自动提取 Cookie 令牌（${extracted.cookieName ?? cookieName}）`,
      );
    } else {
      setSessionText(text);
      setHint(null);
    }
  };

  const saveGateway = async () => {
    setSaving(true);
    try {
      const extracted = extractSessionInput(sessionText);
      const name = extracted.cookieName ?? (cookieName.trim() || DEFAULT_COOKIE_NAME);
      const token = extracted.token;
      await api.updateComputeGatewayConfig({
        kavrino_base_url: gatewayUrl.trim() || GATEWAY_PUBLIC_URL,
        ...(token !== "" ? { kavrino_session_token: token } : {}),
        kavrino_cookie_name: name,
        default_channel: token !== "" ? "kavrino_cloud" : defaultChannel,
      });
      setSessionText("");
      setHint(null);
      await load();
      props.onNotify("网关配置已更新并完成账号与余额校验");
    } catch (failure) {
      props.onNotify(`保存失败：${describeError(failure)}`);
    } finally {
      setSaving(false);
    }
  };

  const saveLocal = async () => {
    setSaving(true);
    try {
      const key = apiKey.trim();
      const saved = await api.updateComputeGatewayConfig({
        default_channel: defaultChannel,
        local_model_enabled: localEnabled,
        local_base_url: localUrl.trim(),
        local_model_name: localModel.trim(),
        ...(key !== "" ? { local_api_key: key } : {}),
      });
      setApiKey("");
      setView(saved);
      if (snapshot) props.onUpdated(saved, snapshot);
      props.onNotify("本地 / 自配模型通道配置已保存（密钥已本地私密存储）");
    } catch (failure) {
      props.onNotify(`保存失败：${describeError(failure)}`);
    } finally {
      setSaving(false);
    }
  };

  const summaryConnected = summary?.connected === true;
  const connected = summaryConnected || snapshot?.connected === true;
  const balance = summaryConnected ? Number(summary?.credits ?? 0) : snapshot?.connected ? snapshot.balance : 0;
  const openBill = async () => {
    const url = `${gatewayUrl.replace(/\/$/, "")}/settings/credits`;
    try {
      await api.openExternalUrl(url);
    } catch {
      window.open(url, "_blank", "noopener");
    }
  };

  return (
    <div className="cc-backdrop" onMouseDown={(event) => event.target === event.currentTarget && props.onClose()}>
      <div className="cc-dialog" role="dialog" aria-modal="true" aria-label="翠隼算力引擎与 Kavrino 积分中心">
        <header className="cc-head">
          <div>
            <h2>翠隼算力引擎与 Kavrino 积分中心</h2>
            <p className="cc-sub">
              {tr(
                "浏览器已登录的 AI 服务预填不耗积分；也可接入自己的 OpenAI 兼容图像接口",
                "The signed-in browser channel costs no credits; your own OpenAI-compatible image endpoint works too",
              )}
            </p>
          </div>
          <span className="cc-spacer" />
          <button type="button" className="cc-icon" title="刷新实时余额与模型目录" aria-label="刷新实时余额与模型目录" onClick={() => void load()}>
            <RefreshCw size={15} className={loading ? "cc-spin" : undefined} />
          </button>
          <button type="button" className="cc-icon" aria-label={tr("关闭", "Close")} onClick={props.onClose}>
            <X size={15} />
          </button>
        </header>
        <nav className="cc-tabs" role="tablist">
          {(
            [
              ["kavrino", "Kavrino 官方网关"],
              ["local", "本地 / 自配模型通道"],
              ["jobs", `本地算力对账 (${jobs.length})`],
            ] as const
          ).map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} className="cc-tab" onClick={() => setTab(id)}>
              {label}
            </button>
          ))}
        </nav>
        <section className="cc-body">
          {tab === "kavrino" && (
            <>
              <AccountAuthCard
                api={api}
                compact
                summary={summary}
                loading={loading}
                onAccountChanged={onCardChanged}
                onRefresh={() => void load()}
                onNotify={props.onNotify}
              />
              {connected && (
                <div className="cc-balance">
                  <span>当前可用云端生图算力余额</span>
                  <strong>{`${balance.toLocaleString()} 积分`}</strong>
                  <button type="button" className="cc-button" onClick={() => void openBill()}>
                    查看云端完整账单明细
                  </button>
                </div>
              )}
              {snapshot?.status_note && <p className="cc-note">{snapshot.status_note}</p>}
              <button type="button" className="cc-toggle" aria-expanded={advanced} onClick={() => setAdvanced(!advanced)}>
                高级：自定义网关地址 / 手动粘贴会话令牌（仅自部署或排障使用）
                {advanced ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
              </button>
              {advanced && (
                <form
                  className="cc-form"
                  onSubmit={(event) => {
                    event.preventDefault();
                    void saveGateway();
                  }}
                >
                  <label>
                    网关地址
                    <input value={gatewayUrl} onChange={(event) => setGatewayUrl(event.target.value)} />
                  </label>
                  <label>
                    Cookie 字段名
                    <input value={cookieName} onChange={(event) => setCookieName(event.target.value)} />
                  </label>
                  <label>
                    {`手动会话令牌（${view?.kavrino_connected ? `当前已保存 ${view.kavrino_token_masked}` : "可选，支持粘贴 JSON 或 Cookie"}）`}
                    <textarea
                      rows={2}
                      placeholder="留空则保持当前登录会话，仅更新网关地址"
                      value={sessionText}
                      onChange={(event) => typeSession(event.target.value)}
                    />
                  </label>
                  {hint && (
                    <p className="cc-hint">
                      <Check size={13} /> {hint}
                    </p>
                  )}
                  <button type="submit" className="cc-button cc-button--primary" disabled={saving}>
                    {saving && <Loader2 size={13} className="cc-spin" />} 保存并校验
                  </button>
                </form>
              )}
            </>
          )}
          {tab === "local" && (
            <form
              className="cc-form"
              onSubmit={(event) => {
                event.preventDefault();
                void saveLocal();
              }}
            >
              <label>
                默认二创执行通道
                <select value={defaultChannel} onChange={(event) => setDefaultChannel(event.target.value)}>
                  <option value="browser_copilot">浏览器已登录 AI 预填（0 积分）</option>
                  <option value="local_model">自配本地 / BYOK 图像 API</option>
                  <option value="kavrino_cloud">Kavrino 官方算力网关</option>
                </select>
                <small>可在底部 AI 续创参考台随时单次切换，互不冲突</small>
              </label>
              <label className="cc-check">
                <input type="checkbox" checked={localEnabled} onChange={(event) => setLocalEnabled(event.target.checked)} />
                启用自引入本地 / BYOK OpenAI 兼容生图模型
              </label>
              <label>
                API Base URL
                <input
                  value={localUrl}
                  placeholder="https://api.openai.com/v1 或 http://127.0.0.1:8080/v1"
                  onChange={(event) => setLocalUrl(event.target.value)}
                />
              </label>
              <label>
                默认模型名
                <input value={localModel} placeholder="gpt-image-1" onChange={(event) => setLocalModel(event.target.value)} />
              </label>
              <label>
                {`API Key（${view?.has_local_api_key ? `已保存 ${view.local_api_key_masked}，留空保持不变` : "本地无鉴权模型可留空"}）`}
                <input type="password" value={apiKey} placeholder="sk-..." autoComplete="off" onChange={(event) => setApiKey(event.target.value)} />
              </label>
              <button type="submit" className="cc-button cc-button--primary" disabled={saving}>
                保存本地/BYOK 配置
              </button>
            </form>
          )}
          {tab === "jobs" &&
            (jobs.length === 0 ? (
              <p className="cc-empty">暂无应用内 AI 算力任务记录。发起二创生成后，每笔任务的幂等键、模型与落盘资产 ID 都会记录在此。</p>
            ) : (
              <ul className="cc-jobs">
                {jobs.map((job) => (
                  <li key={job.id}>
                    <div className="cc-job__main">
                      <strong>{job.model_id}</strong> <span>{Array.from(job.prompt).slice(0, 48).join("")}</span>
                      <small>{`${job.channel} · 幂等键 ${job.idempotency_key} · 产出 ${job.result_asset_ids.length} 项`}</small>
                    </div>
                    <div className="cc-job__side" data-status={job.status === "done" ? "done" : job.status === "failed" ? "failed" : "pending"}>
                      <span>{job.status === "done" ? `✓ ${job.status}` : job.status}</span>
                      <small>{`${job.quoted_credits} 积分`}</small>
                    </div>
                  </li>
                ))}
              </ul>
            ))}
        </section>
      </div>
    </div>
  );
}
