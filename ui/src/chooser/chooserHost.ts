import type { FileDialogOptions } from "../bridge/dialogOptions.ts";

/** What the page's chooser is asked for: files to open, a folder, or a name to save under. */
export type ChooserMode = "open" | "directory" | "save";

export type ChooserAnswer = string | string[] | null;

export interface ChooserRequest {
  mode: ChooserMode;
  options: FileDialogOptions;
  /** Called once, with what a file dialog of the window would answer (null when cancelled). */
  answer(chosen: ChooserAnswer): void;
}

type Presenter = (request: ChooserRequest) => void;

let presenter: Presenter | null = null;

/**
 * Installs the component that shows requests (it is mounted once, by the window's host);
 * returns the function that takes it away again.
 */
export function registerChooserPresenter(show: Presenter): () => void {
  presenter = show;
  return () => {
    if (presenter === show) presenter = null;
  };
}

/** Asks the page's chooser; rejects at once when none is mounted, as a missing dialog would. */
export function requestChoice(mode: ChooserMode, options: FileDialogOptions): Promise<ChooserAnswer> {
  const show = presenter;
  if (!show) return Promise.reject(new Error("文件选择器尚未就绪"));
  return new Promise<ChooserAnswer>((resolve) => {
    let answered = false;
    show({
      mode,
      options,
      answer(chosen) {
        if (answered) return;
        answered = true;
        resolve(chosen);
      },
    });
  });
}
