// The WebExtension namespace: `browser` in Firefox, `chrome` in the Chromium family. Both return
// promises from the calls used here under Manifest V3.
export const api = globalThis.browser ?? globalThis.chrome;
