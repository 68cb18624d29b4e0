// The page as a user meets it, in Debian's Chromium at three window sizes (a
// desktop at 1920 x 1080, a small laptop at 1024 x 640, a phone at 390 x 844
// with touch): the screen fits the window with the whole keyboard in view, a
// tap (touch on the phone) on a key types it, the candidates beside the screen
// carry the number keys and follow every tap, a click on one is its tap, the
// device learns the word picked, the legend of the keys opens, the dictionary
// pane takes a reading in romaji, and the feature switches write their values.
// Screenshots of each size go to YOMIBO_SHOTS for a person to look at.
//
//   YOMIBO_SIP       the yomibo-sip program (default build/release/sip/yomibo-sip)
//   YOMIBO_DICT      the yomibo-dict program (default build/release/tools/dict/yomibo-dict)
//   YOMIBO_SHOTS     where the screenshots go (default build/web-test)
//   YOMIBO_WEB_PORT  the port to serve on, and the one after it for making the device
//                    (default: free ones)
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
const WIDTH = 240;
const HEIGHT = 320;

// Each size: the window, and how the screen must be scaled there (physical
// pixels per device pixel: a whole number, or a smooth fit below 2).
const SIZES = [
  { name: "desktop", options: { viewport: { width: 1920, height: 1080 } }, scale: 3, narrow: false },
  { name: "laptop", options: { viewport: { width: 1024, height: 640 } }, smooth: true, narrow: false },
  {
    name: "phone",
    options: { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 },
    scale: 4,
    narrow: true,
    touch: true,
  },
];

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

let workDir;
let server;
let address;
let browser;

before(async () => {
  assert.ok(fs.existsSync(SIP), `no yomibo-sip at ${SIP}: build the release preset first`);
  assert.ok(fs.existsSync(DICT), `no yomibo-dict at ${DICT}: build the release preset first`);
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), "yomibo-fit-"));
  const device = path.join(workDir, "device");
  // The device is serve's to make, as a newcomer's is; then the ipadic words.
  const maker = startServer(device, await freePort(1));
  await maker.ready;
  assert.equal(await stopServer(maker.child), 0);
  const imported = spawnSync(DICT, ["import", "--from", "ipadic", "--device", device], { encoding: "utf8" });
  assert.equal(imported.status, 0, `yomibo-dict import failed:\n${imported.stderr}`);
  server = startServer(device, await freePort());
  address = await server.ready;
  const executablePath = findOnPath(["chromium", "chromium-browser"]);
  assert.ok(executablePath, "no chromium on PATH (scripts/setup.sh installs it)");
  browser = await chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  fs.mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  if (server) {
    const ended = await stopServer(server.child);
    assert.equal(ended, 0, `yomibo-sip did not stop cleanly:\n${server.child.errors}`);
  }
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

async function get(where) {
  const response = await fetch(new URL(where, address));
  assert.equal(response.status, 200, where);
  return response.json();
}
const state = () => get("/state");

// A page of its own for one window size.
async function openPage(size) {
  const context = await browser.newContext(size.options);
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error(`page error (${size.name}): ${error.message}`));
  await page.goto(address);
  const user = {
    page,
    context,
    size,
    // Every request of the page and of the pane answered, the screen picture loaded.
    async settled() {
      await page.waitForFunction(() => document.body.dataset.pending === "0" &&
        document.body.dataset.dictPending === "0" && document.getElementById("screen").complete);
    },
    // The page point over a device pixel.
    async pagePoint(x, y) {
      const box = await page.locator("#screen").boundingBox();
      return { x: box.x + ((x + 0.5) * box.width) / WIDTH, y: box.y + ((y + 0.5) * box.height) / HEIGHT };
    },
    // A tap on the screen: a touch on the phone, else the mouse.
    async tap(x, y) {
      await page.evaluate(() => window.scrollTo(0, 0));
      const point = await user.pagePoint(x, y);
      if (size.touch) {
        await page.touchscreen.tap(point.x, point.y);
      } else {
        await page.mouse.move(point.x, point.y);
        await page.mouse.down();
        await page.mouse.up();
      }
      await user.settled();
    },
    // A tap on a page element: a touch on the phone, else a click.
    async press(selector) {
      if (size.touch) await page.locator(selector).tap();
      else await page.locator(selector).click();
      await user.settled();
    },
    async tapKey(label) {
      const key = (await get("/keys")).keys.find((k) => k.label === label && !k.covered);
      assert.ok(key, `no key ${label}`);
      await user.tap(key.x, key.y);
    },
    async shoot(name) {
      const file = path.join(SHOTS, `fit-${size.name}-${name}.png`);
      await page.screenshot({ path: file, fullPage: true });
      console.log(`screenshot: ${file}`);
    },
    // The candidates beside the screen: [number, text] of each.
    candidates() {
      return page.locator("#candidates button").evaluateAll((buttons) =>
        buttons.map((b) => [b.querySelector("kbd").textContent, b.querySelector("span").textContent]));
    },
  };
  await user.settled();
  return user;
}

