/** One choice of a file dialog's type list: a name and the extensions it admits, without dots. */
export interface FileDialogFilter {
  name: string;
  extensions: string[];
}

/** What a file dialog is asked for, in the shells' and the page chooser's common terms. */
export interface FileDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: FileDialogFilter[];
  /** The start folder, or for a save the start folder and name ("/path/name.ext" or "name.ext"). */
  defaultPath?: string;
}
