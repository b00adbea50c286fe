import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App.tsx";

/** Renders the interface into the host page's root element. */
export function mountApp(root: HTMLElement): void {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
