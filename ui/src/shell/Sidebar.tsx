import {
  Archive,
  ChevronDown,
  ChevronRight,
  Compass,
  Folder,
  FolderPlus,
  Gauge,
  GitBranch,
  HardDrive,
  Inbox,
  Library,
  Palette,
  MessagesSquare,
  Plus,
  Sparkles,
  Star,
  Tag,
  Trash2,
  Workflow,
  Wand2,
} from "lucide-react";
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import type { DiscoveredResource, ProjectRecord, VaultOverviewState } from "../bridge/records.ts";
import { loadSidebarSections, storeSidebarSections, type SidebarSections } from "../layout/layoutValues.ts";
import { MEDIA_KIND_DESCRIPTORS, MEDIA_KINDS } from "../media/mediaKinds.ts";
import { pickLocalized } from "../prefs/preferences.ts";
import { isSpecialMode, type Scope } from "../workspace/scope.ts";
import { ContextMenu, type MenuEntry } from "./ContextMenu.tsx";
import { SidebarHeader, type LibraryMenuState } from "./SidebarHeader.tsx";
import { Entry, MiniButton, NameField, ProjectForm, Section, type ProjectUpdate } from "./sidebarItems.tsx";
import { childrenByParent, isRootProject, visibleRootProjects } from "./projectTree.ts";

// A third text, where there is one, is the English name.
export const SIDEBAR_PROVIDERS: ReadonlyArray<readonly [string, string, string?]> = [
  ["chatgpt", "ChatGPT"],
  ["claude", "Claude Artifacts"],
  ["sora", "OpenAI Sora"],
  ["runway", "Runway"],
  ["gamma", "Gamma PPT"],
  ["gemini", "Google Gemini"],
  ["grok", "xAI Grok"],
  ["doubao", "豆包 Doubao", "Doubao"],
  ["qwen", "通义千问 Qwen", "Qwen"],
  ["yuanbao", "腾讯元宝", "Tencent Yuanbao"],
  ["kimi", "Kimi"],
  ["deepseek", "DeepSeek"],
  ["jimeng", "即梦 AI", "Jimeng AI"],
  ["kling", "可灵 Kling", "Kling"],
  ["lovart", "Lovart"],
  ["midjourney", "Midjourney"],
  ["photoshop", "Photoshop 精修", "Photoshop Retouch"],
  ["pixelwharf", "PixelWharf 精修", "PixelWharf Retouch"],
  ["eagle", "Eagle 无损导入", "Eagle Import"],
  ["manual", "本地导入 / 粘贴", "Local Import / Paste"],
];

const ALWAYS_LISTED_KINDS = new Set(["image", "video", "presentation", "document", "svg", "html"]);
const TAGS_COLLAPSED = 8;

export interface SidebarProps {
  width: number;
  overview: VaultOverviewState;
  scope: Scope;
  mediaTypeFilter: string;
  language: string;
  zone: "vault" | "local";
  discovered: DiscoveredResource[];
  /** What the local-disk zone shows in place of the library sections. */
  localZone: ReactNode;
  /** Drawn at the foot of the sidebar (the getting-started checklist). */
  footer?: ReactNode;
  onSelectScope(scope: Scope): void;
  onMiddleClickScope(scope: Scope): void;
  onSelectMediaTypeFilter(kind: string): void;
  onSelectSmartFolder(folder: { id: string; name: string; query: string }): void;
  onCreateSmartFolder(name: string, query: string): void;
  /** Set to have the smart folder section opened with its new-folder form (the menu's "New Smart Folder…"). */
  smartFolderFormAsked?: boolean;
  /** Called once the asked form is open, so that the request is not repeated. */
  onSmartFolderFormOpened?(): void;
  onDeleteSmartFolder(id: string): void;
  onCreateProject(name: string, parentId: string | null): void;
  onUpdateProject(update: ProjectUpdate): void;
  onOpenSmartFolderInNewTab(folder: { id: string; name: string; query: string }): void;
  onQuickIngestDiscovered(id: string): void;
  onDeleteProject(id: string): void;
  onCreateCategory(name: string): void;
  onDeleteCategory(id: string): void;
  onSelectRecentVault(path: string): void;
  onRevealVault(): void;
  onToggleSidebar(): void;
  onChangeZone(zone: "vault" | "local"): void;
  onDropAssetsToProject?(ids: string[], projectId: string): void;
  onDropAssetsToCategory?(ids: string[], categoryId: string): void;
  onOpenQuickCapture?(): void;
  onImportFiles?(): void;
  onOpenTagManager?(): void;
  /** Opens the automation panel on its workflow presets. */
  onOpenAutomation?(): void;
  /** The header's library menu, when the root keeps its state. */
  libraryMenu?: LibraryMenuState;
  onLibraryMenu?(next: LibraryMenuState): void;
  onCreateVault?(name: string): void;
}

