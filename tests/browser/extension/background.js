// Sends the host every kind of message, through both native messaging calls, and reports each
// reply or error to the test's server on 127.0.0.1. The test writes its port in place of the
// placeholder below.
const REPORT = "http://127.0.0.1:__IRIDANE_TEST_PORT__/resultats";
const HOST = "fr.iridane.app.safari";
const api = globalThis.browser ?? globalThis.chrome;

function describe(error) {
  return String((error && error.message) || error || "erreur inconnue");
}

async function send(message) {
  try {
    return { reply: await api.runtime.sendNativeMessage(HOST, message) };
  } catch (error) {
    return { error: describe(error) };
  }
}

// One connection, two "config" messages on it.
function overPort() {
  return new Promise((resolve) => {
    const replies = [];
    let port;
    const timer = setTimeout(() => resolve({ replies, error: "pas de réponse à temps" }), 20000);
    try {
      port = api.runtime.connectNative(HOST);
    } catch (error) {
      clearTimeout(timer);
      resolve({ replies, error: describe(error) });
      return;
    }
    port.onMessage.addListener((message) => {
      replies.push(message);
      if (replies.length === 2) {
        clearTimeout(timer);
        port.disconnect();
        resolve({ replies });
      }
    });
    port.onDisconnect.addListener((closed) => {
      clearTimeout(timer);
      const error = (closed && closed.error) || (api.runtime.lastError ?? null);
      resolve({ replies, error: error ? describe(error) : "déconnecté" });
    });
    port.postMessage({ type: "config" });
    port.postMessage({ type: "config" });
  });
}

async function run() {
  const results = { userAgent: navigator.userAgent };
  results.config = await send({ type: "config" });
  results.blockChannel = await send({
    type: "blockChannel",
    handle: "https://www.youtube.com/@ChaineDeTest/videos",
    name: "Chaîne de test",
    reason: "essai du navigateur",
  });
  results.log = await send({
    type: "log",
    events: [{
      id: "6F1C2B7A-3D4E-4F50-8A9B-0C1D2E3F4A5B",
      date: "2026-12-16T10:00:00.250Z",
      kind: "comment",
      action: "masque",
      channelHandle: "@autre",
      channelName: "Autre chaîne",
      text: "Un commentaire masqué",
      url: "https://www.youtube.com/watch?v=test",
      category: "insulte",
      score: 0.75,
      reasons: ["insulte"],
    }],
  });
  results.unknown = await send({ type: "inconnu" });
  results.port = await overPort();
  await fetch(REPORT, { method: "POST", body: JSON.stringify(results) });
}

run().catch((error) =>
  fetch(REPORT, { method: "POST", body: JSON.stringify({ failure: describe(error) }) }));
