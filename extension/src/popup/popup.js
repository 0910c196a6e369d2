// The toolbar popup: switches, journal, statistics, settings, blocked channels and the user's
// own expressions, all read and written through the background and its native hosts.

import { api } from "../shared/api.js";
import { CATEGORIES, categoryName } from "../shared/categories.js";
import { channelKey } from "../shared/channelKey.js";

const t = (key, substitutions) => api.i18n.getMessage(key, substitutions);

async function ask(type, payload = {}) {
  const reply = await api.runtime.sendMessage({ ...payload, type });
  if (!reply || reply.ok !== true) {
    const error = new Error(reply?.error ?? t("erreur_pas_de_reponse"));
    error.code = reply?.code;
    throw error;
  }
  return reply;
}

const $ = (selector, root = document) => root.querySelector(selector);

function element(tag, text, className) {
  const made = document.createElement(tag);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
}

// Each section shows its own failure, so one missing host does not empty the whole popup.
function showError(section, error) {
  const place = $(".erreur", section);
  place.textContent = error ? error.message : "";
  place.hidden = !error;
}

async function inSection(section, work) {
  try {
    await work();
    showError(section, null);
  } catch (error) {
    showError(section, error);
  }
}

function translate() {
  for (const node of document.querySelectorAll("[data-i18n]")) node.textContent = t(node.dataset.i18n);
  document.title = t("nom_court");
}

const dateFormat = new Intl.DateTimeFormat("fr-FR", { dateStyle: "short", timeStyle: "short" });
const dayFormat = new Intl.DateTimeFormat("fr-FR", { weekday: "short", day: "numeric", month: "short", timeZone: "UTC" });
const percent = (score) => `${Math.round(score * 100)} %`;

async function showStatus() {
  const { hosts } = await ask("status");
  const list = $("#etat-hotes");
  list.replaceChildren();
  let missing = false;
  for (const state of [hosts.safari, hosts.analyse]) {
    if (state.ok) continue;
    list.append(element("li", state.error));
    missing ||= state.code === "missing";
  }
  $("#etat").hidden = list.children.length === 0;
  $("#etat-installer").hidden = !missing;
}

// Settings: the quick switches and the two forms show the same records.
let settings = null;

function fillSettings() {
  for (const [formId, record] of [["#reglages-web", settings.web], ["#reglages-youtube", settings.youtube]]) {
    const form = $(formId);
    for (const [key, value] of Object.entries(record)) {
      const input = form.elements[key];
      if (!input) continue;
      if (input.type === "checkbox") input.checked = value;
      else {
        input.value = String(value);
        input.nextElementSibling.textContent = percent(value);
      }
    }
  }
  $("#web-enabled-rapide").checked = settings.web.enabled;
  $("#youtube-enabled-rapide").checked = settings.youtube.enabled;
}

function readForm(form, record) {
  const read = { ...record };
  for (const key of Object.keys(record)) {
    const input = form.elements[key];
    read[key] = input.type === "checkbox" ? input.checked : Number(input.value);
  }
  return read;
}

async function saveSettings(which, record) {
  const section = $("#reglages");
  await inSection(section, async () => {
    const reply =
      which === "web" ? await ask("setWebSettings", { web: record }) : await ask("setYouTubeSettings", { youtube: record });
    settings[which] = which === "web" ? reply.web : reply.youtube;
    $("#message").textContent = t("popup_reglages_enregistres");
  });
  fillSettings();
}

async function loadSettings() {
  await inSection($("#reglages"), async () => {
    const reply = await ask("getSettings");
    settings = { web: reply.web, youtube: reply.youtube };
    fillSettings();
  });
  // The inputs start disabled: a change made before the records are known would be lost.
  const ready = settings !== null;
  for (const input of document.querySelectorAll("#reglages input, .interrupteurs input")) input.disabled = !ready;
}

function watchSettings() {
  for (const [formId, which] of [["#reglages-web", "web"], ["#reglages-youtube", "youtube"]]) {
    const form = $(formId);
    form.addEventListener("input", (event) => {
      if (event.target.type === "range") event.target.nextElementSibling.textContent = percent(Number(event.target.value));
    });
    form.addEventListener("change", () => settings && saveSettings(which, readForm(form, settings[which])));
  }
  $("#web-enabled-rapide").addEventListener("change", (event) => {
    if (settings) saveSettings("web", { ...settings.web, enabled: event.target.checked });
  });
  $("#youtube-enabled-rapide").addEventListener("change", (event) => {
    if (settings) saveSettings("youtube", { ...settings.youtube, enabled: event.target.checked });
  });
}

