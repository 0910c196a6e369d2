// A page script's only way out: messages to the extension's background.

import { api } from "../shared/api.js";

export class BackgroundError extends Error {
  constructor(reply) {
    super(reply?.error ?? "pas de réponse");
    this.name = "BackgroundError";
    this.code = reply?.code ?? "internal";
  }
}

export async function ask(type, payload = {}) {
  const reply = await api.runtime.sendMessage({ ...payload, type });
  if (!reply || reply.ok !== true) throw new BackgroundError(reply);
  return reply;
}

export const text = (key, substitutions) => api.i18n.getMessage(key, substitutions);

// Masked items reach the journal in a few messages rather than one per item.
export class EventQueue {
  #events = [];
  #timer = null;

  constructor({ send, delayMs = 1500, maxEvents = 100, timers = globalThis }) {
    Object.assign(this, { send, delayMs, maxEvents, timers });
  }

  add(event) {
    this.#events.push(event);
    if (this.#events.length >= this.maxEvents) this.flush();
    else if (this.#timer === null) this.#timer = this.timers.setTimeout(() => this.flush(), this.delayMs);
  }

  flush() {
    if (this.#timer !== null) this.timers.clearTimeout(this.#timer);
    this.#timer = null;
    if (this.#events.length === 0) return;
    const events = this.#events.splice(0, this.#events.length);
    // A journal that cannot be written must not disturb the page.
    Promise.resolve(this.send(events)).catch(() => {});
  }
}
