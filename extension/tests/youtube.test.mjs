import assert from "node:assert/strict";
import { test } from "node:test";
import { channelReference, describeYouTube, youTubeCandidatesIn } from "../src/content/youtubeDom.js";
import { Document, builder } from "./minidom.mjs";

function watchPage() {
  const document = new Document();
  const h = builder(document);
  const channelName = (href, name) => h("ytd-channel-name", {}, h("a", { href }, name));
  document.body.append(
    h(
      "ytd-watch-metadata",
      {},
      h("div", { id: "title" }, h("h1", {}, "Le titre de la vidéo regardée")),
      h("ytd-video-owner-renderer", {}, channelName("/@ChaineRegardee", "Chaîne regardée")),
    ),
    h(
      "ytd-rich-item-renderer",
      {},
      h("yt-lockup-view-model", {}, h("h3", {}, "Titre d'une vidéo proposée"), h("a", { href: "/@Autre/videos" }, "Autre")),
    ),
    h("ytd-compact-video-renderer", {}, h("span", { id: "video-title" }, "Une vidéo compacte"), channelName("/channel/UCabc", "Abc")),
    h("ytd-video-renderer", {}, h("a", { href: "/shorts/xyz" }, h("span", { id: "video-title" }, "Un Short"))),
    h("ytd-rich-shelf-renderer", { "is-shorts": "" }, h("span", {}, "Shorts")),
    h("ytd-guide-entry-renderer", {}, h("a", { title: "Shorts", href: "/shorts/" }, "Shorts")),
    h("ytd-guide-entry-renderer", {}, h("a", { title: "Abonnements", href: "/feed/subscriptions" }, "Abonnements")),
    h(
      "ytd-comment-thread-renderer",
      {},
      h(
        "ytd-comment-view-model",
        {},
        h("a", { id: "author-text", href: "/@Auteur" }, "@Auteur"),
        h("span", { id: "content-text" }, "Un commentaire principal"),
      ),
      h(
        "div",
        { id: "replies" },
        h(
          "ytd-comment-view-model",
          {},
          h("a", { id: "author-text", href: "https://www.youtube.com/@Repondant" }, "@Repondant"),
          h("span", { id: "content-text" }, "Une réponse"),
        ),
      ),
    ),
  );
  return document;
}

test("YouTube's elements become items with their text and channel", () => {
  const document = watchPage();
  const items = youTubeCandidatesIn(document.body).map(describeYouTube).filter(Boolean);
  const summary = items.map((item) => [item.kind, item.text ?? "", item.channel?.key ?? "", item.element?.localName ?? null]);
  assert.deepEqual(summary, [
    ["video", "Le titre de la vidéo regardée", "chaineregardee", null],
    ["owner", "", "chaineregardee", "ytd-video-owner-renderer"],
    ["video", "Titre d'une vidéo proposée", "autre", "ytd-rich-item-renderer"],
    ["video", "Une vidéo compacte", "ucabc", "ytd-compact-video-renderer"],
    ["shorts", "", "", "ytd-video-renderer"],
    ["shorts", "", "", "ytd-rich-shelf-renderer"],
    ["shorts", "", "", "ytd-guide-entry-renderer"],
    ["comment", "Un commentaire principal", "auteur", "ytd-comment-thread-renderer"],
    ["comment", "Une réponse", "repondant", "ytd-comment-view-model"],
  ]);
  const owner = items.find((item) => item.kind === "owner");
  assert.deepEqual(owner.channel, { handle: "https://www.youtube.com/@ChaineRegardee", name: "Chaîne regardée", key: "chaineregardee" });
});

test("channel links become full addresses whatever host served the page", () => {
  const cases = [
    ["/@Chaine", "https://www.youtube.com/@Chaine"],
    ["/@Chaine/videos?x=1", "https://www.youtube.com/@Chaine"],
    ["https://m.youtube.com/channel/UCx", "https://www.youtube.com/channel/UCx"],
    ["/c/Nom", "https://www.youtube.com/c/Nom"],
    ["/%40Cha%C3%AEne", "https://www.youtube.com/@Chaîne"],
    ["/watch?v=1", null],
    ["/user/ancien", null], // every /user/ address has the same key
    ["https://exemple.fr/@Chaine", null],
    ["", null],
    [null, null],
  ];
  for (const [href, reference] of cases) assert.equal(channelReference(href), reference, String(href));
});
