// Finding the texts people write on an ordinary page: paragraphs, list items, quotes, articles,
// comments and posts. Each candidate is the innermost such block; scripts, styles, form fields,
// editable areas, navigation and our own elements are never read.

export const BLOCK_SELECTOR = [
  "p",
  "li",
  "blockquote",
  "article",
  "dd",
  "figcaption",
  "[role=article]",
  "[role=comment]",
  "[itemprop=text]",
  "[itemprop=commentText]",
  "[class*=comment-body]",
  "[class*=comment-content]",
  "[class*=comment-text]",
  "[class*=post-body]",
  "[class*=post-content]",
  "[class*=message-body]",
].join(", ");

export const SKIP_SELECTOR = [
  "script",
  "style",
  "noscript",
  "template",
  "textarea",
  "input",
  "select",
  "option",
  "button",
  "code",
  "pre",
  "svg",
  "math",
  "nav",
  "[role=navigation]",
  "[role=menu]",
  "[role=textbox]",
  "[contenteditable]:not([contenteditable=false])",
  "[aria-hidden=true]",
  "iridane-voile",
].join(", ");

// Elements whose text is never part of what a block says.
const SILENT = new Set(["script", "style", "noscript", "template", "textarea", "input", "select", "svg", "math", "iridane-voile"]);

export const MIN_TEXT_LENGTH = 8;
const HAS_LETTER = /\p{L}/u;

// The candidate blocks in and around a root that was added or changed.
export function candidatesIn(root) {
  if (!root || root.nodeType !== 1) return root && root.nodeType === 3 ? candidatesIn(root.parentElement) : [];
  const found = [];
  const around = root.closest(BLOCK_SELECTOR);
  if (around) found.push(around);
  for (const element of root.querySelectorAll(BLOCK_SELECTOR)) found.push(element);
  return found;
}

// The visible words of an element, blank runs collapsed; scripts and fields inside it left out.
export function readText(element) {
  const parts = [];
  const stack = [element];
  while (stack.length > 0) {
    const node = stack.pop();
    if (node.nodeType === 3) {
      parts.push(node.data);
    } else if (node.nodeType === 1 && (node === element || !SILENT.has(node.localName))) {
      const children = node.childNodes;
      for (let i = children.length - 1; i >= 0; i -= 1) stack.push(children[i]);
      if (node.localName === "br") parts.push(" ");
    }
  }
  return parts.join("").replace(/\s+/g, " ").trim();
}

// The text of a candidate block worth analysing, or null.
export function blockText(element) {
  if (element.closest(SKIP_SELECTOR)) return null;
  if (element.querySelector(BLOCK_SELECTOR)) return null; // Its inner blocks are read instead.
  const text = readText(element);
  if (text.length < MIN_TEXT_LENGTH || !HAS_LETTER.test(text)) return null;
  return text;
}
