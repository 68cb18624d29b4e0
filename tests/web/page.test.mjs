// The handheld's web page in Debian's Chromium, driven by Playwright: on the
// new device that serve makes (the romaji keyboard) a person types kaisha on
// the computer's keyboard, which the page turns into pen taps, picks 会社 with
// 2 and sends it with Enter; then taps the same on the screen picture, and
// switches the keyboard to kana and back.
//
//   YOMIBO_SIP    the yomibo-sip program (default build/release/sip/yomibo-sip)
//   YOMIBO_DICT   the yomibo-dict program (default build/release/tools/dict/yomibo-dict;
//                 when present, the device gets the ipadic words, so kanji show)
//   YOMIBO_SHOTS  where the screenshots go (default build/web-test)
//   YOMIBO_WEB_PORT  the port to serve on, and the one after it for making the
//                 device (default: free ones)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SIP = process.env.YOMIBO_SIP ?? path.join(ROOT, "build/release/sip/yomibo-sip");
const DICT = process.env.YOMIBO_DICT ?? path.join(ROOT, "build/release/tools/dict/yomibo-dict");
const SHOTS = process.env.YOMIBO_SHOTS ?? path.join(ROOT, "build/web-test");
const START_LIMIT_MS = 20000;
const STOP_LIMIT_MS = 5000;

// The device as the host lays it out: the SIP window's top, the candidate
// strip's left edge in it, and the romaji keyboard's keys (left, top, width,
// height in the keyboard, which fills the SIP window from its top left).
const SIP_TOP = 240;
const STRIP_LEFT = 19;
const STRIP_HEIGHT = 16;
const ROMAJI_KEYS = {
  k: [156, 34, 15, 13],
  a: [30, 34, 15, 13],
  i: [152, 18, 15, 13],
  s: [48, 34, 15, 13],
  h: [120, 34, 15, 13],
  RET: [214, 50, 23, 13],
};
// A candidate is as wide as its Shift-JIS bytes in half-width glyphs (6
// pixels) plus 6, and they follow each other from the strip's left edge.
const HALF_WIDTH = 6;
const CANDIDATE_PADDING = 6;

function findOnPath(names) {
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {}
    }
  }
  return null;
}

