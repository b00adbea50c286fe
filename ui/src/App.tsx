import { formatBuildLabel, uiVersion } from "./version.ts";

export default function App() {
  return (
    <main className="splash">
      <h1>Brevonix</h1>
      <p>The studio is starting…</p>
      <footer>{formatBuildLabel(uiVersion, import.meta.env.MODE)}</footer>
    </main>
  );
}