async function loadJournal() {
  const section = $("#journal");
  await inSection(section, async () => {
    const { events } = await ask("journal", { limit: 50 });
    const list = $("#journal-liste");
    list.replaceChildren();
    for (const event of events) {
      const item = element("li");
      const what = [t(`sorte_${event.kind}`) || event.kind, t(`action_${event.action}`) || event.action];
      if (event.category) what.push(categoryName(event.category, t));
      if (typeof event.score === "number") what.push(percent(event.score));
      item.append(element("strong", what.join(" · ")));
      item.append(element("span", `${dateFormat.format(new Date(event.date))} — ${event.text.slice(0, 160)}`, "detail"));
      if (event.reasons.length > 0) item.append(element("span", t("journal_raisons", [event.reasons.join(", ")]), "detail"));
      list.append(item);
    }
    $(".vide", section).hidden = events.length > 0;
  });
}

function fillTable(table, rows) {
  const body = $("tbody", table);
  body.replaceChildren();
  for (const [label, count] of rows) {
    const row = element("tr");
    row.append(element("td", label), element("td", String(count)));
    body.append(row);
  }
}

async function loadStats() {
  const section = $("#statistiques");
  await inSection(section, async () => {
    const { byCategory, byDay } = await ask("stats", { days: 30 });
    const categories = Object.entries(byCategory).sort((a, b) => b[1] - a[1]);
    fillTable($("#stats-categories"), categories.map(([category, count]) => [categoryName(category, t), count]));
    const days = Object.entries(byDay).sort((a, b) => b[0].localeCompare(a[0]));
    fillTable($("#stats-jours"), days.map(([day, count]) => [dayFormat.format(new Date(`${day}T00:00:00Z`)), count]));
    $(".vide", section).hidden = categories.length > 0;
  });
}

function showChannels(channels) {
  const section = $("#chaines");
  const list = $("#chaines-liste");
  list.replaceChildren();
  for (const channel of channels) {
    const item = element("li");
    item.append(element("strong", channel.name || channel.handle));
    item.append(element("span", `${channel.handle} — ${channel.reason}`, "detail"));
    const button = element("button", t("chaine_debloquer"));
    button.type = "button";
    button.addEventListener("click", () =>
      inSection(section, async () => {
        const reply = await ask("unblockChannel", { key: channelKey(channel.handle) });
        showChannels(reply.channels);
      }),
    );
    item.append(button);
    list.append(item);
  }
  $(".vide", section).hidden = channels.length > 0;
}

async function loadChannels() {
  await inSection($("#chaines"), async () => showChannels((await ask("channels")).channels));
}

function showExpressions(entries) {
  const section = $("#expressions");
  const list = $("#expressions-liste");
  list.replaceChildren();
  entries.forEach((entry, index) => {
    const item = element("li");
    item.append(element("strong", entry.pattern));
    item.append(element("span", `${categoryName(entry.category, t)} · ${percent(entry.weight)}`, "detail"));
    const button = element("button", t("expression_retirer"));
    button.type = "button";
    button.addEventListener("click", () =>
      inSection(section, async () => showExpressions((await ask("removeExpression", { index })).entries)),
    );
    item.append(button);
    list.append(item);
  });
}

function prepareExpressionForm() {
  const form = $("#expression-form");
  const select = form.elements.category;
  for (const category of CATEGORIES) {
    const option = element("option", categoryName(category, t));
    option.value = category;
    select.append(option);
  }
  const weight = form.elements.weight;
  weight.nextElementSibling.textContent = percent(Number(weight.value));
  weight.addEventListener("input", () => (weight.nextElementSibling.textContent = percent(Number(weight.value))));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    inSection($("#expressions"), async () => {
      const reply = await ask("addExpression", {
        pattern: form.elements.pattern.value,
        category: select.value,
        weight: Number(weight.value),
      });
      form.elements.pattern.value = "";
      showExpressions(reply.entries);
      $("#message").textContent = t("expression_ajoutee");
    });
  });
}

async function loadExpressions() {
  await inSection($("#expressions"), async () => showExpressions((await ask("expressions")).entries));
}

translate();
watchSettings();
prepareExpressionForm();
showStatus().catch((error) => ($("#message").textContent = error.message));
loadSettings();
loadJournal();
loadStats();
loadChannels();
loadExpressions();
