// What the inspector offers other views: the shapes of its data and host, and the annotation helpers.
export { annotationPrompt, annotationsOf, drawAnnotationReference } from "./annotations.ts";
export type { InspectorData, InspectorHost } from "./types.ts";
