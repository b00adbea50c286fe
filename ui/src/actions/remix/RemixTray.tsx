import { X } from "lucide-react";
import { useState } from "react";
import type { ComputeGatewayConfigView, KavrinoAccountSnapshot, PromptTemplateRecord } from "../../bridge/records.ts";
import { ASPECT_RATIOS, cloudModels, composeRemixPrompt, SERVICE_GROUPS, type StyleKit } from "./remixTray.ts";
import type { RemixTrayState } from "./useRemixTray.ts";
import "./remix.css";

type Channel = "browser_copilot" | "kavrino_cloud" | "local_model";

export interface RemixTrayProps {
  tray: RemixTrayState;
  templates: PromptTemplateRecord[];
  styleKits: StyleKit[];
  computeConfig: ComputeGatewayConfigView | null;
  cloudSnapshot: KavrinoAccountSnapshot | null;
  onOpenCreditsCenter?(): void;
}

/** The reference basket at the bottom of the workspace. */
export function RemixTray({ tray, templates, styleKits, computeConfig, cloudSnapshot, onOpenCreditsCenter }: RemixTrayProps) {
  const [channel, setChannel] = useState<Channel>("browser_copilot");
  const [service, setService] = useState("chatgpt");
  const [ratio, setRatio] = useState<string>("1:1");
  const [modelId, setModelId] = useState("");
  const [busy, setBusy] = useState(false);
  const [composing, setComposing] = useState(false);
  const { items } = tray;
  const kit = styleKits.find((k) => k.id === tray.styleKitId) ?? null;
  const models = cloudModels(cloudSnapshot);
  const model = models.find((m) => m.id === modelId) ?? models[0]!;
  const connected = cloudSnapshot?.connected === true || computeConfig?.kavrino_connected === true;
  const localName = typeof computeConfig?.local_model_name === "string" ? computeConfig.local_model_name : "";
  const localReady =
    computeConfig?.local_model_enabled === true && typeof computeConfig.local_base_url === "string" && computeConfig.local_base_url.trim() !== "";

  if (items.length === 0) return null;

  const settle = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  const press = () => {
    if (busy) return;
    const { prompt, negative } = composeRemixPrompt(tray.draftPrompt, kit);
    if (channel === "browser_copilot") {
      void settle(() => tray.launch(service, prompt));
      return;
    }
    const ready = channel === "kavrino_cloud" ? connected : localReady;
    if (!ready) {
      onOpenCreditsCenter?.();
      return;
    }
    void settle(() =>
      tray.generateDirect({
        channel,
        prompt: channel === "kavrino_cloud" && prompt === "" ? "延续主参考主体与质感，生成精修变体" : prompt,
        negativePrompt: negative,
        modelId: channel === "kavrino_cloud" ? model.id : localName || "gpt-image-1",
        aspectRatio: ratio,
        styleKitId: tray.styleKitId,
      }),
    );
  };
  const label = busy
    ? channel === "browser_copilot"
      ? "打开中…"
      : "云端/模型生成中…"
    : channel === "browser_copilot"
      ? `带 ${items.length} 项预填至 AI`
      : channel === "kavrino_cloud"
        ? connected
          ? `Kavrino 直出 V+1 (${model.credits_estimate}积分)`
          : "连接 Kavrino 算力"
        : localReady
          ? "本地模型直出 V+1"
          : "配置本地算力";
  const balance = connected && typeof cloudSnapshot?.balance === "number" ? ` ${cloudSnapshot.balance}` : "";

  return (
    <section className="remix-tray glass-popover" aria-label="AI 续创参考台">
      <div className="remix-tray__row">
        <strong>AI 续创参考台 ({items.length} 项)</strong>
        {items.length >= 2 && (
          <button
            type="button"
            className="remix-tray__button"
            disabled={composing}
            title="将当前 2~4 张参考图合成带 @1..@4 角标的参考拼板并存入资产库（0 积分本地引擎）"
            onClick={async () => {
              setComposing(true);
              try {
                await tray.composeReferenceSheet(items.slice(0, 4).map((item) => item.id));
              } finally {
                setComposing(false);
              }
            }}
          >
            {composing ? "拼板生成中…" : "拼成 @1..@4 参考板"}
          </button>
        )}
        {kit && (
          <span className="remix-tray__badge">
            风格锚点：{kit.name}
            <button type="button" aria-label="清除风格锚点" onClick={() => tray.setStyleKitId(null)}>
              <X size={10} />
            </button>
          </span>
        )}
        <span className="remix-tray__grow" />
        <div className="remix-tray__switch" role="group" aria-label="生成通道">
          {(
            [
              ["browser_copilot", "浏览器 0积分"],
              ["kavrino_cloud", `Kavrino 云端${balance}`],
              ["local_model", "本地 BYOK"],
            ] as const
          ).map(([value, text]) => (
            <button key={value} type="button" aria-pressed={channel === value} onClick={() => setChannel(value)}>
              {text}
            </button>
          ))}
        </div>
        <button type="button" className="remix-tray__button" onClick={tray.clearAll}>
          清空
        </button>
      </div>
      <div className="remix-tray__row">
        {items.map((item, index) => (
          <div key={item.id} className="remix-tray__item" data-primary={index === 0}>
            {item.thumbUrl ? <img src={item.thumbUrl} alt="" /> : <span>{Array.from(item.label).slice(0, 10).join("")}</span>}
            <span className="remix-tray__caption">{index === 0 ? "@1 主图" : `@${index + 1} 参考`}</span>
            <span className="remix-tray__hover">
              {index > 0 && (
                <button type="button" onClick={() => tray.promotePrimary(item.id)}>
                  设为 @1 主参考
                </button>
              )}
              <button type="button" onClick={() => tray.removeItem(item.id)}>
                移出参考台
              </button>
            </span>
          </div>
        ))}
        <textarea
          className="remix-tray__prompt"
          aria-label="续创指令"
          rows={tray.draftPrompt.includes("\n") ? 2 : 1}
          value={tray.draftPrompt}
          placeholder="输入续创或改稿指令，例如：保持 @1 主体构图不变，套用 @2 的青瓷光影质感…"
          onChange={(event) => tray.setDraftPrompt(event.target.value)}
        />
      </div>
      <div className="remix-tray__row">
        {channel === "browser_copilot" && (
          <select aria-label="目标 AI" value={service} onChange={(event) => setService(event.target.value)}>
            {SERVICE_GROUPS.map((group) => (
              <optgroup key={group.label} label={group.label}>
                {group.options.map(([value, text]) => (
                  <option key={value} value={value}>
                    {text}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        )}
        {channel === "kavrino_cloud" && (
          <select aria-label="云端模型" value={model.id} onChange={(event) => setModelId(event.target.value)}>
            {models.map((m) => (
              <option key={m.id} value={m.id}>
                {m.name} ({m.credits_estimate} 积分)
              </option>
            ))}
          </select>
        )}
        {channel !== "browser_copilot" && (
          <select aria-label="画幅" value={ratio} onChange={(event) => setRatio(event.target.value)}>
            {ASPECT_RATIOS.map((r) => (
              <option key={r} value={r}>
                {r}
              </option>
            ))}
          </select>
        )}
        {channel === "kavrino_cloud" && connected && onOpenCreditsCenter && (
          <button type="button" className="remix-tray__button" onClick={onOpenCreditsCenter}>
            积分中心
          </button>
        )}
        {channel === "local_model" && localReady && onOpenCreditsCenter && (
          <button type="button" className="remix-tray__button" onClick={onOpenCreditsCenter}>
            模型：{localName || "BYOK"}
          </button>
        )}
        {styleKits.length > 0 && (
          <select aria-label="风格包" value={tray.styleKitId ?? ""} onChange={(event) => tray.setStyleKitId(event.target.value || null)}>
            <option value="">风格包…</option>
            {styleKits.map((k) => (
              <option key={k.id} value={k.id}>
                风格：{k.name}
              </option>
            ))}
          </select>
        )}
        {templates.length > 0 && (
          <select
            aria-label="提示词模板"
            value=""
            onChange={(event) => {
              const template = templates.find((t) => t.id === event.target.value);
              if (!template) return;
              tray.setDraftPrompt(template.content);
              if (template.style_kit_id) tray.setStyleKitId(template.style_kit_id);
            }}
          >
            <option value="" disabled>
              提示词…
            </option>
            {templates.map((t) => (
              <option key={t.id} value={t.id}>
                {t.title}
              </option>
            ))}
          </select>
        )}
        <span className="remix-tray__grow" />
        <button type="button" className="remix-tray__button remix-tray__button--primary" disabled={busy} onClick={press}>
          {label}
        </button>
      </div>
    </section>
  );
}
