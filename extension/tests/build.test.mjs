import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import vm from "node:vm";
import { SOURCE, build, bundle, chromiumId, mergeManifest } from "../build.mjs";
import { messages } from "./locale.mjs";

const HOST_INFO = JSON.parse(readFileSync(join(SOURCE, "..", "Iridane", "Resources", "IridaneSafari-Info.json"), "utf8"));
let out;
const read = (...path) => readFileSync(join(out, ...path), "utf8");
const manifest = (browser) => JSON.parse(read(browser, "manifest.json"));

before(() => {
  out = mkdtempSync(join(tmpdir(), "iridane-extension-"));
  build(out, join(out, "iridane.xpi"));
});
after(() => rmSync(out, { recursive: true, force: true }));

test("patches merge into the base manifest", () => {
  assert.deepEqual(mergeManifest({ a: { b: 1, c: [1] }, d: 1 }, { a: { c: [2], e: 3 }, d: null }), { a: { b: 1, c: [2], e: 3 } });
});

test("each browser's manifest carries the identifiers the native hosts allow", () => {
  const firefox = manifest("firefox");
  const chromium = manifest("chromium");
  assert.equal(firefox.browser_specific_settings.gecko.id, HOST_INFO.IridaneFirefoxExtensionID);
  assert.equal(chromiumId(chromium.key), HOST_INFO.IridaneChromiumExtensionID);
  assert.equal(chromiumId("MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAyR9/bwCW9g2oo8Dnf3PHZjDLr9mQunaWzIvOHNcnYgImjZXI+3Xq0Hr4Hkql0D6z/we2jVX8AQnATBBSfgaHaENB5TM6BIN0bvFUvBbJA/UjoSfZgijPjnZbVjYqGmTtMmoX7FqdzGsgo5FMBXgekp+J+9UtAqrjLgX+FCXCnJXyj+voPCnutxUdJfWU+iUcH3/wMmnJ43xeCUoRcujj16gUXAp1x+sZV8y/6SILiuizAEBdt84WIyt5NF2ud/ifWzUU1/G8AGSFXo/FeaRO5OGmBEfuPXtT9qai2GwfP8t/VMV0Sb2SiGjNflyzqgWQuscsRmLSXOnTvAzxCWBg6wIDAQAB"), "gajmaimabhmnhbgeecdijgioimoicefc");
  for (const built of [firefox, chromium]) {
    assert.equal(built.manifest_version, 3);
    assert.equal(built.default_locale, "fr");
    assert.deepEqual(built.permissions, ["nativeMessaging"]);
    assert.match(built.content_security_policy.extension_pages, /connect-src 'none'/);
  }
  assert.equal(firefox.key, undefined);
  assert.deepEqual(firefox.background, { scripts: ["background/background.js"], type: "module" });
  assert.equal(firefox.browser_specific_settings.gecko.strict_min_version, "128.0");
  assert.deepEqual(chromium.background, { service_worker: "background/background.js", type: "module" });
});

test("the browser's own file replaces the default one", () => {
  assert.equal(read("firefox", "background", "platform.js"), readFileSync(join(SOURCE, "src", "background", "platform.firefox.js"), "utf8"));
  assert.equal(read("chromium", "background", "platform.js"), readFileSync(join(SOURCE, "src", "background", "platform.js"), "utf8"));
  assert.ok(!readdirSync(join(out, "firefox", "background")).includes("platform.firefox.js"));
});

test("page scripts are single classic scripts that start without touching the network", () => {
  for (const name of ["web.js", "youtube.js"]) {
    const code = read("chromium", "content", name);
    assert.doesNotMatch(code, /^\s*(import|export)\b/m);
    assert.doesNotMatch(code, /\b(fetch|XMLHttpRequest|WebSocket|sendBeacon|eval)\s*\(/);
    // Run it with a runtime whose background has no host: it asks once and leaves the page.
    const asked = [];
    const chrome = {
      runtime: { sendMessage: async (message) => (asked.push(message), { ok: false, code: "missing", error: "absent" }) },
      i18n: { getMessage: () => "" },
    };
    vm.runInNewContext(code, { chrome, addEventListener() {}, document: {}, location: { href: "https://x.fr/" } });
    assert.deepEqual(JSON.parse(JSON.stringify(asked)), [{ type: "getConfig" }]);
  }
  assert.throws(() => bundle(join(SOURCE, "tests", "fixtures", "aliased.js")), /as/);
});

test("every text the scripts ask for is in the French locale", () => {
  const used = new Set();
  const scan = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) scan(path);
      else {
        const text = readFileSync(path, "utf8");
        for (const [, key] of text.matchAll(/\b(?:t|text|getMessage)\("(\w+)"/g)) used.add(key);
        for (const [, key] of text.matchAll(/data-i18n="(\w+)"/g)) used.add(key);
        for (const [, key] of text.matchAll(/"((?:erreur|hote)_\w+)"/g)) used.add(key);
      }
    }
  };
  scan(join(SOURCE, "src"));
  for (const prefix of ["categorie_", "sorte_", "action_"]) assert.ok(Object.keys(messages).some((key) => key.startsWith(prefix)));
  const missing = [...used].filter((key) => !messages[key]);
  assert.deepEqual(missing, []);
  assert.equal(messages.categorie_harcelementSexuel.message, "Harcèlement sexuel");
  assert.equal(messages.categorie_hostilitePolitique.message, "Hostilité politique");
});

test("the Firefox add-on is a zip of the Firefox tree", () => {
  const listing = execFileSync("python3", ["-c", "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; print('\\n'.join(z.namelist()))", join(out, "iridane.xpi")], { encoding: "utf8" });
  const names = listing.trim().split("\n");
  assert.ok(names.includes("manifest.json"));
  assert.ok(names.includes("content/youtube.js"));
  assert.ok(names.includes("_locales/fr/messages.json"));
});
