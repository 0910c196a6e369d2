// Firefox: how its native messaging reports failures. Replaces platform.js in the Firefox build.

import { HostFailure } from "./nativePort.js";

export function classifyHostFailure(text) {
  if (/no such native application/i.test(text)) return HostFailure.missing;
  if (/does not have permission|not allowed/i.test(text)) return HostFailure.refused;
  if (/disconnected|exited|terminated/i.test(text)) return HostFailure.disconnected;
  return null;
}

// Firefox sets the closed port's `error`.
export function disconnectReason(port) {
  return port?.error?.message ?? "";
}