// The candidates shown beside the screen are the strip's, numbered 1 to 9
// while something is composed (with nothing composed the digits are typed).
async function assertCandidatesInStep(user) {
  const now = await state();
  const items = now.strip.visible ? now.strip.items : [];
  const numbered = now.composition.visible && now.composition.text !== "";
  const expected = items.map((text, i) => [numbered && i < 9 ? String(i + 1) : "", text]);
  assert.deepEqual(await user.candidates(), expected);
}

// The whole screen, and so every key of the keyboard, lies inside the window,
// and the page does not scroll sideways.
async function assertScreenFits(user) {
  const { page, size } = user;
  const { width, height } = size.options.viewport;
  const box = await page.locator("#screen").boundingBox();
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5,
    `the screen at ${JSON.stringify(box)} leaves the ${width} x ${height} window`);
  assert.ok(Math.abs(box.width / box.height - WIDTH / HEIGHT) < 0.01, "the screen keeps its shape");
  const keys = await get("/keys");
  for (const key of keys.keys) {
    const corner = await user.pagePoint(key.left + key.width - 1, key.top + key.height - 1);
    assert.ok(corner.x <= width && corner.y <= height, `key ${key.label} is outside the window`);
  }
  const sideways = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.ok(sideways <= 0, `the page scrolls ${sideways} pixels sideways`);
  const scale = Number(await page.locator("#screen").getAttribute("data-scale"));
  const rendering = await page.locator("#screen").evaluate((img) => getComputedStyle(img).imageRendering);
  if (size.smooth) {
    assert.ok(scale < 2 && scale > 1, `a smooth fit below twice, got ${scale}`);
    assert.equal(rendering, "auto");
  } else {
    assert.equal(scale, size.scale);
    assert.equal(rendering, "pixelated");
    const ratio = size.options.deviceScaleFactor ?? 1;
    assert.ok(Math.abs(box.width - (WIDTH * scale) / ratio) < 0.5, `the screen is ${box.width} wide`);
  }
  // The controls: beside the screen on a wide window, under it on a narrow one.
  const controls = await page.locator(".controls").boundingBox();
  if (size.narrow) assert.ok(controls.y >= box.y + box.height, "the controls are under the screen");
  else assert.ok(controls.x >= box.x + box.width, "the controls are beside the screen");
}

