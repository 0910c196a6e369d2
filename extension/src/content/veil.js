// Masking an element: it is blurred and cannot be clicked or selected, and a veil placed just
// before it names the category and offers to show it. The veil lives in a closed shadow root
// with its own styles, so the page can neither restyle nor script it; only a real click of the
// person reveals the element.

export const MASK_ATTRIBUTE = "data-iridane-masque";
export const SHOWN_ATTRIBUTE = "data-iridane-affiche";
export const VEIL_TAG = "iridane-voile";

const MASKED_STYLE = { filter: "blur(0.45em)", "user-select": "none", "pointer-events": "none" };

const VEIL_CSS = `
:host { all: initial; display: block; margin: 0.25em 0; }
.voile { display: flex; gap: 0.75em; align-items: center; flex-wrap: wrap;
  font: 13px/1.4 system-ui, sans-serif; color: #2d1b4e; background: #f1ecfb;
  border: 1px solid #c9b8ef; border-radius: 8px; padding: 0.4em 0.75em; }
.voile strong { font-weight: 600; }
button { font: inherit; color: #fff; background: #6a3fc9; border: 0; border-radius: 6px;
  padding: 0.2em 0.8em; cursor: pointer; }
button:focus-visible { outline: 2px solid #2d1b4e; outline-offset: 2px; }
@media (prefers-color-scheme: dark) {
  .voile { color: #eee6ff; background: #2a2140; border-color: #4d3c7a; }
}`;

const masked = new WeakMap(); // element → { veil, saved inline styles, category }

export const isMasked = (element) => masked.has(element);

// texts: { label: "Masqué par Iridane : Racisme", show: "Afficher" }; onShow runs after a reveal.
export function mask(element, category, texts, onShow = () => {}) {
  if (masked.has(element)) unmask(element);
  const document = element.ownerDocument;
  const veil = document.createElement(VEIL_TAG);
  for (const [name, value] of [["all", "initial"], ["display", "block"]]) veil.style.setProperty(name, value, "important");
  const shadow = veil.attachShadow({ mode: "closed" });
  const style = document.createElement("style");
  style.textContent = VEIL_CSS;
  const box = document.createElement("div");
  box.className = "voile";
  box.setAttribute("role", "note");
  const label = document.createElement("strong");
  label.textContent = texts.label;
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = texts.show;
  button.addEventListener("click", (event) => {
    if (!event.isTrusted) return;
    reveal(element);
    onShow(element);
  });
  box.append(label, button);
  shadow.append(style, box);

  const saved = {};
  for (const [name, value] of Object.entries(MASKED_STYLE)) {
    saved[name] = [element.style.getPropertyValue(name), element.style.getPropertyPriority(name)];
    element.style.setProperty(name, value, "important");
  }
  element.setAttribute(MASK_ATTRIBUTE, category);
  element.removeAttribute(SHOWN_ATTRIBUTE);
  element.before(veil);
  masked.set(element, { veil, saved, category });
}

export function unmask(element) {
  const state = masked.get(element);
  if (!state) return;
  masked.delete(element);
  state.veil.remove();
  for (const [name, [value, priority]] of Object.entries(state.saved)) {
    if (value) element.style.setProperty(name, value, priority);
    else element.style.removeProperty(name);
  }
  element.removeAttribute(MASK_ATTRIBUTE);
}

// Shown at the person's request: the element keeps a trace of what it was masked for.
export function reveal(element) {
  const state = masked.get(element);
  if (!state) return;
  unmask(element);
  element.setAttribute(SHOWN_ATTRIBUTE, state.category);
}

// Hiding a whole item (a blocked channel's video, a Short), kept apart from masking.
export const HIDDEN_ATTRIBUTE = "data-iridane-cache";

export function hide(element, why) {
  if (element.getAttribute(HIDDEN_ATTRIBUTE) === why) return;
  element.setAttribute(HIDDEN_ATTRIBUTE, why);
  element.style.setProperty("display", "none", "important");
}

export function unhide(element) {
  if (!element.hasAttribute(HIDDEN_ATTRIBUTE)) return;
  element.removeAttribute(HIDDEN_ATTRIBUTE);
  element.style.removeProperty("display");
}
