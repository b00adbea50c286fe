// The automation view: routing rules and workflow presets with their runs.
export { useAutomationPanel, type AutomationRoot } from "./useAutomationPanel.tsx";
