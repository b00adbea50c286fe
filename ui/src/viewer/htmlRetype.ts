/** In-place text editing of an HTML page shown in a sandboxed frame. */

export const BRIDGE_MARK = "data-brev-retype-bridge";
const SKIPPED = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "IFRAME", "CANVAS", "SVG", "IMG", "VIDEO", "AUDIO", "INPUT", "TEXTAREA", "SELECT", "HTML", "BODY", "HEAD"]);

export interface RetypeMessage {
  __brev_html_retype: true;
  path: number[];
  newText: string;
  oldText?: string;
  tagName?: string;
}

export function isRetypeMessage(data: unknown): data is RetypeMessage {
  const d = data as Partial<RetypeMessage> | null;
  return !!d && d.__brev_html_retype === true && Array.isArray(d.path) && d.path.every((n) => Number.isInteger(n) && n >= 0) && typeof d.newText === "string";
}

const norm = (s: string | null | undefined) => (s ?? "").replace(/\s+/g, " ").trim();

function serialise(doc: Document, source: string): string {
  doc.querySelectorAll(`[${BRIDGE_MARK}]`).forEach((el) => el.remove());
  const doctype = /^\s*<!doctype[^>]*>/i.exec(source)?.[0];
  const html = doc.documentElement.outerHTML;
  return doctype ? `${doctype.trim()}\n${html}` : html;
}

/**
 * Applies one edit from the frame to the stage's own copy of the source. The element is found by
 * its path from the body when its text (and tag) still match; else by being the only innermost
 * element with that text. Returns null when the edit cannot be placed safely.
 */
export function applyRetype(source: string, message: RetypeMessage): string | null {
  const doc = new DOMParser().parseFromString(source, "text/html");
  const old = message.oldText === undefined ? null : norm(message.oldText);
  const tag = message.tagName?.toUpperCase();
  const fits = (el: Element | null | undefined): el is Element =>
    !!el && !SKIPPED.has(el.tagName.toUpperCase()) && (old === null || norm(el.textContent) === old) && (!tag || el.tagName.toUpperCase() === tag);
  let target: Element | null | undefined = doc.body;
  for (const i of message.path) target = target?.children[i];
  if (!fits(target) || target === doc.body) {
    if (old === null) return null;
    const candidates = [...doc.body.querySelectorAll("*")].filter(
      (el) => !el.closest("script, style, noscript") && fits(el) && ![...el.children].some((child) => norm(child.textContent) === old),
    );
    if (candidates.length !== 1) return null;
    target = candidates[0]!;
  }
  target.textContent = message.newText;
  return serialise(doc, source);
}

/** A Content-Security-Policy that lets the page run its own inline code and load nothing remote. */
export const SANDBOX_CSP =
  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; font-src data:; media-src data: blob:";

/** The source with the no-remote-loads policy placed first in its head. */
export function withSandboxPolicy(source: string): string {
  const meta = `<meta http-equiv="Content-Security-Policy" content="${SANDBOX_CSP}">`;
  if (/<head[^>]*>/i.test(source)) return source.replace(/<head[^>]*>/i, (m) => `${m}${meta}`);
  if (/<html[^>]*>/i.test(source)) return source.replace(/<html[^>]*>/i, (m) => `${m}<head>${meta}</head>`);
  return `${meta}${source}`;
}

/** The style and script the frame gets while in-place editing is on. */
export function retypeBridge(): string {
  const skipped = JSON.stringify([...SKIPPED]);
  return `<style ${BRIDGE_MARK}>[data-retype-ok]:hover{outline:2px dashed #5ac8cc;cursor:text}</style>
<script ${BRIDGE_MARK}>(function(){var skip=${skipped};
function ok(el){if(skip.indexOf(el.tagName.toUpperCase())>=0)return false;var t=(el.textContent||"").trim();return t.length>0&&t.length<=1000;}
function path(el){var p=[];while(el&&el!==document.body){var par=el.parentElement;if(!par)return null;p.unshift(Array.prototype.indexOf.call(par.children,el));el=par;}return p;}
document.querySelectorAll("body *").forEach(function(el){if(ok(el))el.setAttribute("data-retype-ok","");});
document.addEventListener("dblclick",function(e){var el=e.target;while(el&&el!==document.body&&!ok(el))el=el.parentElement;if(!el||el===document.body)return;e.preventDefault();
var old=el.textContent,over=false;el.setAttribute("contenteditable","true");el.focus();
function done(save){if(over)return;over=true;el.removeEventListener("keydown",key);el.removeEventListener("blur",blur);el.removeAttribute("contenteditable");
if(save&&el.textContent!==old){var p=path(el);el.removeAttribute("data-retype-ok");parent.postMessage({__brev_html_retype:true,path:p,newText:el.textContent,oldText:old,tagName:el.tagName},"*");el.setAttribute("data-retype-ok","");}else if(!save){el.textContent=old;}}
function key(k){if(k.key==="Enter"){k.preventDefault();done(true);}else if(k.key==="Escape"){done(false);}}
function blur(){done(true);}
el.addEventListener("keydown",key);el.addEventListener("blur",blur);},true);})();</script>`;
}
