// The two settings records as the hosts store them, with their defaults.

export const WEB_DEFAULTS = Object.freeze({ enabled: true, maskThreshold: 0.5, logToJournal: true });

export const YOUTUBE_DEFAULTS = Object.freeze({
  enabled: true,
  hideBlockedChannels: true,
  filterTitles: true,
  filterComments: true,
  hideShorts: false,
  maskThreshold: 0.5,
});

const isFlag = (value) => typeof value === "boolean";
const isThreshold = (value) => typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= 1;

// Every key present with the right type, and nothing else; null when the record is not usable.
function strict(defaults, value) {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const record = {};
  for (const [key, fallback] of Object.entries(defaults)) {
    const field = value[key];
    if (typeof fallback === "boolean" ? !isFlag(field) : !isThreshold(field)) return null;
    record[key] = field;
  }
  return record;
}

export const checkWebSettings = (value) => strict(WEB_DEFAULTS, value);
export const checkYouTubeSettings = (value) => strict(YOUTUBE_DEFAULTS, value);

// What a page script works with when a reply leaves a record out or spoils it.
export function webSettingsOrDefaults(value) {
  if (!value || typeof value !== "object") return { ...WEB_DEFAULTS };
  const record = { ...WEB_DEFAULTS };
  for (const key of Object.keys(WEB_DEFAULTS)) {
    if (value[key] !== undefined && value[key] !== null) record[key] = value[key];
  }
  return checkWebSettings(record) ?? { ...WEB_DEFAULTS };
}

export function youTubeSettingsOrDefaults(value) {
  return checkYouTubeSettings(value) ?? { ...YOUTUBE_DEFAULTS };
}
