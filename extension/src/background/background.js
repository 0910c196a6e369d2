// The background: owns the port to the analysis host and answers the page scripts and the
// popup. It may be stopped and started again at any time, so it keeps nothing but that port;
// every listener is registered here, synchronously, at start.

import { api } from "../shared/api.js";
import { HostError, HostFailure, NativePort, describeFailure } from "./nativePort.js";
import { classifyHostFailure, disconnectReason } from "./platform.js";
import { ANALYSIS_HOST, FIRST_HOST, createRouter } from "./router.js";

const analysis = new NativePort(ANALYSIS_HOST, {
  connect: (host) => api.runtime.connectNative(host),
  classify: classifyHostFailure,
  disconnectReason: (port) => disconnectReason(port, api),
});

async function askFirstHost(message) {
  let reply;
  try {
    reply = await api.runtime.sendNativeMessage(FIRST_HOST, message);
  } catch (error) {
    const text = describeFailure(error);
    throw new HostError(classifyHostFailure(text) ?? HostFailure.disconnected, FIRST_HOST, text);
  }
  if (reply === null || typeof reply !== "object") throw new HostError(HostFailure.invalid, FIRST_HOST);
  if (reply.ok !== true) throw new HostError(HostFailure.reply, FIRST_HOST, typeof reply.error === "string" ? reply.error : "");
  return reply;
}

const handle = createRouter({
  askFirstHost,
  analysis,
  extensionId: api.runtime.id,
  extensionBaseUrl: api.runtime.getURL(""),
  getMessage: (key, substitutions) => api.i18n.getMessage(key, substitutions),
  newId: () => crypto.randomUUID(),
});

api.runtime.onMessage.addListener((message, sender, sendResponse) => {
  handle(message, sender).then(sendResponse);
  return true; // The reply comes later.
});
