import { ExternalLink, FolderPlus, MessagesSquare } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { ConversationGroupItem } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { providerLabel } from "../media/assetDisplay.ts";
import type { SpecialViewRoot } from "../shell/specialViewRoot.ts";
import { SampleThumbs } from "./AssetPreview.tsx";
import { capturedAtText, filterConversations, type ConversationMode } from "./conversations.ts";
import "./catalogue.css";
import { useLocalise } from "../i18n/language.ts";

const SHOWN_PROJECTS = 7;

/** Captured assets grouped by the AI conversation they came from; a whole conversation is filed in one click. */
export default function ConversationsView({ root }: { root: SpecialViewRoot }) {
  const t = useLocalise();
  const [conversations, setConversations] = useState<ConversationGroupItem[] | null>(null);
  const [mode, setMode] = useState<ConversationMode>("all");
  const [assigning, setAssigning] = useState<string | null>(null);
  const [newProject, setNewProject] = useState<string | null>(null);
  const projects = root.overview.projects ?? [];
  const { showStatus } = root;

  const reload = useCallback(async () => {
    try {
      setConversations(await bridgeApi.listConversations());
    } catch (failure) {
      setConversations([]);
      showStatus(t(`读取对话列表失败：${describeError(failure)}`, `Reading the conversations failed: ${describeError(failure)}`));
    }
  }, [showStatus]);
  useEffect(() => void reload(), [reload]);

  const all = conversations ?? [];
  const unassigned = all.filter((c) => c.unassigned_count > 0).length;
  const shown = useMemo(
    () => filterConversations(all, projects, mode, root.search ?? ""),
    [all, projects, mode, root.search],
  );
  const projectName = new Map(projects.map((p) => [p.id, p]));

  const assign = async (conversationId: string, projectId: string) => {
    if (!projectId || assigning) return;
    setAssigning(conversationId);
    try {
      const count = await bridgeApi.assignConversationToProject(conversationId, projectId);
      await root.refreshAssets().catch(() => {});
      await root.refreshOverview().catch(() => {});
      await reload();
      showStatus(t(`已将该对话全部 ${count} 张图片归入项目`, `Filed under the project: all ${count} pictures of the conversation`));
    } catch (failure) {
      showStatus(t(`归入项目失败：${describeError(failure)}`, `Filing under the project failed: ${describeError(failure)}`));
    } finally {
      setAssigning(null);
    }
  };

  const createProject = async () => {
    const name = (newProject ?? "").trim();
    if (!name) return;
    try {
      root.storeOverview(await bridgeApi.createProject(name, null, null));
      setNewProject(null);
      showStatus(t(`已新建项目：${name}`, `Project created: ${name}`));
    } catch (failure) {
      showStatus(t(`新建项目失败：${describeError(failure)}`, `Creating the project failed: ${describeError(failure)}`));
    }
  };

  if (conversations !== null && all.length === 0) {
    return (
      <div className="cat-empty" data-testid="conversations-view">
        <MessagesSquare size={28} aria-hidden="true" />
        <h3>{t("暂无已归档的 AI 对话", "No AI conversations filed yet")}</h3>
        <p>
          {t("通过翠隼副驾在 ChatGPT、Claude、Sora、Gamma、Gemini、豆包等 14+", "Work the Brevonix Copilot captures on ChatGPT, Claude, Sora, Gamma, Gemini, Doubao and 14+")}
          {t("平台捕获作品后，会按原对话自动聚合，方便整场回溯与一键归入项目。", "other platforms is grouped by its conversation, to look back on and file under a project in one go.")}
        </p>
      </div>
    );
  }

  return (
    <div className="cat-view" data-testid="conversations-view">
      <div className="cat-toolbar">
        <div className="cat-segment" role="tablist">
          <button type="button" role="tab" aria-selected={mode === "all"} onClick={() => setMode("all")}>
            {t("全部对话", "All Conversations")} ({all.length})
          </button>
          <button type="button" role="tab" aria-selected={mode === "unassigned"} onClick={() => setMode("unassigned")}>
            {t("待整理对话", "Unsorted Conversations")} ({unassigned})
          </button>
        </div>
        <span className="cat-note">{t("按原对话自动聚合", "Grouped by Conversation")}</span>
        <span className="cat-spacer" />
        {newProject === null ? (
          <button type="button" className="cat-button" onClick={() => setNewProject("")}>
            <FolderPlus size={13} aria-hidden="true" /> {t("新建项目", "New Project")}
          </button>
        ) : (
          <form
            className="cat-inline-form"
            onSubmit={(event) => {
              event.preventDefault();
              void createProject();
            }}
          >
            <input
              autoFocus
              value={newProject}
              placeholder={t("新项目名（回车创建）…", "New project name (Enter creates it)…")}
              onChange={(event) => setNewProject(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Escape") setNewProject(null);
              }}
            />
            <button type="submit" className="cat-button cat-button--primary" disabled={newProject.trim() === ""}>
              {t("创建", "Create")}
            </button>
            <button type="button" className="cat-button" onClick={() => setNewProject(null)}>
              {t("取消", "Cancel")}
            </button>
          </form>
        )}
      </div>
      {conversations !== null && shown.length === 0 && (
        <div className="cat-empty">
          <h3>{t("太赞了！所有对话都已归入项目", "Well done: every conversation is filed under a project")}</h3>
          <p>{t("你可以切回「全部对话」随时按原对话回溯灵感。", "Switch back to “All Conversations” to look back on any of them.")}</p>
        </div>
      )}
      <div className="conv-grid">
        {shown.map((conversation) => {
          const id = conversation.id;
          const title = conversation.title ?? "";
          const ids = conversation.project_ids;
          const busy = assigning === id;
          const open = () =>
            root.selectScope({
              mode: "conversation_detail",
              value: id,
              label: title || conversation.external_conv_id || id,
            });
          const thumbs = conversation.sample_thumbs.filter(Boolean);
          const prompt = conversation.sample_prompt ?? "";
          const waiting = conversation.unassigned_count;
          return (
            <article key={id} className="conv-card" data-conversation-id={id} onClick={open}>
              <header className="conv-card__head">
                <span className="cat-badge">{providerLabel(conversation.provider)}</span>
                <h4>{title || t("未命名对话", "Untitled conversation")}</h4>
              </header>
              <div className="conv-card__chips">
                {ids.map((pid) => {
                  const project = projectName.get(pid);
                  return project ? (
                    <span key={pid} className="cat-chip" style={{ borderColor: project.color || undefined }}>
                      {project.name}
                    </span>
                  ) : null;
                })}
                {waiting > 0 && <span className="cat-chip cat-chip--warn">{t(`待整理 ${waiting} 项`, `${waiting} unsorted`)}</span>}
              </div>
              <p className="cat-note">
                {t(`共 ${conversation.asset_count} 项生成资产 · 最近捕获：`, `${conversation.asset_count} generated assets · last captured `)}{capturedAtText(conversation.last_captured_at)}
              </p>
              <div className="conv-card__actions" onClick={(event) => event.stopPropagation()}>
                <button
                  type="button"
                  className="cat-button"
                  title={t("在浏览器打开原始对话", "Open the conversation in the browser")}
                  disabled={!conversation.canonical_url}
                  onClick={() =>
                    void bridgeApi
                      .locateInConversation(conversation.canonical_url)
                      .catch((failure: unknown) => showStatus(t(`打开原对话失败：${describeError(failure)}`, `Opening the conversation failed: ${describeError(failure)}`)))
                  }
                >
                  <ExternalLink size={12} aria-hidden="true" /> {t("原对话", "Conversation")}
                </button>
                <button type="button" className="cat-button" onClick={open}>
                  {t("查看作品", "View Work")}
                </button>
              </div>
              <SampleThumbs
                urls={thumbs.slice(0, 6)}
                empty={
                  <p className="conv-card__placeholder">
                    {prompt || t("包含文档 / PPT / HTML / 代码等多模态 AI 产出物，点击进入查看", "Holds documents, slides, HTML, code and other AI output: click to see them")}
                  </p>
                }
              />
              {projects.length > 0 && (
                <div className="conv-card__assign" onClick={(event) => event.stopPropagation()}>
                  <span>{t("整场一键归入：", "File all under:")}</span>
                  {projects.slice(0, SHOWN_PROJECTS).map((project) => {
                    const pid = project.id;
                    const chosen = ids.includes(pid) && waiting === 0;
                    return (
                      <button
                        key={pid}
                        type="button"
                        className="cat-chip cat-chip--button"
                        data-chosen={chosen}
                        disabled={busy}
                        onClick={() => void assign(id, pid)}
                      >
                        <span className="cat-dot" style={{ background: project.color || "#2ea3a8" }} />
                        {project.name}
                      </button>
                    );
                  })}
                  {projects.length > SHOWN_PROJECTS && (
                    <select
                      aria-label={t("更多项目", "More projects")}
                      value=""
                      disabled={busy}
                      onChange={(event) => void assign(id, event.target.value)}
                    >
                      <option value="">{t("更多项目…", "More projects…")}</option>
                      {projects.slice(SHOWN_PROJECTS).map((project) => (
                        <option key={project.id} value={project.id}>
                          {project.name}
                        </option>
                      ))}
                    </select>
                  )}
                </div>
              )}
              {thumbs.length > 0 && prompt && <p className="conv-card__prompt">{prompt}</p>}
            </article>
          );
        })}
      </div>
    </div>
  );
}
