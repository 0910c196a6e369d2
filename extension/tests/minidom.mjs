// A small DOM for the logic tests: elements, texts, attributes, inline styles, closed shadow
// roots and the selectors the page scripts use (compounds of tag, #id, .class, [attr],
// [attr=v], [attr^=v], [attr*=v], :not(…), joined by descendant spaces, in comma lists).

class Node {
  constructor(nodeType, ownerDocument) {
    this.nodeType = nodeType;
    this.ownerDocument = ownerDocument;
    this.parentNode = null;
    this.childNodes = [];
  }
  get parentElement() {
    return this.parentNode && this.parentNode.nodeType === 1 ? this.parentNode : null;
  }
  get isConnected() {
    let node = this;
    while (node.parentNode) node = node.parentNode;
    return node === this.ownerDocument;
  }
  remove() {
    if (!this.parentNode) return;
    const siblings = this.parentNode.childNodes;
    siblings.splice(siblings.indexOf(this), 1);
    this.parentNode = null;
  }
  before(...nodes) {
    const parent = this.parentNode;
    for (const node of nodes) parent.insert(node, parent.childNodes.indexOf(this));
  }
  after(...nodes) {
    const parent = this.parentNode;
    let index = parent.childNodes.indexOf(this) + 1;
    for (const node of nodes) parent.insert(node, index++);
  }
}

class Text extends Node {
  constructor(data, ownerDocument) {
    super(3, ownerDocument);
    this.data = String(data);
  }
  get textContent() {
    return this.data;
  }
}

class Style {
  #values = new Map();
  setProperty(name, value, priority = "") {
    this.#values.set(name, [String(value), priority]);
  }
  getPropertyValue(name) {
    return this.#values.get(name)?.[0] ?? "";
  }
  getPropertyPriority(name) {
    return this.#values.get(name)?.[1] ?? "";
  }
  removeProperty(name) {
    this.#values.delete(name);
  }
}

class Container extends Node {
  insert(node, index) {
    const nodes = typeof node === "string" ? [new Text(node, this.ownerDocument)] : [node];
    for (const child of nodes) {
      child.remove();
      child.parentNode = this;
      this.childNodes.splice(index, 0, child);
    }
  }
  append(...nodes) {
    for (const node of nodes) this.insert(node, this.childNodes.length);
  }
  replaceChildren(...nodes) {
    for (const child of [...this.childNodes]) child.remove();
    this.append(...nodes);
  }
  get children() {
    return this.childNodes.filter((node) => node.nodeType === 1);
  }
  get textContent() {
    return this.childNodes.map((node) => node.textContent).join("");
  }
  set textContent(text) {
    this.replaceChildren(String(text));
  }
  *descendants() {
    for (const child of this.children) {
      yield child;
      yield* child.descendants();
    }
  }
  querySelectorAll(selector) {
    const list = parseSelectorList(selector);
    return [...this.descendants()].filter((element) => matchesList(element, list));
  }
  querySelector(selector) {
    return this.querySelectorAll(selector)[0] ?? null;
  }
}

