import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App.tsx";
import { isNativeShell } from "./bridge/shell.ts";
import { setNativeMaterial } from "./theme/theme.ts";
import "./theme/theme.css";
import "./styles.css";

const root = document.getElementById("root");
if (!root) {
  throw new Error("Brevonix: #root element missing from index.html");
}

// The window material must be known before the first paint.
setNativeMaterial(isNativeShell());

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
