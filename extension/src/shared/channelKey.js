// The key that decides when two references name the same YouTube channel. It must give exactly
// the key the native hosts compute, since the "config" reply's channel keys are matched with it.

export const VIDEO_SITE_HOST = "youtube.com";

const PREFIXES = ["https://", "http://", "www.", "m.", `${VIDEO_SITE_HOST}/`, "channel/", "c/", "@"];
// Unicode White_Space, as the hosts trim (String.prototype.trim also removes U+FEFF, keeps U+0085).
const SURROUNDING_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

export function channelKey(reference) {
  let key = String(reference).replace(SURROUNDING_SPACE, "").toLowerCase();
  for (const prefix of PREFIXES) {
    if (key.startsWith(prefix)) key = key.slice(prefix.length);
  }
  const cut = key.search(/[/?]/);
  return cut >= 0 ? key.slice(0, cut) : key;
}
