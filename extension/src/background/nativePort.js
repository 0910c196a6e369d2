// One connection to a native host, owned by the background: each request carries an id that the
// reply echoes, a request that gets no reply in time fails with a typed error, and a disconnect
// fails every pending request and lets the next request connect again.

export const HostFailure = Object.freeze({
  missing: "missing", // the host is not registered for this browser
  refused: "refused", // registered, but not for this extension
  disconnected: "disconnected", // the host stopped
  timeout: "timeout", // no reply in time
  invalid: "invalid", // a reply that is not what was asked for
  reply: "reply", // the host answered "ok": false
});

export class HostError extends Error {
  constructor(code, host, detail = "") {
    super(detail ? `${host}: ${code} (${detail})` : `${host}: ${code}`);
    this.name = "HostError";
    this.code = code;
    this.host = host;
    this.detail = detail;
  }
}

export const describeFailure = (error) => String((error && error.message) || error || "");

export class NativePort {
  #port = null;
  #pending = new Map();
  #nextId = 1;

  // connect(host) opens a port; classify(text) names a browser's failure text (HostFailure);
  // disconnectReason(port) reads why a port closed.
  constructor(host, { connect, classify, disconnectReason, timeoutMs = 15000, timers = globalThis }) {
    this.host = host;
    this.connect = connect;
    this.classify = classify;
    this.disconnectReason = disconnectReason;
    this.timeoutMs = timeoutMs;
    this.timers = timers;
  }

  get pendingCount() {
    return this.#pending.size;
  }

  request(message) {
    return new Promise((resolve, reject) => {
      let port;
      try {
        port = this.#connected();
      } catch (error) {
        reject(this.#failure(describeFailure(error)));
        return;
      }
      const id = this.#nextId++;
      const timer = this.timers.setTimeout(() => {
        this.#pending.delete(id);
        reject(new HostError(HostFailure.timeout, this.host));
      }, this.timeoutMs);
      this.#pending.set(id, { resolve, reject, timer });
      try {
        port.postMessage({ ...message, id });
      } catch (error) {
        this.#reset(port, this.#failure(describeFailure(error)));
      }
    });
  }

  disconnect() {
    const port = this.#port;
    if (!port) return;
    try {
      port.disconnect();
    } catch {
      // Already closed by the browser.
    }
    this.#reset(port, new HostError(HostFailure.disconnected, this.host));
  }

  #connected() {
    if (this.#port) return this.#port;
    const port = this.connect(this.host);
    port.onMessage.addListener((reply) => this.#receive(reply));
    port.onDisconnect.addListener((closed) => {
      const reason = this.disconnectReason(closed ?? port);
      this.#reset(port, this.#failure(reason, HostFailure.disconnected));
    });
    this.#port = port;
    return port;
  }

  #failure(text, fallback = HostFailure.disconnected) {
    const code = this.classify(text) ?? fallback;
    return new HostError(code, this.host, text);
  }

  #receive(reply) {
    if (reply === null || typeof reply !== "object" || !Number.isSafeInteger(reply.id)) return;
    const waiting = this.#pending.get(reply.id);
    if (!waiting) return; // Too late: that request already timed out.
    this.#pending.delete(reply.id);
    this.timers.clearTimeout(waiting.timer);
    if (reply.ok === true) {
      const { id, ...rest } = reply;
      waiting.resolve(rest);
    } else {
      const text = typeof reply.error === "string" ? reply.error : "";
      waiting.reject(new HostError(HostFailure.reply, this.host, text));
    }
  }

  #reset(port, error) {
    if (port !== this.#port) return; // A port replaced already.
    this.#port = null;
    const pending = [...this.#pending.values()];
    this.#pending.clear();
    for (const waiting of pending) {
      this.timers.clearTimeout(waiting.timer);
      waiting.reject(error);
    }
  }
}
