import { Globe, ClipboardPaste, Upload } from "lucide-react";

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
  if (trash) {
    return (
      <div className="gallery-empty">
        <h2>回收站是空的</h2>
        <p>移入回收站的作品会安全保留在此，随时可以一键恢复或按 Ctrl+Z 撤销。</p>
      </div>
    );
  }
  if (filtered) {
    return (
      <div className="gallery-empty">
        <h2>没有匹配的 AI 作品</h2>
        <p>支持筛选语法：status:review、hit:true、type:ppt、#标签、stars:4+ 或全文正文搜索。</p>
        <button type="button" className="small-primary" onClick={onReset}>
          重置全部筛选
        </button>
      </div>
    );
  }
  const cards = [
    [Upload, "拖入本地文件或按 Ctrl+V", "支持任意本地图/视频/PPT/PDF/MD/SVG/HTML 直接拖进窗口或从剪贴板瞬间入库", onImportFiles],
    [ClipboardPaste, "粘贴新建 HTML/SVG/文档 (Ctrl+Shift+N)", "自动嗅探 Claude / ChatGPT / DeepSeek 文本产物并即时沙箱预览与建谱", onOpenQuickCapture],
    [Globe, "连接 14+ 平台浏览器副驾", "无感捕获 ChatGPT、Claude、Sora、Gamma、即梦、可灵、豆包等网页端产出", onOpenExtensionSetup],
  ] as const;
  return (
    <div className="gallery-empty gallery-empty--welcome">
      <h2>开始收集你的全模态 AI 作品</h2>
      <p>图像、视频、PPT、文档、PDF、SVG、HTML 原型与代码均以 File-over-App 无损归档本地</p>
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
