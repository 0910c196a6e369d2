#!/usr/bin/env node
// Builds the extension for each browser from the one source tree:
//   node build.mjs [--out DIR] [--xpi FILE]
// writes DIR/firefox/ and DIR/chromium/ (DIR defaults to ./build), and with --xpi also the
// Firefox tree zipped as an add-on. The manifest is manifest.json with the browser's patch
// merged in; a file named x.<browser>.js replaces x.js in that browser's tree; the page scripts
// are bundled into one classic script each, since content scripts cannot be modules.

import { createHash } from "node:crypto";
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { crc32, deflateRawSync, deflateSync } from "node:zlib";

export const SOURCE = dirname(fileURLToPath(import.meta.url));
export const BROWSERS = ["firefox", "chromium"];
const CONTENT_ENTRIES = ["web.js", "youtube.js"];

const readJson = (path) => JSON.parse(readFileSync(path, "utf8"));
const isPlainObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// Objects merge key by key, anything else (arrays included) is replaced; null removes a key.
export function mergeManifest(base, patch) {
  const merged = { ...base };
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) delete merged[key];
    else if (isPlainObject(value) && isPlainObject(merged[key])) merged[key] = mergeManifest(merged[key], value);
    else merged[key] = value;
  }
  return merged;
}

export function manifestFor(browser, source = SOURCE) {
  return mergeManifest(readJson(join(source, "manifest.json")), readJson(join(source, `manifest.${browser}.json`)));
}

// The Chromium id a manifest key gives: the first 128 bits of the SHA-256 of the public key,
// written with the letters a to p.
export function chromiumId(key) {
  const digest = createHash("sha256").update(Buffer.from(key, "base64")).digest("hex").slice(0, 32);
  return [...digest].map((digit) => String.fromCharCode(97 + parseInt(digit, 16))).join("");
}

// --- Page-script bundling: a deliberately small subset of modules, refused when exceeded. ---

const IMPORT = /^import\s*\{([^}]*)\}\s*from\s*"(\.{1,2}\/[^"]+)";[ \t]*$/gm;
const TOP_LEVEL_NAME = /^(?:export\s+)?(?:async\s+)?(?:const|let|var|function\*?|class)\s+([A-Za-z_$][\w$]*)/gm;

export function bundle(entry) {
  const order = [];
  const visiting = new Set();
  const done = new Set();
  const visit = (file) => {
    if (done.has(file)) return;
    if (visiting.has(file)) throw new Error(`import circulaire : ${file}`);
    visiting.add(file);
    const text = readFileSync(file, "utf8");
    for (const [, names, path] of text.matchAll(IMPORT)) {
      if (/\bas\b/.test(names)) throw new Error(`${file} : « import … as » n'est pas pris en charge`);
      visit(resolve(dirname(file), path));
    }
    const rest = text.replace(IMPORT, "");
    if (/^\s*(import|export\s*\{|export\s+default)\b/m.test(rest)) {
      throw new Error(`${file} : seuls « import { … } from "./…" » et « export <déclaration> » sont pris en charge`);
    }
    visiting.delete(file);
    done.add(file);
    order.push({ file, body: rest.replace(/^export\s+/gm, "") });
  };
  visit(entry);

  const owners = new Map();
  for (const { file, body } of order) {
    for (const [, name] of body.matchAll(TOP_LEVEL_NAME)) {
      if (owners.has(name)) throw new Error(`« ${name} » est déclaré dans ${owners.get(name)} et ${file}`);
      owners.set(name, file);
    }
  }
  const parts = order.map(({ file, body }) => `// ${relative(SOURCE, file)}\n${body.trim()}\n`);
  return `// Built by build.mjs from ${relative(SOURCE, entry)}.\n(() => {\n"use strict";\n${parts.join("\n")}})();\n`;
}

// --- Icons: drawn here, so the source tree holds no binary files. ---

function png(size, pixel) {
  const rows = [];
  for (let y = 0; y < size; y += 1) {
    const row = Buffer.alloc(1 + size * 4);
    for (let x = 0; x < size; x += 1) row.set(pixel((x + 0.5) / size, (y + 0.5) / size), 1 + x * 4);
    rows.push(row);
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// A violet disc with an iridescent sheen and a white bar: the application's colours.
function iconPixel(x, y) {
  const dx = x - 0.5;
  const dy = y - 0.5;
  const distance = Math.hypot(dx, dy);
  if (distance > 0.48) return [0, 0, 0, 0];
  if (Math.abs(dx) < 0.07 && Math.abs(dy) < 0.26) return [255, 255, 255, 255];
  const t = (x + y) / 2;
  return [Math.round(106 + 60 * t), Math.round(63 + 40 * (1 - t)), Math.round(201 + 40 * t), 255];
}

// --- Zip (stored as the browsers read add-ons: deflate, no extras). ---

export function zip(directory) {
  const files = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.push(path);
    }
  };
  walk(directory);
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const path of files) {
    const name = Buffer.from(relative(directory, path).split("\\").join("/"), "utf8");
    const data = readFileSync(path);
    const packed = deflateRawSync(data);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(8, 8);
    local.writeUInt16LE(0, 10);
    local.writeUInt16LE(0x21, 12); // 1980-01-01: the same bytes on every build
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(0, 28);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt16LE(0, 12);
    central.writeUInt16LE(0x21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, packed);
    centrals.push(central, name);
    offset += local.length + name.length + packed.length;
  }
  const directoryBytes = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(directoryBytes.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directoryBytes, end]);
}