class Element extends Container {
  constructor(localName, ownerDocument) {
    super(1, ownerDocument);
    this.localName = localName.toLowerCase();
    this.attributes = new Map();
    this.style = new Style();
    this.listeners = [];
    this.shadow = null;
  }
  get tagName() {
    return this.localName.toUpperCase();
  }
  get id() {
    return this.getAttribute("id") ?? "";
  }
  get className() {
    return this.getAttribute("class") ?? "";
  }
  set className(value) {
    this.setAttribute("class", value);
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  hasAttribute(name) {
    return this.attributes.has(name);
  }
  removeAttribute(name) {
    this.attributes.delete(name);
  }
  addEventListener(type, listener) {
    this.listeners.push({ type, listener });
  }
  dispatch(type, isTrusted) {
    for (const entry of this.listeners) if (entry.type === type) entry.listener({ type, isTrusted });
  }
  attachShadow({ mode }) {
    this.shadow = new Container(11, this.ownerDocument);
    this.shadow.mode = mode;
    return this.shadow;
  }
  matches(selector) {
    return matchesList(this, parseSelectorList(selector));
  }
  closest(selector) {
    const list = parseSelectorList(selector);
    for (let element = this; element; element = element.parentElement) if (matchesList(element, list)) return element;
    return null;
  }
  get nextElementSibling() {
    const siblings = this.parentNode?.children ?? [];
    return siblings[siblings.indexOf(this) + 1] ?? null;
  }
}

export class Document extends Container {
  constructor() {
    super(9, null);
    this.ownerDocument = this;
    this.documentElement = this.createElement("html");
    this.body = this.createElement("body");
    this.append(this.documentElement);
    this.documentElement.append(this.body);
  }
  createElement(name) {
    return new Element(name, this);
  }
  createTextNode(data) {
    return new Text(data, this);
  }
}

// h("p", { class: "x" }, "text", h(...)) builds an element of `document`.
export function builder(document) {
  return function h(name, attributes = {}, ...children) {
    const element = document.createElement(name);
    for (const [key, value] of Object.entries(attributes ?? {})) element.setAttribute(key, value);
    element.append(...children.flat());
    return element;
  };
}

// --- Selectors. ---

function splitTopLevel(text, separator) {
  const parts = [];
  let depth = 0;
  let quote = null;
  let current = "";
  for (const char of text) {
    if (quote) {
      if (char === quote) quote = null;
    } else if (char === "'" || char === '"') quote = char;
    else if (char === "[" || char === "(") depth += 1;
    else if (char === "]" || char === ")") depth -= 1;
    else if (depth === 0 && separator.test(char)) {
      if (current.trim()) parts.push(current.trim());
      current = "";
      continue;
    }
    current += char;
  }
  if (current.trim()) parts.push(current.trim());
  return parts;
}

const cache = new Map();
function parseSelectorList(selector) {
  if (!cache.has(selector)) {
    cache.set(selector, splitTopLevel(selector, /,/).map((complex) => splitTopLevel(complex, /\s/).map(parseCompound)));
  }
  return cache.get(selector);
}

const TOKEN = /^(?:([a-z][\w-]*|\*)|#([\w-]+)|\.([\w-]+)|\[([\w-]+)(?:([\^*]?=)(?:'([^']*)'|"([^"]*)"|([^\]]*)))?\]|:not\((.*)\))/i;

function parseCompound(text) {
  const tests = [];
  let rest = text;
  while (rest.length > 0) {
    const match = TOKEN.exec(rest);
    if (!match) throw new Error(`sélecteur non pris en charge : ${text}`);
    rest = rest.slice(match[0].length);
    const [, tag, id, className, attribute, operator, single, double, bare, negated] = match;
    if (tag) tests.push((e) => tag === "*" || e.localName === tag.toLowerCase());
    else if (id) tests.push((e) => e.getAttribute("id") === id);
    else if (className) tests.push((e) => (e.getAttribute("class") ?? "").split(/\s+/).includes(className));
    else if (attribute) {
      const value = single ?? double ?? bare;
      tests.push((e) => {
        const actual = e.getAttribute(attribute);
        if (actual === null) return false;
        if (!operator) return true;
        if (operator === "=") return actual === value;
        if (operator === "^=") return value !== "" && actual.startsWith(value);
        return value !== "" && actual.includes(value);
      });
    } else if (negated !== undefined) {
      const inner = parseCompound(negated);
      tests.push((e) => !inner(e));
    }
  }
  return (element) => tests.every((test) => test(element));
}

function matchesComplex(element, compounds, index = compounds.length - 1) {
  if (!compounds[index](element)) return false;
  if (index === 0) return true;
  for (let ancestor = element.parentElement; ancestor; ancestor = ancestor.parentElement) {
    if (matchesComplex(ancestor, compounds, index - 1)) return true;
  }
  return false;
}

function matchesList(element, list) {
  return element.nodeType === 1 && list.some((compounds) => matchesComplex(element, compounds));
}
