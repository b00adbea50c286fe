const DROPPED = "script, style, iframe, object, embed, link, meta, base, form, frame, frameset";

/**
 * An HTML fragment with active content removed: scripts, styles, frames and embeds, event-handler
 * attributes, "javascript:" links, and any source that would load from the network.
 */
export function sanitizeFragment(html: string): string {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  doc.body.querySelectorAll(DROPPED).forEach((el) => el.remove());
  doc.body.querySelectorAll("*").forEach((el) => {
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase();
      const value = attr.value.trim().toLowerCase();
      if (name.startsWith("on") || name === "srcdoc" || name === "style" && /url\(/.test(value)) el.removeAttribute(attr.name);
      else if ((name === "href" || name === "xlink:href" || name === "action" || name === "formaction") && value.startsWith("javascript:")) el.removeAttribute(attr.name);
      else if ((name === "src" || name === "srcset" || name === "poster" || name === "background") && !value.startsWith("data:")) el.removeAttribute(attr.name);
    }
  });
  return doc.body.innerHTML;
}
