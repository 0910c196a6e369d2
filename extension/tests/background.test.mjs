import assert from "node:assert/strict";
import { test } from "node:test";
import { HostError, HostFailure, NativePort } from "../src/background/nativePort.js";
import * as chromium from "../src/background/platform.js";
import * as firefox from "../src/background/platform.firefox.js";
import { ANALYSIS_HOST, FIRST_HOST, createRouter } from "../src/background/router.js";
import { getMessage } from "./locale.mjs";

// A port as the browsers hand it out, driven by the test: it records what is posted and lets
// the test answer, out of order if it likes, or close it.
function scriptedPort() {
  const listeners = { message: [], disconnect: [] };
  const port = {
    posted: [],
    error: null,
    onMessage: { addListener: (listener) => listeners.message.push(listener) },
    onDisconnect: { addListener: (listener) => listeners.disconnect.push(listener) },
    postMessage: (message) => port.posted.push(message),
    disconnect: () => {},
    reply: (message) => listeners.message.forEach((listener) => listener(message)),
    close: (error) => {
      port.error = error ? { message: error } : null;
      listeners.disconnect.forEach((listener) => listener(port));
    },
  };
  return port;
}

// Timers the test fires itself.
function manualTimers() {
  const timers = new Map();
  let next = 1;
  return {
    setTimeout: (run) => (timers.set(next, run), next++),
    clearTimeout: (id) => timers.delete(id),
    fireAll: () => [...timers.entries()].forEach(([id, run]) => (timers.delete(id), run())),
    get count() {
      return timers.size;
    },
  };
}

function analysisPort() {
  const ports = [];
  const timers = manualTimers();
  const host = new NativePort(ANALYSIS_HOST, {
    connect: () => (ports.push(scriptedPort()), ports.at(-1)),
    classify: firefox.classifyHostFailure,
    disconnectReason: firefox.disconnectReason,
    timers,
  });
  return { host, ports, timers };
}

test("replies find their request by id, in any order, on one port", async () => {
  const { host, ports, timers } = analysisPort();
  const first = host.request({ type: "journal" });
  const second = host.request({ type: "stats" });
  assert.equal(ports.length, 1);
  const [a, b] = ports[0].posted;
  assert.notEqual(a.id, b.id);
  ports[0].reply({ id: b.id, ok: true, byDay: {} });
  ports[0].reply({ id: 999, ok: true }); // nobody asked
  ports[0].reply({ id: a.id, ok: false, error: "Le journal est illisible." });
  assert.deepEqual(await second, { ok: true, byDay: {} });
  await assert.rejects(first, (error) => error.code === HostFailure.reply && error.detail === "Le journal est illisible.");
  assert.equal(timers.count, 0);
});

test("a request without reply fails with a typed time-out, and a late reply is ignored", async () => {
  const { host, ports, timers } = analysisPort();
  const waiting = host.request({ type: "analyze", texts: ["x"] });
  timers.fireAll();
  await assert.rejects(waiting, (error) => error instanceof HostError && error.code === HostFailure.timeout);
  ports[0].reply({ id: ports[0].posted[0].id, ok: true, results: [[]] });
  assert.equal(host.pendingCount, 0);
});

test("a disconnect fails what is pending and the next request connects again", async () => {
  const { host, ports } = analysisPort();
  const pending = [host.request({ type: "channels" }), host.request({ type: "expressions" })];
  ports[0].close("No such native application fr.iridane.app.analyse");
  for (const request of pending) await assert.rejects(request, (error) => error.code === HostFailure.missing);
  const again = host.request({ type: "channels" });
  assert.equal(ports.length, 2);
  ports[1].reply({ id: ports[1].posted[0].id, ok: true, channels: [] });
  assert.deepEqual(await again, { ok: true, channels: [] });
  ports[0].close("late"); // the old port's events change nothing
  assert.equal(host.pendingCount, 0);
});

test("each browser's failure texts are named", () => {
  const cases = [
    [chromium, "Specified native messaging host not found.", HostFailure.missing],
    [chromium, "Access to the specified native messaging host is forbidden.", HostFailure.refused],
    [chromium, "Native host has exited.", HostFailure.disconnected],
    [firefox, "No such native application fr.iridane.app.safari", HostFailure.missing],
    [firefox, "This extension does not have permission to use native application x", HostFailure.refused],
    [firefox, "quelque chose d'autre", null],
  ];
  for (const [platform, text, code] of cases) assert.equal(platform.classifyHostFailure(text), code, text);
});

const ID = "ikfbghjmkdnpambkciocidonjkhlndcd";
const BASE = `chrome-extension://${ID}/`;
const POPUP = { id: ID, url: `${BASE}popup/popup.html` };
const PAGE = { id: ID, url: "http://127.0.0.1:8080/forum.html", tab: { id: 1 } };