for (const size of SIZES) {
  test(`${size.name}: the screen fits, taps type, the candidates are numbered, the legend and the pane work`, async () => {
    const user = await openPage(size);
    const { page } = user;
    try {
      assert.equal(await page.evaluate(() => document.body.dataset.keyboard), "roma");
      await assertScreenFits(user);

      // Typing on the screen, a tap a key; the numbered candidates follow every tap.
      const appBefore = (await state()).app;
      for (const letter of "kaisha") {
        await user.tapKey(letter);
        await assertCandidatesInStep(user);
      }
      const typed = await state();
      assert.equal(typed.composition.reading, "かいしゃ");
      assert.ok(typed.strip.items.includes("会社"), `candidates: ${typed.strip.items}`);
      await user.shoot("candidates");

      // A click (a touch) on a candidate beside the screen is its tap: the last
      // one shown, which the device then learns.
      const last = typed.strip.items.length - 1;
      assert.ok(last >= 2, `candidates: ${typed.strip.items}`);
      const word = typed.strip.items[last];
      await user.press(`#candidates button[data-index="${last}"]`);
      assert.ok((await state()).composition.text.startsWith(word), `composing ${(await state()).composition.text}`);
      await assertCandidatesInStep(user);
      await user.tapKey("RET");
      assert.equal((await state()).app, appBefore + word);

      // Learning is on for a device serve made, as its options say: the word
      // picked comes earlier next time.
      await user.press("#options");
      await page.locator("#dialog").waitFor({ state: "visible" });
      assert.ok(await page.locator("#dialog-learn").isChecked(), "learning is off");
      assert.equal((await state()).dialog.learn, true);
      await user.press("#dialog-close");
      await page.locator("#dialog").waitFor({ state: "hidden" });
      for (const letter of "kaisha") await user.tapKey(letter);
      const again = (await state()).strip.items;
      assert.ok(again.indexOf(word) >= 0 && again.indexOf(word) < last,
        `${word} was at ${last + 1}, now among ${again}`);
      // The number keys pick as the list shows: its number for the word.
      await page.evaluate(() => document.activeElement?.blur());
      const numbered = (await user.candidates()).find(([, text]) => text === word);
      await page.keyboard.press(numbered[0]);
      await user.settled();
      assert.ok((await state()).composition.text.startsWith(word));
      await user.tapKey("CAN");
      await user.tapKey("CAN");
      assert.equal((await state()).composition.text, "");
      await assertCandidatesInStep(user);

      // The legend: the named keys, the computer's keys for them, and what Dic does.
      await user.press("#legend summary");
      assert.ok(await page.locator("#legend table").isVisible());
      const rows = await page.locator("#legend tbody tr").allTextContents();
      for (const [key, computer] of [["RET", "Enter"], ["CAN", "Esc"], ["DEL", "Backspace"], ["SPC", "Space"],
        ["DWN", "↓"], ["KAT", ""], ["MOD Dic", ""]])
        assert.ok(rows.some((row) => row.includes(key) && row.includes(computer)), `no row for ${key}: ${rows}`);
      assert.ok(rows.some((row) => row.includes("Dic") && /registers the pending text as a word/i.test(row)));
      const sideways = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(sideways <= 0, `with the legend open the page scrolls ${sideways} pixels sideways`);
      await user.shoot("legend");
      await user.press("#legend summary");

      // The dictionary pane takes the reading in romaji and adds it as kana,
      // which the handheld then offers.
      const reading = { desktop: "pe-ji", laptop: "sushiya", phone: "kisha" }[size.name];
      const kana = { desktop: "ぺーじ", laptop: "すしや", phone: "きしゃ" }[size.name];
      const added = `試${size.name}`;
      await page.fill("#dict-add-reading", reading);
      await page.fill("#dict-add-word", added);
      await user.press("#dict-add button[type=submit]");
      assert.equal(await page.locator("#dict-status").textContent(),
        `${reading} → ${kana}: ${added} (${kana}) added: the first word for ${kana} now`);
      await user.shoot("dictionary");
      for (const letter of reading) await user.tapKey(letter);
      assert.ok((await state()).strip.items.includes(added), `candidates: ${(await state()).strip.items}`);
      await assertCandidatesInStep(user);
      await user.tapKey("CAN");

      // The feature switches show the device's values and write them, selecting again.
      assert.deepEqual(await get("/features"), { convert: true, convertParts: true, narrowPending: true, typedFirst: true });
      assert.ok(await page.locator("#feature-convert").isChecked());
      await user.press("#feature-convert");
      assert.equal(await page.locator("#feature-convert").isChecked(), false);
      assert.deepEqual(await get("/features"), { convert: false, convertParts: true, narrowPending: true, typedFirst: true });
      const calls = await page.locator("#calls li").allTextContents();
      assert.equal(calls.at(-1), "SetImInfo", `calls: ${calls}`);
      await user.press("#feature-convert");
      assert.deepEqual(await get("/features"), { convert: true, convertParts: true, narrowPending: true, typedFirst: true });
      assert.ok(await page.locator("#feature-convert").isChecked());

      if (size.touch) {
        // A double tap is two pen taps on the screen, and nowhere a zoom.
        const a = (await get("/keys")).keys.find((k) => k.label === "a");
        await page.evaluate(() => window.scrollTo(0, 0));
        const point = await user.pagePoint(a.x, a.y);
        await page.touchscreen.tap(point.x, point.y);
        await page.touchscreen.tap(point.x, point.y);
        await user.settled();
        assert.equal((await state()).composition.reading, "ああ");
        const status = await page.locator("#status").boundingBox();
        await page.touchscreen.tap(status.x + 5, status.y + 5);
        await page.touchscreen.tap(status.x + 5, status.y + 5);
        await page.waitForTimeout(400);
        assert.equal(await page.evaluate(() => window.visualViewport.scale), 1);
        await user.tapKey("CAN");
      }
      await page.evaluate(() => window.scrollTo(0, 0));
      await user.shoot("page");
    } finally {
      await user.context.close();
    }
  });
}
