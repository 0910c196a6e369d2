// Chromium family: how its native messaging reports failures. The Firefox build replaces this
// file with platform.firefox.js.

import { HostFailure } from "./nativePort.js";

export function classifyHostFailure(text) {
  if (/not found/i.test(text)) return HostFailure.missing; // "Specified native messaging host not found."
  if (/forbidden/i.test(text)) return HostFailure.refused; // "Access to the specified native messaging host is forbidden."
  if (/exited|communicating/i.test(text)) return HostFailure.disconnected;
  return null;
}

// Chromium reports why a port closed in runtime.lastError, read inside onDisconnect.
export function disconnectReason(_port, api = globalThis.chrome) {
  return api?.runtime?.lastError?.message ?? "";
}
