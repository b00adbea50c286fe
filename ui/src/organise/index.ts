/** The AI organising views: the smart organise dialog, the assistant drawer and the workspace cockpit. */
export { useOrganiseViews, type OrganiseViews } from "./useOrganiseViews.tsx";
