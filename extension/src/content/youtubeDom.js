// What the YouTube page script reads in YouTube's pages (desktop ytd-*, mobile ytm-*, and the
// newer *-view-model elements): video items with their title and channel, comments with their
// text and author, Shorts, and the owner area of the watch page.

import { channelKey } from "../shared/channelKey.js";
import { readText } from "./extract.js";

export const VIDEO_ITEM = [
  "ytd-rich-item-renderer",
  "ytd-video-renderer",
  "ytd-compact-video-renderer",
  "ytd-grid-video-renderer",
  "ytd-playlist-video-renderer",
  "ytd-playlist-panel-video-renderer",
  "yt-lockup-view-model",
  "ytm-video-with-context-renderer",
  "ytm-compact-video-renderer",
  "ytm-rich-item-renderer",
].join(", ");

export const WATCH_METADATA = "ytd-watch-metadata, ytm-slim-video-metadata-section-renderer";
export const COMMENT = "ytd-comment-view-model, ytd-comment-renderer, ytm-comment-renderer, ytm-comment-view-model";
export const COMMENT_THREAD = "ytd-comment-thread-renderer, ytm-comment-thread-renderer";
export const SHORTS = [
  "ytd-reel-shelf-renderer",
  "ytd-rich-shelf-renderer[is-shorts]",
  "ytd-reel-item-renderer",
  "ytm-reel-shelf-renderer",
  "ytm-shorts-lockup-view-model",
  "ytm-shorts-lockup-view-model-v2",
].join(", ");
export const GUIDE_ENTRY = "ytd-guide-entry-renderer, ytd-mini-guide-entry-renderer, ytm-pivot-bar-item-renderer";
export const OWNER = "ytd-video-owner-renderer, ytm-slim-owner-renderer";

const TITLE = [
  "#video-title",
  "[class*=lockup-metadata-view-model__title]",
  "[class*=lockup-metadata-view-model-wiz__title]",
  ".media-item-headline",
  "h3",
].join(", ");
const WATCH_TITLE = "#title h1, h1.ytd-watch-metadata, h1, .slim-video-information-title";
export const VIDEO_CHANNEL_SELECTOR = [
  "ytd-channel-name a",
  "#channel-name a",
  "a[href^='/@']",
  "a[href^='/channel/']",
  "a[href^='/c/']",
].join(", ");
const COMMENT_TEXT = "#content-text, .comment-text, .user-text";
const COMMENT_AUTHOR = "#author-text, .comment-header a, a[href^='/@'], a[href^='/channel/']";
const CHANNEL_NAME = "ytd-channel-name, #channel-name, #text";

export const ANY = [VIDEO_ITEM, WATCH_METADATA, COMMENT, COMMENT_THREAD, SHORTS, GUIDE_ENTRY, OWNER].join(", ");

// A channel link as a full channel address whatever the page's own host (youtube.com,
// m.youtube.com or a test server), or null when the link does not name a channel.
export function channelReference(href) {
  if (typeof href !== "string" || href === "") return null;
  let path;
  try {
    const url = new URL(href, "https://www.youtube.com/");
    if (!/(^|\.)youtube\.com$/.test(url.hostname) && /^[a-z]+:/i.test(href)) return null;
    path = decodeURIComponentSafe(url.pathname);
  } catch {
    return null;
  }
  const match = /^\/(@[^/]+|channel\/[^/]+|c\/[^/]+)/.exec(path);
  return match ? `https://www.youtube.com/${match[1]}` : null;
}

function decodeURIComponentSafe(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function channelOf(element, selector) {
  const link = element.querySelector(selector);
  const handle = link ? channelReference(link.getAttribute("href")) : null;
  if (!handle) return { handle: "", name: "", key: "" };
  return { handle, name: readText(link), key: channelKey(handle) };
}

const linksToShorts = (element) => element.querySelector("a[href^='/shorts']") !== null;

// The outermost item of a grid cell, so that hiding it leaves no hole.
const cellOf = (element) => element.closest("ytd-rich-item-renderer, ytm-rich-item-renderer") ?? element;

// One candidate element as an item for the page script, or null: {kind, element, target, text,
// channel, signature}. Kinds: "video", "comment", "shorts", "owner".
export function describeYouTube(element) {
  if (element.matches(SHORTS)) return { kind: "shorts", element: cellOf(element), signature: "shorts" };
  if (element.matches(GUIDE_ENTRY)) {
    const short = element.querySelector("a[title=Shorts], a[href^='/shorts']") !== null;
    return short ? { kind: "shorts", element, signature: "shorts" } : null;
  }
  if (element.matches(OWNER)) {
    const channel = channelOf(element, VIDEO_CHANNEL_SELECTOR);
    return { kind: "owner", element, channel, signature: channel.key };
  }
  if (element.matches(COMMENT) || element.matches(COMMENT_THREAD)) {
    if (element.matches(COMMENT_THREAD) && element.querySelector(COMMENT)) return null; // Its comments are read one by one.
    const target = element.querySelector(COMMENT_TEXT);
    if (!target) return null;
    const text = readText(target);
    const channel = channelOf(element, COMMENT_AUTHOR);
    // A thread's first comment takes its replies with it when its channel is hidden.
    const element_ = element.closest("#replies, .comment-replies") ? element : (element.closest(COMMENT_THREAD) ?? element);
    return { kind: "comment", element: element_, target, text, channel, signature: `${channel.key}|${text}` };
  }
  if (element.matches(WATCH_METADATA)) {
    const target = element.querySelector(WATCH_TITLE);
    if (!target) return null;
    const text = readText(target);
    const channel = channelOf(element, VIDEO_CHANNEL_SELECTOR);
    // The video being watched is not hidden, only its title masked.
    return { kind: "video", element: null, target, text, channel, signature: `${channel.key}|${text}` };
  }
  if (element.matches(VIDEO_ITEM)) {
    if (element.querySelector(VIDEO_ITEM)) return null; // The inner item is read instead.
    if (linksToShorts(element)) return { kind: "shorts", element: cellOf(element), signature: "shorts" };
    const target = element.querySelector(TITLE);
    if (!target) return null;
    const text = readText(target);
    const channel = channelOf(element, VIDEO_CHANNEL_SELECTOR);
    return { kind: "video", element: cellOf(element), target, text, channel, signature: `${channel.key}|${text}` };
  }
  return null;
}

export function youTubeCandidatesIn(root) {
  if (!root || root.nodeType !== 1) return root && root.nodeType === 3 ? youTubeCandidatesIn(root.parentElement) : [];
  const found = [];
  const around = root.closest(ANY);
  if (around) found.push(around);
  for (const element of root.querySelectorAll(ANY)) found.push(element);
  return found;
}
