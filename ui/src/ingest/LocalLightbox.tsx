import { ChevronLeft, ChevronRight, X } from "lucide-react";
import { useEffect, useState } from "react";
import { COMPAT_FIRST_EXTENSIONS, lightboxImageUrl, videoStreamUrl, type LocalFileEntry } from "./localBrowser.ts";
import { useLocalise } from "../i18n/language.ts";

type StreamMode = "orig" | "compat_loading" | "compat_ready" | "error";

export interface LocalLightboxProps {
  file: LocalFileEntry;
  onPrev(): void;
  onNext(): void;
  onClose(): void;
  onReveal(path: string): void;
  onImport(paths: string[]): void;
}

/** A file of the local browser at full size; videos fall back to the compatible stream. */
export function LocalLightbox({ file, onPrev, onNext, onClose, onReveal, onImport }: LocalLightboxProps) {
  const t = useLocalise();
  const video = file.mediaType === "video";
  const compatFirst = COMPAT_FIRST_EXTENSIONS.has(file.ext);
  const [mode, setMode] = useState<StreamMode>(compatFirst ? "compat_loading" : "orig");
  useEffect(() => setMode(compatFirst ? "compat_loading" : "orig"), [file.path, compatFirst]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" || event.key === " ") {
        event.preventDefault();
        event.stopPropagation();
        onClose();
      } else if (event.key === "ArrowLeft") onPrev();
      else if (event.key === "ArrowRight") onNext();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose, onPrev, onNext]);

  const url = file.previewUrl ?? "";
  let body;
  if (video && mode === "error") {
    body = (
      <div className="lightbox__failure" role="alert">
        <p>{t(`无法在内置灯箱直接解码此视频（.${file.ext}）`, `This video (.${file.ext}) cannot play in the built-in lightbox`)}</p>
        <button type="button" className="small-primary" onClick={() => onReveal(file.path)}>
          {t("在文件管理器中显示", "Show in File Manager")}
        </button>
      </div>
    );
  } else if (video) {
    const compat = mode !== "orig";
    body = (
      <>
        <video
          key={compat ? "compat" : "orig"}
          className="lightbox__media"
          data-testid="lightbox-video"
          src={videoStreamUrl(url, compat)}
          controls
          autoPlay
          onCanPlay={() => compat && setMode("compat_ready")}
          onError={() => setMode(compat ? "error" : "compat_loading")}
        />
        {mode === "compat_loading" && <p className="lightbox__note">{t("正在自动转码为高兼容 MP4 预览流…", "Making a compatible MP4 preview…")}</p>}
      </>
    );
  } else {
    body = <img className="lightbox__media" alt={file.name} src={lightboxImageUrl(url)} />;
  }

  return (
    <div className="lightbox" role="dialog" aria-label={file.name}>
      <div className="lightbox__bar">
        <strong>{file.name}</strong>
        <button type="button" className="small-primary" onClick={() => onImport([file.path])}>
          {t("导入到翠隼资产库", "Import to the Library")}
        </button>
        <button type="button" className="icon-button" aria-label={t("关闭", "Close")} onClick={onClose}>
          <X size={15} />
        </button>
      </div>
      <button type="button" className="lightbox__nav lightbox__nav--prev" aria-label={t("上一个", "Previous")} onClick={onPrev}>
        <ChevronLeft size={22} />
      </button>
      <div className="lightbox__stage">{body}</div>
      <button type="button" className="lightbox__nav lightbox__nav--next" aria-label={t("下一个", "Next")} onClick={onNext}>
        <ChevronRight size={22} />
      </button>
    </div>
  );
}