function routerWith({ firstHost, analysis }) {
  const sentToFirst = [];
  const handle = createRouter({
    askFirstHost: async (message) => (sentToFirst.push(message), firstHost(message)),
    analysis,
    extensionId: ID,
    extensionBaseUrl: BASE,
    getMessage,
    now: () => new Date("2026-12-16T10:00:00.250Z"),
    newId: () => "6f1c2b7a-3d4e-4f50-8a9b-0c1d2e3f4a5b",
  });
  return { handle, sentToFirst };
}

test("the router stamps logged events and answers the configuration", async () => {
  const config = {
    ok: true,
    channels: [{ key: "chaine", handle: "@Chaine", name: "" }, { key: "", handle: "?" }],
    settings: { enabled: true },
    web: { enabled: false },
  };
  const { handle, sentToFirst } = routerWith({ firstHost: async () => config, analysis: null });
  const reply = await handle({ type: "getConfig" }, PAGE);
  assert.deepEqual(reply, {
    ok: true,
    youtube: { enabled: true, hideBlockedChannels: true, filterTitles: true, filterComments: true, hideShorts: false, maskThreshold: 0.5 },
    web: { enabled: false, maskThreshold: 0.5, logToJournal: true },
    channelKeys: ["chaine"],
  });
  const event = { kind: "web", reasons: ["x"], text: "t", url: "u", channelHandle: "", channelName: "", score: 0.8, category: "haine" };
  assert.deepEqual(await handle({ type: "log", events: [event] }, PAGE), { ok: true });
  assert.deepEqual(sentToFirst.at(-1), {
    type: "log",
    events: [{ id: "6F1C2B7A-3D4E-4F50-8A9B-0C1D2E3F4A5B", date: "2026-12-16T10:00:00Z", action: "masque", ...event }],
  });
});

test("the router refuses strangers and pages asking for what they may not, before any host", async () => {
  let asked = 0;
  const { handle } = routerWith({ firstHost: async () => (asked += 1, { ok: true }), analysis: { request: async () => (asked += 1, { ok: true }) } });
  const cases = [
    [{ type: "getConfig" }, { id: "autre", url: "https://x.fr/", tab: {} }, /ne vient pas de l'extension/],
    [{ type: "getSettings" }, PAGE, /pas permis/],
    [{ type: "addExpression", pattern: "x", category: "racisme", weight: 0.5 }, PAGE, /pas permis/],
    [{ type: "nimportequoi" }, POPUP, /message inconnu/],
  ];
  for (const [message, sender, pattern] of cases) {
    const reply = await handle(message, sender);
    assert.equal(reply.ok, false);
    assert.match(reply.error, pattern);
  }
  assert.equal(asked, 0);
});

test("analysis texts are made safe for the host, and its failures become French sentences", async () => {
  const requests = [];
  let fail = null;
  const analysis = {
    request: async (message) => {
      requests.push(message);
      if (fail) throw fail;
      return { ok: true, results: message.texts.map(() => [{ category: "insulte", score: 0.7, trigger: "abruti" }]) };
    },
  };
  const { handle } = routerWith({ firstHost: async () => ({ ok: true }), analysis });
  const lone = "a\uD800b";
  const reply = await handle({ type: "analyze", texts: [lone, "<script>alert(1)</script>"] }, PAGE);
  assert.equal(reply.ok, true);
  assert.deepEqual(requests[0].texts, ["a\uFFFDb", "<script>alert(1)</script>"]);
  assert.equal(reply.results[1][0].trigger, "abruti");

  const cases = [
    [new HostError(HostFailure.missing, ANALYSIS_HOST), /^Le navigateur ne trouve pas l'hôte d'analyse d'Iridane \(IridaneAnalyse\)/],
    [new HostError(HostFailure.timeout, ANALYSIS_HOST), /^L'hôte d'analyse d'Iridane \(IridaneAnalyse\) n'a pas répondu à temps\.$/],
    [new HostError(HostFailure.reply, ANALYSIS_HOST, "Lexique illisible."), /^Lexique illisible\.$/],
  ];
  for (const [error, pattern] of cases) {
    fail = error;
    const failed = await handle({ type: "journal" }, POPUP);
    assert.equal(failed.ok, false);
    assert.equal(failed.code, error.code);
    assert.match(failed.error, pattern);
  }

  fail = null;
  analysis.request = async () => ({ ok: true, results: [] }); // one result short
  const short = await handle({ type: "analyze", texts: ["x"] }, PAGE);
  assert.equal(short.code, HostFailure.invalid);
});

test("the status names each missing host", async () => {
  const { handle } = routerWith({
    firstHost: async () => {
      throw new HostError(HostFailure.missing, FIRST_HOST);
    },
    analysis: { request: async () => ({ ok: true }) },
  });
  const { hosts } = await handle({ type: "status" }, POPUP);
  assert.equal(hosts.analyse.ok, true);
  assert.equal(hosts.safari.code, HostFailure.missing);
  assert.match(hosts.safari.error, /IridaneSafari/);
});
