// What the background does with each message of its own scripts and pages: it decides once,
// on arrival, whether this sender may ask for it and whether the payload is sound, then asks
// the right native host. Every reply is {"ok": true, …} or {"ok": false, "code", "error"} with a
// French sentence.

import { MessageError, MessageType, checkMessage, senderKind } from "../shared/messages.js";
import { webSettingsOrDefaults, youTubeSettingsOrDefaults } from "../shared/settings.js";
import { cutForAnalysis } from "../shared/text.js";
import { HostError, HostFailure, describeFailure } from "./nativePort.js";

// The first host keeps the configuration, the event log and the channel blocks; the analysis
// host answers everything else.
export const FIRST_HOST = "fr.iridane.app.safari";
export const ANALYSIS_HOST = "fr.iridane.app.analyse";

const HOST_NAMES = { [FIRST_HOST]: "hote_safari", [ANALYSIS_HOST]: "hote_analyse" };
const FAILURE_TEXTS = {
  [HostFailure.missing]: "erreur_hote_absent",
  [HostFailure.refused]: "erreur_hote_refuse",
  [HostFailure.disconnected]: "erreur_hote_arrete",
  [HostFailure.timeout]: "erreur_hote_delai",
  [HostFailure.invalid]: "erreur_hote_reponse",
  [HostFailure.reply]: "erreur_hote_refus",
};

// The host's own sentence when it gave one, else ours naming the host.
export function hostErrorText(error, getMessage) {
  if (error.code === HostFailure.reply && error.detail) return error.detail;
  const host = getMessage(HOST_NAMES[error.host] ?? "") || error.host;
  const sentence = getMessage(FAILURE_TEXTS[error.code] ?? "erreur_hote_arrete", [host]);
  return sentence.charAt(0).toUpperCase() + sentence.slice(1);
}

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// Dates as the hosts write them: ISO 8601 without fractional seconds.
export const isoDate = (date) => date.toISOString().replace(/\.\d+Z$/, "Z");

function checkResults(reply, count) {
  const { results } = reply;
  const detection = (item) =>
    isObject(item) && typeof item.category === "string" && typeof item.score === "number" && Number.isFinite(item.score);
  if (!Array.isArray(results) || results.length !== count || !results.every((r) => Array.isArray(r) && r.every(detection))) {
    throw new HostError(HostFailure.invalid, ANALYSIS_HOST);
  }
  return results.map((detections) =>
    detections.map((d) => ({
      category: d.category,
      score: d.score,
      trigger: typeof d.trigger === "string" ? d.trigger : "",
    })),
  );
}

function configOf(reply) {
  const channels = Array.isArray(reply.channels) ? reply.channels : [];
  return {
    youtube: youTubeSettingsOrDefaults(reply.settings),
    web: webSettingsOrDefaults(reply.web),
    channelKeys: channels.filter((c) => isObject(c) && typeof c.key === "string" && c.key !== "").map((c) => c.key),
  };
}

// askFirstHost(message) → reply of the first host (one message, one host process);
// analysis.request(message) → reply of the analysis host over its port.
export function createRouter({ askFirstHost, analysis, extensionId, extensionBaseUrl, getMessage, now = () => new Date(), newId }) {
  const passThrough = async (message) => analysis.request(message);

  const handlers = {
    async [MessageType.analyze]({ texts }) {
      const reply = await analysis.request({ type: "analyze", texts: texts.map(cutForAnalysis) });
      return { results: checkResults(reply, texts.length) };
    },
    async [MessageType.getConfig]() {
      return configOf(await askFirstHost({ type: "config" }));
    },
    async [MessageType.log]({ events }) {
      const date = isoDate(now());
      const stamped = events.map((event) => ({ id: newId().toUpperCase(), date, action: "masque", ...event }));
      await askFirstHost({ type: "log", events: stamped });
      return {};
    },
    async [MessageType.blockChannel](message) {
      const { type, ...fields } = message;
      return configOf(await askFirstHost({ type: "blockChannel", ...fields }));
    },
    async [MessageType.status]() {
      const probe = async (ask) => {
        try {
          await ask();
          return { ok: true };
        } catch (error) {
          return failureReply(error);
        }
      };
      const [safari, analyse] = await Promise.all([
        probe(() => askFirstHost({ type: "config" })),
        probe(() => analysis.request({ type: "getSettings" })),
      ]);
      return { hosts: { safari, analyse } };
    },
  };

  function failureReply(error) {
    if (error instanceof MessageError) return { ok: false, code: "message", error: error.message };
    if (error instanceof HostError) return { ok: false, code: error.code, host: error.host, error: hostErrorText(error, getMessage) };
    return { ok: false, code: "internal", error: getMessage("erreur_interne", [describeFailure(error)]) };
  }

  return async function handle(message, sender) {
    try {
      const kind = senderKind(sender, extensionId, extensionBaseUrl);
      if (kind === null) throw new MessageError(getMessage("erreur_expediteur"));
      const checked = checkMessage(message, kind);
      const handler = handlers[checked.type] ?? passThrough;
      return { ok: true, ...(await handler(checked)) };
    } catch (error) {
      return failureReply(error);
    }
  };
}