async function freePort(offset = 0) {
  if (process.env.YOMIBO_WEB_PORT) return Number(process.env.YOMIBO_WEB_PORT) + offset;
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

// Starts `yomibo-sip serve`; resolves when it says where it listens.
function startServer(device, port) {
  const child = spawn(SIP, ["serve", "--device", device, "--port", String(port)], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.output = "";
  child.errors = "";
  child.stderr.on("data", (data) => { child.errors += data; });
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address from yomibo-sip:\n${child.errors}`)), START_LIMIT_MS);
    child.stdout.on("data", (data) => {
      child.output += data;
      const found = child.output.match(/(http:\/\/\S+)/);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`yomibo-sip ended with ${code}:\n${child.errors}`));
    });
  });
  return { child, ready };
}

async function stopServer(child) {
  if (child.exitCode !== null) return child.exitCode;
  const exited = once(child, "exit");
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), STOP_LIMIT_MS);
  const [code, signal] = await exited;
  clearTimeout(timer);
  return signal ?? code;
}

// A character's width in half-width glyphs: one for ASCII and half-width
// katakana, two for everything else (two Shift-JIS bytes).
function halfWidths(text) {
  let count = 0;
  for (const c of text) {
    const code = c.codePointAt(0);
    count += code < 0x80 || (code >= 0xff61 && code <= 0xff9f) ? 1 : 2;
  }
  return count;
}

function candidateCentre(items, index) {
  let left = 0;
  for (let i = 0; i < index; i++) left += halfWidths(items[i]) * HALF_WIDTH + CANDIDATE_PADDING;
  const width = halfWidths(items[index]) * HALF_WIDTH + CANDIDATE_PADDING;
  return { x: STRIP_LEFT + left + Math.floor(width / 2), y: SIP_TOP + Math.floor(STRIP_HEIGHT / 2) };
}

let workDir;
let server;
let address;
let browser;
let page;
let haveWords = false;

before(async () => {
  assert.ok(fs.existsSync(SIP), `no yomibo-sip at ${SIP}: build the release preset first`);
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), "yomibo-web-"));
  const device = path.join(workDir, "device");
  if (fs.existsSync(DICT)) {
    // The device is serve's to make, as a newcomer's is: it starts once and stops.
    const maker = startServer(device, await freePort(1));
    await maker.ready;
    assert.equal(await stopServer(maker.child), 0);
    const imported = spawnSync(DICT, ["import", "--from", "ipadic", "--device", device], { encoding: "utf8" });
    assert.equal(imported.status, 0, `yomibo-dict import failed:\n${imported.stderr}`);
    haveWords = true;
  }
  server = startServer(device, await freePort());
  address = await server.ready;

  const executablePath = findOnPath(["chromium", "chromium-browser"]);
  assert.ok(executablePath, "no chromium on PATH (scripts/setup.sh installs it)");
  browser = await chromium.launch({
    executablePath,
    headless: true,
    // Chromium's sandbox cannot run as root; for everyone else it stays on.
    chromiumSandbox: process.getuid?.() !== 0,
    // This machine's network is closed: no background connections.
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 1080 } });
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  await page.goto(address);
  await settled();
});

after(async () => {
  await browser?.close();
  if (server) {
    const ended = await stopServer(server.child);
    assert.equal(ended, 0, `yomibo-sip did not stop cleanly:\n${server.child.errors}`);
  }
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

// Every request answered and the screen picture loaded.
async function settled() {
  await page.waitForFunction(() => document.body.dataset.pending === "0" && document.getElementById("screen").complete);
}

async function state() {
  const response = await fetch(new URL("/state", address));
  assert.equal(response.status, 200);
  return response.json();
}

// A tap with the mouse at the page point over a device pixel.
async function tapDevice(x, y) {
  const box = await page.locator("#screen").boundingBox();
  const px = box.x + ((x + 0.5) * box.width) / 240;
  const py = box.y + ((y + 0.5) * box.height) / 320;
  await page.mouse.move(px, py);
  await page.mouse.down();
  await page.mouse.up();
  await settled();
}

async function tapKey(label) {
  const [left, top, width, height] = ROMAJI_KEYS[label];
  // The centre, rounded inwards: hit tests exclude a key's left and top edges.
  await tapDevice(left + Math.floor((width + 1) / 2), SIP_TOP + top + Math.floor((height + 1) / 2));
}

// A screenshot of the page, or of one element of it.
async function shoot(name, selector) {
  fs.mkdirSync(SHOTS, { recursive: true });
  const file = path.join(SHOTS, name);
  if (selector) await page.locator(selector).screenshot({ path: file });
  else await page.screenshot({ path: file, fullPage: true });
  console.log(`screenshot: ${file}`);
}

// The pen requests the page sends while `act` runs.
async function penRequests(act) {
  const pens = [];
  const listen = (request) => {
    if (request.url().endsWith("/pen")) pens.push(JSON.parse(request.postData()));
  };
  page.on("request", listen);
  try {
    await act();
    await settled();
  } finally {
    page.off("request", listen);
  }
  return pens;
}

async function keysShown() {
  const response = await fetch(new URL("/keys", address));
  assert.equal(response.status, 200);
  return response.json();
}

// The point a pen reaches for the label on the keyboard shown.
function reachable(keys, label) {
  const key = keys.keys.find((k) => k.label === label && !k.covered);
  assert.ok(key, `no key ${label} on ${keys.keyboard}`);
  return { x: key.x, y: key.y };
}

// The keyboard's focus on the page itself, outside its fields.
async function focusPage() {
  await page.evaluate(() => document.activeElement?.blur());
}

test("kaisha, 2 and Enter typed on the computer's keyboard reach the application", async () => {
  // A new device: the romaji keyboard, which the page says, with no trip through the options.
  assert.equal(await page.evaluate(() => document.body.dataset.keyboard), "roma");
  assert.ok(await page.locator("#keyboard-roma").isChecked());
  assert.match(await page.locator("#status").textContent(), /^romaji keyboard/);
  assert.ok(await page.locator("#kana-help").isHidden());
  await focusPage();
  const roma = await keysShown();
  assert.equal(roma.keyboard, "roma");
  const appBefore = (await state()).app;

  // The browser's own input method and key repeats tap nothing.
  const ignored = await penRequests(() => page.evaluate(() => {
    const press = (init, keyCode) => {
      for (const type of ["keydown", "keyup"]) {
        const event = new KeyboardEvent(type, { key: "k", code: "KeyK", bubbles: true, cancelable: true, ...init });
        if (keyCode) Object.defineProperty(event, "keyCode", { value: keyCode });
        document.body.dispatchEvent(event);
      }
    };
    press({ isComposing: true });
    press({}, 229);
    press({ repeat: true });
  }));
  assert.deepEqual(ignored, []);

  // A fast typist: a goes down before k comes up. Each key is pen down and
  // up at its centre, in the order typed.
  const pens = await penRequests(async () => {
    await page.keyboard.down("k");
    await page.keyboard.down("a");
    await page.keyboard.up("k");
    await page.keyboard.up("a");
    await page.keyboard.type("isha");
  });
  const expected = [];
  for (const label of "kaisha") {
    const point = reachable(roma, label);
    expected.push({ ...point, down: true }, { ...point, down: false });
  }
  assert.deepEqual(pens, expected);
  const typed = await state();
  assert.equal(typed.composition.reading, "かいしゃ");
  if (haveWords) assert.equal(typed.strip.items[1], "会社", `candidates: ${typed.strip.items}`);
  const word = typed.strip.items[1];
  // Beside the screen, the same candidates with the number keys that pick them.
  const listed = await page.locator("#candidates button").evaluateAll((buttons) =>
    buttons.map((b) => `${b.querySelector("kbd").textContent} ${b.querySelector("span").textContent}`));
  assert.deepEqual(listed, typed.strip.items.map((text, i) => `${i + 1} ${text}`));

  // A key held shows pressed on the screen.
  await page.keyboard.down("2");
  await settled();
  await shoot("web-key-down.png", "#frame");
  const candidate = (await keysShown()).candidates[1];
  await page.keyboard.up("2");
  await settled();
  assert.equal(candidate.text, word);
  assert.equal((await state()).composition.text.startsWith(word), true);
  await page.keyboard.press("Enter");
  await settled();
  assert.equal((await state()).app, appBefore + word);
  assert.equal(await page.inputValue("#app-text"), appBefore + word);
  await shoot("web-typed.png");

  // Nothing composed: the strip offers the next words, whose numbers go, and
  // a digit is typed as the digit, into the application, past the covered
  // digit row. No pen touches the strip.
  const sent = await state();
  assert.equal(sent.composition.visible, false);
  const offered = sent.strip.items;
  if (haveWords) assert.ok(offered.length > 0, "no next words after the commit");
  const numbers = await page.locator("#candidates kbd").allTextContents();
  assert.deepEqual(numbers, offered.map(() => ""));
  const digits = await penRequests(() => page.keyboard.type("2019"));
  assert.deepEqual(digits, []);
  const afterDigits = await state();
  assert.equal(afterDigits.app, `${appBefore}${word}2019`);
  assert.equal(await page.inputValue("#app-text"), `${appBefore}${word}2019`);
  assert.equal(afterDigits.composition.visible, false);
  assert.deepEqual(afterDigits.strip.items, offered);
  assert.deepEqual(afterDigits.calls, []);
  if (!haveWords) return;
  // The next words still take a click; with the word pending a digit is the
  // strip's again: none there (the application gets nothing), then 会社.
  await page.locator("#candidates button").first().click();
  await settled();
  assert.equal((await state()).composition.text, `${offered[0]}_`);
  await focusPage();
  assert.deepEqual(await penRequests(() => page.keyboard.press("9")), []);
  assert.equal((await state()).app, `${appBefore}${word}2019`);
  await page.keyboard.type("kaisha");
  await page.keyboard.press("2");
  await settled();
  assert.equal((await state()).composition.text, `${offered[0]}${word}_`);
  assert.deepEqual(await page.locator("#candidates kbd").first().textContent(), "1");
  await page.keyboard.press("Enter");
  await settled();
  assert.equal((await state()).app, `${appBefore}${word}2019${offered[0]}${word}`);
});

test("kaisha typed on the romaji keyboard reaches the application", async () => {
  const scale = Number(await page.locator("#screen").getAttribute("data-scale"));
  assert.ok(scale >= 2, `the screen is scaled by ${scale}`);
  assert.equal(await page.locator("#screen").evaluate((img) => getComputedStyle(img).imageRendering), "pixelated");

  // The options dialog: Layout Kana, then Roma, OK; the layout shows at the next selection.
  await page.click("#options");
  await settled();
  await page.locator("#dialog").waitFor({ state: "visible" });
  assert.equal(await page.locator("#dialog-title").textContent(), "HOBRIN Yomibo Options");
  // A directory that is not there: OK is refused with an error beep, shown as a flash.
  await page.fill("#dialog-dir", "\\Missing");
  await page.press("#dialog-dir", "Enter");
  await settled();
  assert.equal((await state()).dialog.dir, "\\Missing");
  await page.click("#dialog-ok");
  await page.locator("#beep").waitFor({ state: "visible" });
  assert.equal(await page.locator("#beep").getAttribute("data-kind"), "error");
  // A flash: it goes again.
  await page.locator("#beep").waitFor({ state: "hidden" });
  await settled();
  assert.ok(await page.locator("#dialog").isVisible(), "the dialog stays open");
  await page.fill("#dialog-dir", "\\Dic");
  await page.press("#dialog-dir", "Enter");
  assert.equal((await state()).dialog.layout, "Roma");
  // The switch waits while the dialog is up.
  assert.ok(await page.locator("#keyboard-kana").isDisabled());
  await page.selectOption("#dialog-layout", "Kana");
  await settled();
  await page.selectOption("#dialog-layout", "Roma");
  await settled();
  assert.equal((await state()).dialog.layout, "Roma");
  await shoot("web-options.png");
  await page.click("#dialog-ok");
  await settled();
  await page.locator("#dialog").waitFor({ state: "hidden" });
  await page.click("#select");
  await settled();
  assert.equal(await page.evaluate(() => document.body.dataset.keyboard), "roma");

  const appBefore = (await state()).app;
  for (const key of ["k", "a", "i", "s", "h", "a"]) await tapKey(key);
  const typed = await state();
  assert.equal(typed.composition.reading, "かいしゃ");
  assert.ok(typed.strip.items.length >= 2, `candidates: ${typed.strip.items}`);
  await shoot("web-candidates.png");
  await shoot("web-screen.png", "#frame");

  // The candidate: 会社 when the device has the dictionary's words, else the first one.
  let index = typed.strip.items.indexOf("会社");
  if (haveWords) assert.ok(index >= 0, `no 会社 among ${typed.strip.items}`);
  if (index < 0) index = 0;
  const word = typed.strip.items[index];
  const centre = candidateCentre(typed.strip.items, index);
  await tapDevice(centre.x, centre.y);
  await tapKey("RET");

  // The page shows what the application received, and the host's call for it.
  assert.equal(await page.inputValue("#app-text"), appBefore + word);
  const calls = await page.locator("#calls li").allTextContents();
  assert.ok(calls.includes(`SendString(${word})`), `calls: ${calls}`);
  assert.equal((await state()).app, appBefore + word);
  await shoot("web-sent.png");
});

test("on the English keyboard the computer's case and signs are typed", async () => {
  await focusPage();
  await tapDevice(...Object.values(reachable(await keysShown(), "ENG")));
  assert.equal((await state()).keyboard, "english");
  const appBefore = (await state()).app;
  // Shift with a letter or a digit taps SFT first; the keyboard is lower case again after it.
  await page.keyboard.type("Hi!");
  await settled();
  let now = await state();
  assert.equal(now.app, `${appBefore}Hi!`);
  assert.equal(now.keyboard, "english");
  // Caps Lock taps CAP; a letter the computer types in lower case stays lower case.
  await page.keyboard.press("CapsLock");
  await settled();
  assert.equal((await state()).keyboard, "english-shift");
  await page.keyboard.press("a");
  await page.keyboard.press("Shift+B");
  await settled();
  now = await state();
  assert.equal(now.app, `${appBefore}Hi!aB`);
  assert.equal(now.keyboard, "english-shift");
  await page.keyboard.press("CapsLock");
  await page.keyboard.press("Backspace");
  await settled();
  now = await state();
  assert.equal(now.keyboard, "english");
  assert.equal(now.app, `${appBefore}Hi!a`);
  await tapDevice(...Object.values(reachable(await keysShown(), "JPN")));
  assert.equal((await state()).keyboard, "roma");
});

test("the kana keyboard takes the command keys only; the page's fields tap nothing", async () => {
  // The switch acts at once: the setting is written and the panel made anew.
  await page.check("#keyboard-kana");
  await settled();
  assert.equal((await keysShown()).keyboard, "kana");
  assert.equal(await page.evaluate(() => document.body.dataset.keyboard), "kana");
  assert.match(await page.locator("#status").textContent(), /^kana keyboard/);
  // The hint says that letters type nothing here, and how to switch.
  assert.ok(await page.locator("#kana-help").isVisible());
  assert.match(await page.locator("#kana-help").textContent(), /letters type nothing[^]*switch the keyboard to Romaji/);
  await page.click("#options");
  await settled();
  assert.equal((await state()).dialog.layout, "Kana");
  await page.click("#dialog-close");
  await settled();
  await state();

  // Letters have no key of their own there: nothing is sent.
  await focusPage();
  assert.deepEqual(await penRequests(() => page.keyboard.type("ka")), []);
  const appBefore = (await state()).app;
  const ret = reachable(await keysShown(), "RET");
  const pens = await penRequests(async () => {
    // Held, the key shows pressed.
    await page.keyboard.down("Enter");
    await settled();
    await shoot("web-kana-ret-down.png", "#frame");
    await page.keyboard.up("Enter");
  });
  assert.deepEqual(pens, [{ ...ret, down: true }, { ...ret, down: false }]);
  const now = await state();
  assert.equal(now.app, `${appBefore}\n`);
  // The page's answers carried the host's call: its list shows it.
  const calls = await page.locator("#calls li").allTextContents();
  assert.ok(calls.at(-1).startsWith("SendCharEvents(13,"), `calls: ${calls}`);

  // Typing into the clipboard box is typing into the box.
  await page.click("#clip-text");
  const typedInBox = await penRequests(async () => {
    await page.keyboard.type("kaisha 2");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Enter");
  });
  assert.deepEqual(typedInBox, []);
  assert.equal(await page.inputValue("#clip-text"), "kaisha ");
  const after = await state();
  assert.equal(after.app, now.app);
  assert.deepEqual(after.calls, []);
  await shoot("web-kana.png");

  // And back: the computer's letters type again.
  await page.check("#keyboard-roma");
  await settled();
  assert.equal((await keysShown()).keyboard, "roma");
  assert.ok(await page.locator("#kana-help").isHidden());
  await focusPage();
  await page.keyboard.type("ka");
  await settled();
  assert.equal((await state()).composition.reading, "か");
  await page.keyboard.press("Escape");
  await settled();
});

test("a pen lifted outside the picture goes up at the screen's edge", async () => {
  const pens = [];
  const listen = (request) => {
    if (request.url().endsWith("/pen")) pens.push(JSON.parse(request.postData()));
  };
  page.on("request", listen);
  const box = await page.locator("#screen").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 4);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width + 200, box.y + box.height + 50);
  await page.mouse.up();
  await settled();
  page.off("request", listen);
  assert.deepEqual(pens, [{ x: 120, y: 80, down: true }, { x: 239, y: 319, down: false }]);
});

test("bad requests get 400 with a reason and leave the device alone", async () => {
  const before = await state();
  const cases = [
    ["/pen", '{"x":240,"y":10,"down":true}', '"x" is outside 0..239'],
    ["/pen", '{"x":10,"y":10}', '"down" must be true or false'],
    ["/pen", "not json", "the body is not a JSON object"],
    ["/options", "not json", "the body is not a JSON object"],
    ["/show", "[]", "the body is not a JSON object"],
    ["/keyboard", '{"layout":"Qwerty"}', '"layout" must be "Kana" or "Roma"'],
    ["/clip", '{"text":"a\\u0000"}', '"text" holds U+0000'],
    ["/dialog", '{"command":"ok"}', "no dialog is open"],
    ["/dialog", '{"command":"apply"}', "unknown dialog command: apply"],
    ["/clip", '{"text":3}', '"text" is not a string'],
  ];
  for (const [where, body, reason] of cases) {
    const response = await fetch(new URL(where, address), { method: "POST", body });
    assert.equal(response.status, 400, `${where} ${body}`);
    assert.equal(await response.text(), `${reason}\n`);
  }
  const now = await state();
  assert.deepEqual(now.calls, []);
  assert.equal(now.app, before.app);
});

test("a port in use is one clear error line", async () => {
  const port = new URL(address).port;
  const second = spawnSync(SIP, ["serve", "--device", path.join(workDir, "other"), "--port", port], {
    encoding: "utf8",
    timeout: START_LIMIT_MS,
  });
  assert.equal(second.status, 1);
  assert.equal(second.stderr, `yomibo-sip: cannot listen on 127.0.0.1:${port}: the port is in use\n`);
});