export function Sidebar(props: SidebarProps) {
  const { overview, scope, mediaTypeFilter, language } = props;
  const en = (zh: string, english: string) => pickLocalized(language, zh, english);
  const [sections, setSections] = useState<SidebarSections>(loadSidebarSections);
  const [kindsOpen, setKindsOpen] = useState(false);
  const [smartForm, setSmartForm] = useState(false);
  const [projectField, setProjectField] = useState<{ parent: string | null } | null>(null);
  const [categoryField, setCategoryField] = useState(false);
  const [expanded, setExpanded] = useState({ projects: false, categories: false, providers: false, tags: false });
  const [collapsedProjects, setCollapsedProjects] = useState<Set<string>>(new Set());
  const [menu, setMenu] = useState<{ x: number; y: number; entries: MenuEntry[] } | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const openMenu = (event: MouseEvent, entries: MenuEntry[]) => setMenu({ x: event.clientX, y: event.clientY, entries });
  // The row under a drag of gallery cards, as "prj:" or "cat:" and its id.
  const [dropMark, setDropMark] = useState<string | null>(null);
  const dropOn = (mark: string, assign: ((ids: string[]) => void) | undefined) =>
    assign && {
      marked: dropMark === mark,
      onOver: () => setDropMark(mark),
      onLeave: () => setDropMark((current) => (current === mark ? null : current)),
      onDrop: (ids: string[]) => {
        setDropMark(null);
        if (ids.length > 0) assign(ids);
      },
    };

  const toggleSection = (key: keyof SidebarSections, open?: boolean) => {
    const next = { ...sections, [key]: open ?? !sections[key] };
    setSections(next);
    storeSidebarSections(next);
  };
  const { smartFolderFormAsked, onSmartFolderFormOpened } = props;
  useEffect(() => {
    if (!smartFolderFormAsked) return;
    setSections((current) => {
      if (current.smartFolders) return current;
      const next = { ...current, smartFolders: true };
      storeSidebarSections(next);
      return next;
    });
    setSmartForm(true);
    onSmartFolderFormOpened?.();
  }, [smartFolderFormAsked, onSmartFolderFormOpened]);
  const special = isSpecialMode(scope.mode);
  const is = (mode: string, value?: string) => scope.mode === mode && (value === undefined || scope.value === value);
  const select = props.onSelectScope;
  const middle = props.onMiddleClickScope;

  const projects = overview.projects;
  const categories = overview.categories;
  const smartFolders = overview.smart_folders;
  const tags = overview.tags;
  const tagGroups = overview.tag_groups;
  const providerCounts = overview.provider_counts;
  const kindCounts = overview.media_type_counts;
  const templatesCount = overview.prompt_templates.length + overview.style_kits.length;
  const pendingDiscovered = props.discovered.filter((d) => !d.ingested_asset_id);

  const currentProject = scope.mode === "project" ? (scope.value ?? null) : null;
  const children = childrenByParent(projects);
  const known = new Set(projects.map((p) => p.id));
  const allRoots = projects.filter((p) => isRootProject(p, known));
  const rootList = expanded.projects ? allRoots : visibleRootProjects(projects, currentProject);
  const projectsNeedToggle = allRoots.length > 5 || allRoots.some((p) => p.asset_count === 0);

  const renderProject = (project: ProjectRecord, level: number): ReactNode => {
    const kids = children.get(project.id) ?? [];
    const collapsed = collapsedProjects.has(project.id);
    const scopeOf: Scope = { mode: "project", value: project.id, label: project.name };
    const autoTags = project.auto_tags;
    const tooltip =
      [project.description, autoTags.length ? en(`自动标签：${autoTags.join(", ")}`, `Auto tags: ${autoTags.join(", ")}`) : ""].filter(Boolean).join(" · ") ||
      project.name;
    return (
      <div key={project.id}>
        <Entry
          icon={
            <span className="side-dot-wrap">
              {kids.length > 0 ? (
                <button
                  type="button"
                  className="side-chevron"
                  aria-label={collapsed ? en(`展开 ${project.name}`, `Expand ${project.name}`) : en(`折叠 ${project.name}`, `Collapse ${project.name}`)}
                  onClick={(event) => {
                    event.stopPropagation();
                    setCollapsedProjects((prev) => {
                      const next = new Set(prev);
                      if (next.has(project.id)) next.delete(project.id);
                      else next.add(project.id);
                      return next;
                    });
                  }}
                >
                  {collapsed ? <ChevronRight size={11} /> : <ChevronDown size={11} />}
                </button>
              ) : null}
              <span className="side-dot" style={{ background: project.color || "var(--accent)" }} />
            </span>
          }
          label={project.name}
          count={project.asset_count}
          active={is("project", project.id)}
          title={tooltip}
          drop={dropOn(`prj:${project.id}`, props.onDropAssetsToProject && ((ids) => props.onDropAssetsToProject!(ids, project.id)))}
          hoverActions={
            <>
              <MiniButton title={en("新建子项目", "New Sub-Project")} onPress={() => setProjectField({ parent: project.id })}>
                <Plus size={11} />
              </MiniButton>
              <MiniButton title={en("编辑项目颜色与自动标签", "Edit Colour and Auto Tags")} onPress={() => setEditing(project.id)}>
                <Palette size={11} />
              </MiniButton>
              <MiniButton title={en("删除该项目（保留原文件）", "Delete Project (Keep Files)")} danger onPress={() => props.onDeleteProject(project.id)}>
                <Trash2 size={11} />
              </MiniButton>
            </>
          }
          indent={14 * Math.min(level, 5)}
          onClick={() => select(scopeOf)}
          onMiddleClick={() => middle(scopeOf)}
          onContextMenu={(event) =>
            openMenu(event, [
              { id: "open-tab", label: en("在新标签页中打开", "Open in New Tab"), run: () => middle(scopeOf) },
              { id: "new-child", label: en("新建子项目…", "New Sub-Project…"), run: () => setProjectField({ parent: project.id }) },
              {
                id: "edit",
                label: en("编辑名称、说明与自动标签", "Edit Project Properties"),
                run: () => setEditing(project.id),
              },
              {
                id: "delete",
                label: en("删除项目（保留原文件）", "Delete Project (Keep Files)"),
                danger: true,
                separated: true,
                run: () => props.onDeleteProject(project.id),
              },
            ])
          }
        >
          {autoTags.length > 0 && (
            <span className="side-entry__hint" title={en(`自动标签：${autoTags.join(", ")}`, `Auto tags: ${autoTags.join(", ")}`)}>
              +{autoTags.length}{en("标", " tags")}
            </span>
          )}
        </Entry>
        {editing === project.id && (
          <ProjectForm project={project} onSave={props.onUpdateProject} onClose={() => setEditing(null)} />
        )}
        {projectField?.parent === project.id && (
          <div style={{ paddingLeft: 22 + 14 * Math.min(level, 5) }}>
            <NameField
              placeholder={en(`在「${project.name}」下新建子项目…`, `New sub-project under “${project.name}”…`)}
              onSubmit={(name) => {
                props.onCreateProject(name, project.id);
                setCollapsedProjects((prev) => {
                  const next = new Set(prev);
                  next.delete(project.id);
                  return next;
                });
              }}
              onClose={() => setProjectField(null)}
            />
          </div>
        )}
        {!collapsed && kids.map((kid) => renderProject(kid, level + 1))}
      </div>
    );
  };

  const visibleCategories = expanded.categories
    ? categories
    : categories.filter((c) => c.asset_count > 0 || is("category", c.id)).slice(0, 5);
  const providersShown = SIDEBAR_PROVIDERS.filter(
    ([id]) => expanded.providers || (providerCounts[id] ?? 0) > 0 || is("provider", id) || id === "chatgpt",
  );
  const providersWithAssets = SIDEBAR_PROVIDERS.filter(([id]) => (providerCounts[id] ?? 0) > 0).length;
  const tagColor = (name: string) => {
    const group = [...tagGroups].reverse().find((g) => g.tags.includes(name));
    return group ? group.color : null;
  };
  const kindsWithAssets = MEDIA_KINDS.filter((k) => (kindCounts[k] ?? 0) > 0).length;
  const activeKind = !special && mediaTypeFilter !== "all" ? mediaTypeFilter : null;

  return (
    <aside className="sidebar" style={{ width: props.width }} aria-label={en("导航栏", "Sidebar")}>
      <SidebarHeader
        overview={overview}
        language={language}
        onNewProject={() => {
          toggleSection("projects", true);
          setProjectField({ parent: null });
        }}
        onOpenQuickCapture={props.onOpenQuickCapture}
        onImportFiles={props.onImportFiles}
        onSelectRecentVault={props.onSelectRecentVault}
        onRevealVault={props.onRevealVault}
        onToggleSidebar={props.onToggleSidebar}
        libraryMenu={props.libraryMenu}
        onLibraryMenu={props.onLibraryMenu}
        onCreateVault={props.onCreateVault}
      />
      {menu && <ContextMenu x={menu.x} y={menu.y} entries={menu.entries} onClose={() => setMenu(null)} />}

      <div className="zone-switch" role="tablist">
        {(
          [
            ["vault", en("素材库", "Library")],
            ["local", en("本地目录", "Local Disk")],
          ] as const
        ).map(([zone, label]) => (
          <button
            key={zone}
            type="button"
            role="tab"
            aria-selected={props.zone === zone}
            className="zone-switch__button"
            onClick={() => props.onChangeZone(zone)}
          >
            {zone === "vault" ? <Library size={12} /> : <HardDrive size={12} />}
            {label}
          </button>
        ))}
      </div>

      <nav className="sidebar__scroll">
        {props.zone === "local" ? (
          props.localZone
        ) : (
          <>
            <Entry
              icon={<Gauge size={14} />}
              label={en("创作驾驶舱", "Cockpit")}
              active={is("cockpit")}
              onClick={() => select({ mode: "cockpit" })}
              onMiddleClick={() => middle({ mode: "cockpit" })}
            />
            <Entry
              icon={<Sparkles size={14} />}
              label={en("全部 AI 资产", "All AI Assets")}
              count={overview.total_assets}
              active={is("all") && mediaTypeFilter === "all"}
              onClick={() => {
                props.onSelectMediaTypeFilter("all");
                select({ mode: "all" });
              }}
              onMiddleClick={() => middle({ mode: "all" })}
            />
            <Entry
              icon={<MessagesSquare size={14} />}
              label={en("按对话分组", "By Conversation")}
              count={overview.conversation_count}
              active={is("conversations") || is("conversation_detail")}
              onClick={() => select({ mode: "conversations" })}
              onMiddleClick={() => middle({ mode: "conversations" })}
            />
            <Entry
              icon={<GitBranch size={14} />}
              label={en("创作脉络", "Creative Trails")}
              count={overview.lineage_chain_count > 0 ? overview.lineage_chain_count : undefined}
              active={is("trails")}
              onClick={() => select({ mode: "trails" })}
              onMiddleClick={() => middle({ mode: "trails" })}
            />
            <Entry
              icon={<Wand2 size={14} />}
              label={en("提示词与风格", "Prompts & Styles")}
              count={templatesCount}
              active={is("templates")}
              onClick={() => select({ mode: "templates" })}
            />
            <Entry
              icon={<Star size={14} />}
              label={en("星标收藏", "Favourites")}
              count={overview.favorite_assets}
              active={is("favorites")}
              onClick={() => select({ mode: "favorites" })}
              onMiddleClick={() => middle({ mode: "favorites" })}
            />
            <Entry
              icon={<Inbox size={14} />}
              label={en("待整理", "Unsorted")}
              count={
                overview.unassigned_assets > 0 ? (
                  <span className="side-badge">{overview.unassigned_assets}</span>
                ) : undefined
              }
              active={is("unassigned")}
              onClick={() => select({ mode: "unassigned" })}
              onMiddleClick={() => middle({ mode: "unassigned" })}
            />
            <Entry
              icon={<Trash2 size={14} />}
              label={en("回收站", "Trash")}
              count={overview.archived_assets > 0 ? overview.archived_assets : undefined}
              active={is("trash")}
              onClick={() => select({ mode: "trash" })}
            />

            {pendingDiscovered.length > 0 && (
              <div className="found-box">
                <div className="found-box__head">
                  <Compass size={12} />
                  <span>{en("浏览器里发现的", "Found in Browser")}</span>
                  <button type="button" className="link-button" onClick={() => select({ mode: "extension" })}>
                    {en(`全部 ${pendingDiscovered.length} 个`, `All ${pendingDiscovered.length}`)}
                  </button>
                </div>
                {pendingDiscovered.slice(0, 3).map((resource) => (
                  <div key={resource.id} className="found-box__row">
                    <button
                      type="button"
                      className="found-box__item"
                      title={`${resource.title} · ${resource.meta_summary}`}
                      onClick={() => select({ mode: "extension" })}
                    >
                      <span>{resource.title}</span>
                      <small>
                        {resource.meta_summary} · {resource.provider}
                      </small>
                    </button>
                    <button
                      type="button"
                      className="small-primary"
                      title={en("直接入库到本地资产库", "Save to Vault")}
                      onClick={() => props.onQuickIngestDiscovered(resource.id)}
                    >
                      {en("入库", "Save")}
                    </button>
                  </div>
                ))}
              </div>
            )}

            <section className="side-section">
              <header className="side-section__head">
                <button type="button" className="side-section__toggle" aria-expanded={kindsOpen} onClick={() => setKindsOpen((v) => !v)}>
                  {kindsOpen ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                  <span>{en("资产形态", "Asset Kinds")}</span>
                  {activeKind ? (
                    <span className="side-section__count">
                      <span className="side-dot" style={{ background: MEDIA_KIND_DESCRIPTORS[activeKind as "image"]?.color }} />
                      {!kindsOpen && MEDIA_KIND_DESCRIPTORS[activeKind as "image"]?.shortLabel}
                    </span>
                  ) : (
                    !kindsOpen && <span className="side-section__count">{en(`${kindsWithAssets} 类`, `${kindsWithAssets} kinds`)}</span>
                  )}
                </button>
                {activeKind && (
                  <button type="button" className="link-button" onClick={() => props.onSelectMediaTypeFilter("all")}>
                    {en("全部", "All")}
                  </button>
                )}
              </header>
              {kindsOpen && (
                <div className="side-section__body">
                  {MEDIA_KINDS.filter(
                    (kind) => (kindCounts[kind] ?? 0) > 0 || kind === activeKind || ALWAYS_LISTED_KINDS.has(kind),
                  ).map((kind) => {
                    const d = MEDIA_KIND_DESCRIPTORS[kind];
                    return (
                      <Entry
                        key={kind}
                        icon={<span className="side-dot" style={{ background: d.color }} />}
                        label={d.label}
                        count={kindCounts[kind] ?? 0}
                        active={activeKind === kind}
                        onClick={() => {
                          if (special) select({ mode: "all" });
                          props.onSelectMediaTypeFilter(activeKind === kind ? "all" : kind);
                        }}
                      />
                    );
                  })}
                </div>
              )}
            </section>

            <Section
              title={en("智能文件夹", "Smart Folders")}
              count={smartFolders.length}
              open={sections.smartFolders}
              onToggle={() => toggleSection("smartFolders")}
              actions={
                <button
                  type="button"
                  className="side-mini"
                  title={en("新建智能文件夹", "New Smart Folder")}
                  onClick={() => {
                    toggleSection("smartFolders", true);
                    setSmartForm((v) => !v);
                  }}
                >
                  <Plus size={12} />
                </button>
              }
            >
              {smartForm && (
                <form
                  className="side-form"
                  onKeyDown={(event) => event.key === "Escape" && setSmartForm(false)}
                  onSubmit={(event) => {
                    event.preventDefault();
                    const data = new FormData(event.currentTarget);
                    const name = String(data.get("name") ?? "").trim();
                    if (name === "") return;
                    props.onCreateSmartFolder(name, String(data.get("query") ?? "").trim());
                    setSmartForm(false);
                  }}
                >
                  <input className="side-field" name="name" autoFocus placeholder={en("名称（如：高分竖版）", "Name (e.g. Top-rated portraits)")} />
                  <input className="side-field" name="query" placeholder={en("筛选语法，如 stars:>=4 ratio:竖版", "Filter, e.g. stars:>=4 ratio:portrait")} />
                  <div className="side-form__buttons">
                    <button type="button" className="link-button" onClick={() => setSmartForm(false)}>
                      {en("取消", "Cancel")}
                    </button>
                    <button type="submit" className="small-primary">
                      {en("保存", "Save")}
                    </button>
                  </div>
                </form>
              )}
              {smartFolders.length === 0 && !smartForm && <p className="side-empty">{en("暂无智能文件夹，筛选后可一键保存", "No smart folders yet: filter, then save with one click")}</p>}
              {smartFolders.map((folder) => {
                const id = folder.id;
                const name = folder.name;
                const query = folder.query;
                return (
                  <Entry
                    key={id}
                    icon={<span className="side-dot" style={{ background: folder.color || "var(--accent)" }} />}
                    label={name}
                    title={query || en("全部资产", "All Assets")}
                    active={is("smart_folder", id)}
                    onClick={() => props.onSelectSmartFolder({ id, name, query })}
                    onContextMenu={(event) =>
                      openMenu(event, [
                        {
                          id: "open",
                          label: en("打开此智能文件夹", "Open Smart Folder"),
                          run: () => props.onSelectSmartFolder({ id, name, query }),
                        },
                        {
                          id: "open-tab",
                          label: en("在新标签页中打开", "Open in New Tab"),
                          run: () => props.onOpenSmartFolderInNewTab({ id, name, query }),
                        },
                        {
                          id: "delete",
                          label: en("删除智能文件夹", "Delete Smart Folder"),
                          danger: true,
                          separated: true,
                          run: () => props.onDeleteSmartFolder(id),
                        },
                      ])
                    }
                    hoverActions={
                      <MiniButton title={en("删除智能文件夹", "Delete Smart Folder")} danger onPress={() => props.onDeleteSmartFolder(id)}>
                        <Trash2 size={11} />
                      </MiniButton>
                    }
                  />
                );
              })}
            </Section>

            <Section
              title={en("项目空间", "Projects")}
              count={projects.length}
              open={sections.projects}
              onToggle={() => toggleSection("projects")}
              actions={
                <>
                  {sections.projects && projectsNeedToggle && (
                    <button
                      type="button"
                      className="link-button"
                      onClick={() => setExpanded((e) => ({ ...e, projects: !e.projects }))}
                    >
                      {expanded.projects ? en("收起闲置", "Hide Empty") : en("展开全部", "Show All")}
                    </button>
                  )}
                  {props.onOpenAutomation && (
                    <button
                      type="button"
                      className="side-mini"
                      title={en("自动化整理与一键交付预设", "Automation and delivery presets")}
                      onClick={props.onOpenAutomation}
                    >
                      <Workflow size={12} />
                    </button>
                  )}
                  <button
                    type="button"
                    className="side-mini"
                    title={en("新建项目", "New Project")}
                    onClick={() => {
                      toggleSection("projects", true);
                      setProjectField((f) => (f?.parent === null ? null : { parent: null }));
                    }}
                  >
                    <FolderPlus size={12} />
                  </button>
            </>
          }
        >
          {projectField?.parent === null && (
            <NameField
              placeholder={en("输入项目名称回车…", "Project name, then Enter…")}
              onSubmit={(name) => props.onCreateProject(name, null)}
              onClose={() => setProjectField(null)}
            />
          )}
          {projects.length === 0 && !projectField && (
            <p className="side-empty">{en("暂无项目，点 + 新建（支持嵌套层级与拖入归类）", "No projects yet: click + to add one (they nest, and you can drop assets on them)")}</p>
          )}
          {rootList.map((project) => renderProject(project, 0))}
        </Section>

        <Section
          title={en("资源类别", "Categories")}
          count={categories.length}
          open={sections.categories}
          onToggle={() => toggleSection("categories")}
          actions={
            <>
              {sections.categories &&
                (categories.length > 5 || categories.some((c) => c.asset_count === 0)) && (
                  <button
                    type="button"
                    className="link-button"
                    onClick={() => setExpanded((e) => ({ ...e, categories: !e.categories }))}
                  >
                    {expanded.categories ? en("收起闲置", "Hide Empty") : en("展开全部", "Show All")}
                  </button>
                )}
              <button
                type="button"
                className="side-mini"
                title={en("新建资源类别", "New Category")}
                onClick={() => {
                  toggleSection("categories", true);
                  setCategoryField((v) => !v);
                }}
              >
                <Plus size={12} />
              </button>
            </>
          }
        >
          {categoryField && (
            <NameField placeholder={en("输入类别名称回车…", "Category name, then Enter…")} onSubmit={props.onCreateCategory} onClose={() => setCategoryField(false)} />
          )}
          {visibleCategories.map((category) => {
            const id = category.id;
            const scopeOf: Scope = { mode: "category", value: id, label: category.name };
            return (
              <Entry
                key={id}
                icon={<Folder size={13} />}
                label={category.name}
                count={category.asset_count}
                active={is("category", id)}
                drop={dropOn(`cat:${id}`, props.onDropAssetsToCategory && ((ids) => props.onDropAssetsToCategory!(ids, id)))}
                onClick={() => select(scopeOf)}
                onMiddleClick={() => middle(scopeOf)}
                onContextMenu={(event) =>
                  openMenu(event, [
                    { id: "open-tab", label: en("在新标签页中打开", "Open in New Tab"), run: () => middle(scopeOf) },
                    {
                      id: "delete",
                      label: en("删除该资产类别", "Delete Category"),
                      danger: true,
                      run: () => props.onDeleteCategory(id),
                    },
                  ])
                }
                hoverActions={
                  <MiniButton title={en("删除该类别", "Delete Category")} danger onPress={() => props.onDeleteCategory(id)}>
                    <Trash2 size={11} />
                  </MiniButton>
                }
              />
            );
          })}
        </Section>

        <Section
          title={en("生成来源", "Sources")}
          count={providersWithAssets}
          open={sections.providers}
          onToggle={() => toggleSection("providers")}
          actions={
            sections.providers && (
              <button
                type="button"
                className="link-button"
                onClick={() => setExpanded((e) => ({ ...e, providers: !e.providers }))}
              >
                {expanded.providers ? en("收起闲置", "Hide Empty") : en("展开全部", "Show All")}
              </button>
            )
          }
        >
          {providersShown.map(([id, zh, english]) => {
            const label = english ? en(zh, english) : zh;
            return (
            <Entry
              key={id}
              icon={<Archive size={13} />}
              label={label}
              count={(providerCounts[id] ?? 0) > 0 ? providerCounts[id] : undefined}
              active={is("provider", id)}
              onClick={() => select({ mode: "provider", value: id, label })}
            />
            );
          })}
        </Section>

        <Section
          title={en("标签", "Tags")}
          count={tags.length}
          open={sections.tags}
          onToggle={() => toggleSection("tags")}
          actions={
            <>
              {props.onOpenTagManager && (
                <button type="button" className="link-button" title={en("标签分组与合并管理", "Group and merge tags")} onClick={props.onOpenTagManager}>
                  {en("分组管理", "Manage")}
                </button>
              )}
              {sections.tags && tags.length > TAGS_COLLAPSED && (
                <button type="button" className="link-button" onClick={() => setExpanded((e) => ({ ...e, tags: !e.tags }))}>
                  {expanded.tags ? en("收起", "Show Fewer") : en("展开全部", "Show All")}
                </button>
              )}
            </>
          }
        >
          {tags.length === 0 && <p className="side-empty">{en("暂无标签", "No tags yet")}</p>}
          <div className="tag-chips">
            {(expanded.tags ? tags : tags.slice(0, TAGS_COLLAPSED)).map((tag) => {
              const name = tag.name;
              const color = tagColor(name);
              return (
                <button
                  key={name}
                  type="button"
                  className="tag-chip"
                  data-active={is("tag", name)}
                  onClick={() => select({ mode: "tag", value: name, label: `#${name}` })}
                >
                  {color ? <span className="side-dot" style={{ background: color }} /> : <Tag size={10} />}
                  {name}
                  <span className="tag-chip__count">{tag.asset_count}</span>
                </button>
              );
            })}
          </div>
        </Section>
          </>
        )}
      </nav>
      {props.footer}
    </aside>
  );
}
