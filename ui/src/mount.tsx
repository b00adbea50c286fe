import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App.tsx";
import { FileChooserHost } from "./chooser/FileChooserHost.tsx";
import { takeArrivedStartupScreen } from "./workspace/startupReads.ts";

/** Renders the interface into the host page's root element. */
export function mountApp(root: HTMLElement): void {
  const startup = takeArrivedStartupScreen();
  createRoot(root).render(
    <StrictMode>
      <App startup={startup} />
      {/* The browser shell's file dialogs: one chooser for the whole page, whatever screen shows. */}
      <FileChooserHost />
    </StrictMode>,
  );
}
