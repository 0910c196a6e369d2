import assert from "node:assert/strict";
import { test } from "node:test";
import { blockText, candidatesIn, readText } from "../src/content/extract.js";
import { Document, builder } from "./minidom.mjs";

function forum() {
  const document = new Document();
  const h = builder(document);
  document.body.append(
    h("nav", {}, h("ul", {}, h("li", {}, "Accueil du forum"), h("li", {}, "Règles du forum"))),
    h(
      "article",
      {},
      h("p", {}, "Premier paragraphe de l'article,  ", h("b", {}, "en gras"), "\n et suite."),
      h("p", {}, "Ok"), // tiny
      h("blockquote", {}, "Une citation assez longue."),
    ),
    h(
      "div",
      { class: "comments" },
      h("div", { class: "comment-body" }, "Un commentaire", h("br"), "sur deux lignes"),
      h("div", { class: "comment-body" }, h("script", {}, "var x = 'un script caché';"), "Texte visible du commentaire"),
    ),
    h("ul", {}, h("li", {}, "Élément de liste écrit par quelqu'un")),
    h("div", { contenteditable: "true" }, h("p", {}, "Brouillon en cours d'écriture")),
    h("div", { contenteditable: "false" }, h("p", {}, "Zone non modifiable et lisible")),
    h("form", {}, h("textarea", {}, "Texte d'un champ de saisie"), h("p", {}, h("input", { value: "x" }))),
    h("p", {}, "12345 67890 !!!"), // no letter
    h("style", {}, "p { color: red; }"),
  );
  return { document, h };
}

test("the texts people write are found, and nothing else", () => {
  const { document } = forum();
  const texts = candidatesIn(document.body).map(blockText).filter((text) => text !== null);
  assert.deepEqual(texts, [
    "Premier paragraphe de l'article, en gras et suite.",
    "Une citation assez longue.",
    "Un commentaire sur deux lignes",
    "Texte visible du commentaire",
    "Élément de liste écrit par quelqu'un",
    "Zone non modifiable et lisible",
  ]);
});

test("a change inside a block finds the block around it", () => {
  const { document, h } = forum();
  const bold = document.body.querySelector("article p b");
  const found = candidatesIn(bold);
  assert.equal(found.length, 1);
  assert.equal(found[0].localName, "p");
  const text = document.createTextNode(" ajouté");
  bold.append(text);
  assert.equal(candidatesIn(text)[0], found[0]);
  assert.equal(readText(h("p", {}, "  a\t\n b  ")), "a b");
});

test("an article whose paragraphs are read is not read again as a whole", () => {
  const { document } = forum();
  assert.equal(blockText(document.body.querySelector("article")), null);
});
