import { Globe, ClipboardPaste, Upload } from "lucide-react";
import { useLocalise } from "../i18n/language.ts";

export interface GalleryEmptyProps {
  trash: boolean;
  filtered: boolean;
  onReset(): void;
  onImportFiles?(): void;
  onOpenQuickCapture?(): void;
  onOpenExtensionSetup?(): void;
}

/** What the content area shows when the scope lists nothing. */
export function GalleryEmpty({
  trash,
  filtered,
  onReset,
  onImportFiles,
  onOpenQuickCapture,
  onOpenExtensionSetup,
}: GalleryEmptyProps) {
  const t = useLocalise();
  if (trash) {
    return (
      <div className="gallery-empty">
        <h2>{t("回收站是空的", "The Trash is empty")}</h2>
        <p>{t("移入回收站的作品会安全保留在此，随时可以一键恢复或按 Ctrl+Z 撤销。", "Work moved to the Trash stays safe here: restore it any time, or press Ctrl+Z to undo.")}</p>
      </div>
    );
  }
  if (filtered) {
    return (
      <div className="gallery-empty">
        <h2>{t("没有匹配的 AI 作品", "No matching AI work")}</h2>
        <p>{t("支持筛选语法：status:review、hit:true、type:ppt、#标签、stars:4+ 或全文正文搜索。", "Try filters such as status:review, hit:true, type:ppt, #tag, stars:4+ or full-text search.")}</p>
        <button type="button" className="small-primary" onClick={onReset}>
          {t("重置全部筛选", "Reset All Filters")}
        </button>
      </div>
    );
  }
  const cards = [
    [Upload, t("拖入本地文件或按 Ctrl+V", "Drop local files or press Ctrl+V"), t("支持任意本地图/视频/PPT/PDF/MD/SVG/HTML 直接拖进窗口或从剪贴板瞬间入库", "Drop any image, video, PPT, PDF, MD, SVG or HTML into the window, or paste it from the clipboard"), onImportFiles],
    [ClipboardPaste, t("粘贴新建 HTML/SVG/文档 (Ctrl+Shift+N)", "Paste New HTML/SVG/Document (Ctrl+Shift+N)"), t("自动嗅探 Claude / ChatGPT / DeepSeek 文本产物并即时沙箱预览与建谱", "Recognises Claude, ChatGPT and DeepSeek output, previews it in a sandbox and files it"), onOpenQuickCapture],
    [Globe, t("连接 14+ 平台浏览器副驾", "Connect the Browser Copilot (14+ platforms)"), t("无感捕获 ChatGPT、Claude、Sora、Gamma、即梦、可灵、豆包等网页端产出", "Captures what ChatGPT, Claude, Sora, Gamma, Jimeng, Kling, Doubao and others make on the web"), onOpenExtensionSetup],
  ] as const;
  return (
    <div className="gallery-empty gallery-empty--welcome">
      <h2>{t("开始收集你的全模态 AI 作品", "Start collecting your AI work of every kind")}</h2>
      <p>{t("图像、视频、PPT、文档、PDF、SVG、HTML 原型与代码均以 File-over-App 无损归档本地", "Images, videos, slides, documents, PDFs, SVG, HTML prototypes and code are kept losslessly on your disk, files over app")}</p>
      <div className="welcome-cards">
        {cards.map(([Icon, title, hint, onOpen]) =>
          onOpen ? (
            <button key={title} type="button" className="welcome-card glass-pane" onClick={onOpen}>
              <Icon size={18} aria-hidden="true" />
              <strong>{title}</strong>
              <small>{hint}</small>
            </button>
          ) : (
            <div key={title} className="welcome-card glass-pane">
              <Icon size={18} aria-hidden="true" />
              <strong>{title}</strong>
              <small>{hint}</small>
            </div>
          ),
        )}
      </div>
    </div>
  );
}