// --- The trees. ---

// Every __MSG_x__ of the manifest must name a message of the French locale.
function checkMessages(manifest, messages) {
  const missing = [...JSON.stringify(manifest).matchAll(/__MSG_(\w+)__/g)].map((m) => m[1]).filter((key) => !messages[key]);
  if (missing.length > 0) throw new Error(`messages absents de _locales/fr : ${missing.join(", ")}`);
}

function copyModules(from, to, browser) {
  mkdirSync(to, { recursive: true });
  for (const name of readdirSync(from)) {
    const variant = /^(.*)\.(\w+)\.js$/.exec(name);
    if (variant && BROWSERS.includes(variant[2])) continue;
    const replacement = join(from, name.replace(/\.js$/, `.${browser}.js`));
    cpSync(existsSync(replacement) ? replacement : join(from, name), join(to, name));
  }
}

export function buildBrowser(browser, out, source = SOURCE) {
  const tree = join(out, browser);
  rmSync(tree, { recursive: true, force: true });
  mkdirSync(tree, { recursive: true });
  const manifest = manifestFor(browser, source);
  checkMessages(manifest, readJson(join(source, "_locales", "fr", "messages.json")));
  writeFileSync(join(tree, "manifest.json"), `${JSON.stringify(manifest, null, 2)}\n`);
  cpSync(join(source, "_locales"), join(tree, "_locales"), { recursive: true });
  for (const folder of ["shared", "background", "popup"]) copyModules(join(source, "src", folder), join(tree, folder), browser);
  mkdirSync(join(tree, "content"), { recursive: true });
  for (const entry of CONTENT_ENTRIES) {
    writeFileSync(join(tree, "content", entry), bundle(join(source, "src", "content", entry)));
  }
  mkdirSync(join(tree, "icons"), { recursive: true });
  for (const size of [16, 32, 48, 128]) writeFileSync(join(tree, "icons", `${size}.png`), png(size, iconPixel));
  return tree;
}

export function build(out, xpi) {
  const trees = BROWSERS.map((browser) => buildBrowser(browser, out));
  if (xpi) {
    mkdirSync(dirname(xpi), { recursive: true });
    writeFileSync(xpi, zip(trees[0]));
  }
  return trees;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name) => {
    const index = args.indexOf(name);
    return index >= 0 ? resolve(args[index + 1]) : undefined;
  };
  try {
    for (const tree of build(option("--out") ?? join(SOURCE, "build"), option("--xpi"))) console.log(tree);
  } catch (error) {
    console.error(`build.mjs : ${error.message}`);
    process.exit(1);
  }
}
