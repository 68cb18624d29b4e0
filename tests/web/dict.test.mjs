// The page's dictionary pane in Debian's Chromium, driven by Playwright: a
// person adds two words for あ, taps あ on the handheld and sees the one added
// last first in the strip; forgets it (after a confirmation) and sees it gone.
//
//   YOMIBO_SIP       the yomibo-sip program (default build/release/sip/yomibo-sip)
//   YOMIBO_SHOTS     where the screenshot goes (default build/web-test)
//   YOMIBO_WEB_PORT  the port to serve on (default: a free one)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SIP = process.env.YOMIBO_SIP ?? path.join(ROOT, "build/release/sip/yomibo-sip");
const SHOTS = process.env.YOMIBO_SHOTS ?? path.join(ROOT, "build/web-test");
const START_LIMIT_MS = 20000;
const STOP_LIMIT_MS = 5000;
// あ and CAN on the kana keyboard (the page's switch shows it), in screen pixels.
const KANA_A = { x: 180, y: 263 };
const KANA_CAN = { x: 9, y: 248 };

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

async function freePort() {
  if (process.env.YOMIBO_WEB_PORT) return Number(process.env.YOMIBO_WEB_PORT);
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

let workDir;
let child;
let address;
let browser;
let page;

before(async () => {
  assert.ok(fs.existsSync(SIP), `no yomibo-sip at ${SIP}: build the release preset first`);
  workDir = fs.mkdtempSync(path.join(os.tmpdir(), "yomibo-dict-web-"));
  child = spawn(SIP, ["serve", "--device", path.join(workDir, "device"), "--port", String(await freePort())],
    { stdio: ["ignore", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (data) => { errors += data; });
  address = await new Promise((resolve, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error(`no address from yomibo-sip:\n${errors}`)), START_LIMIT_MS);
    child.stdout.on("data", (data) => {
      output += data;
      const found = output.match(/(http:\/\/\S+)/);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`yomibo-sip ended with ${code}:\n${errors}`));
    });
  });
  const executablePath = findOnPath(["chromium", "chromium-browser"]);
  assert.ok(executablePath, "no chromium on PATH (scripts/setup.sh installs it)");
  browser = await chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 1080 } });
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  await page.goto(address);
  await settled();
  await page.check("#keyboard-kana");
  await settled();
  assert.equal((await state()).keyboard, "kana");
});

after(async () => {
  await browser?.close();
  if (child && child.exitCode === null) {
    const exited = once(child, "exit");
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), STOP_LIMIT_MS);
    const [code] = await exited;
    clearTimeout(timer);
    assert.equal(code, 0, "yomibo-sip did not stop cleanly");
  }
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

// Every request of the page and of the pane answered, the screen picture loaded.
async function settled() {
  await page.waitForFunction(() => document.body.dataset.pending === "0" &&
    document.body.dataset.dictPending === "0" && document.getElementById("screen").complete);
}

async function state() {
  const response = await fetch(new URL("/state", address));
  assert.equal(response.status, 200);
  return response.json();
}

async function tapDevice({ x, y }) {
  const box = await page.locator("#screen").boundingBox();
  await page.mouse.move(box.x + ((x + 0.5) * box.width) / 240, box.y + ((y + 0.5) * box.height) / 320);
  await page.mouse.down();
  await page.mouse.up();
  await settled();
}

async function addWord(reading, word) {
  await page.fill("#dict-add-reading", reading);
  await page.fill("#dict-add-word", word);
  await page.click("#dict-add button[type=submit]");
  await settled();
}

const shownLines = () => page.locator("#dict-lines li span").allTextContents();

test("a word added on the page comes first on the handheld, and a forgotten one is gone", async () => {
  await addWord("あ", "阿");
  await addWord("ア", "亜");  // katakana: stored under the normalised reading あ
  // The status speaks of the word and its reading, not of the files.
  assert.equal(await page.locator("#dict-status").textContent(), "亜 (あ) added: the first word for あ now");
  assert.deepEqual(await shownLines(), ["亜 (あ)", "阿 (あ)"]);

  await tapDevice(KANA_A);
  assert.deepEqual((await state()).strip.items, ["あ", "亜", "阿", "ア"]);
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, "web-dict.png"), fullPage: true });
  // The reading is given up; the composition lives in the module across selections.
  await tapDevice(KANA_CAN);
  assert.equal((await state()).composition.text, "");

  // Forget asks first; declined, nothing changes.
  const forget = page.locator("#dict-lines li").first().locator("button");
  page.once("dialog", (dialog) => dialog.dismiss());
  await forget.click();
  await settled();
  assert.deepEqual(await shownLines(), ["亜 (あ)", "阿 (あ)"]);

  page.once("dialog", (dialog) => {
    assert.equal(dialog.message(), "Forget 亜 (あ)?");
    dialog.accept();
  });
  await forget.click();
  await settled();
  await page.waitForFunction(() => document.querySelectorAll("#dict-lines li").length === 1);
  assert.equal(await page.locator("#dict-status").textContent(), "Forgot 亜 (あ)");
  assert.deepEqual(await shownLines(), ["阿 (あ)"]);

  await tapDevice(KANA_A);
  assert.deepEqual((await state()).strip.items, ["あ", "阿", "ア"]);
});

test("a reading typed in romaji becomes the kana the romaji keyboard types, or is refused", async () => {
  assert.equal(await page.inputValue("#dict-letters"), "romaji");
  assert.match(await page.locator("#dict-letters-note").textContent(), /romaji \(kaisha\) is turned into kana \(かいしゃ\)/);
  await addWord("yomibo", "読みボ");
  assert.equal(await page.locator("#dict-status").textContent(),
    "yomibo → よみぼ: 読みボ (よみぼ) added: the first word for よみぼ now");
  assert.deepEqual(await shownLines(), ["読みボ (よみほ)"]);
  // Looked up in romaji too, as the tool looks kana up.
  await page.fill("#dict-reading", "yomi");
  await page.click("#dict-lookup button[type=submit]");
  await settled();
  assert.deepEqual(await shownLines(), ["読みボ (よみほ)"]);
  assert.equal(await page.locator("#dict-status").textContent(), "yomi → よみ: 1 word whose reading begins with よみ");
  // Letters that are not romaji are refused, and nothing is written.
  await addWord("xq", "謎");
  assert.equal(await page.locator("#dict-status").textContent(),
    "the reading xq is not romaji: xq is left over (English keeps letters as they are)");
  assert.ok(await page.locator("#dict-status.failed").isVisible());
  // English keeps the letters, as English mode reads them.
  await page.selectOption("#dict-letters", "english");
  assert.match(await page.locator("#dict-letters-note").textContent(), /kept as typed/);
  await page.fill("#dict-reading", "yomi");
  await page.click("#dict-lookup button[type=submit]");
  await settled();
  assert.deepEqual(await shownLines(), []);
  assert.equal(await page.locator("#dict-status").textContent(), "no words for the reading yomi");
  await page.selectOption("#dict-letters", "romaji");
  // The handheld offers the word for the kana.
  await page.check("#keyboard-roma");
  await settled();
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.type("yomibo");
  await settled();
  assert.ok((await state()).strip.items.includes("読みボ"), `strip: ${(await state()).strip.items}`);
  await page.keyboard.press("Escape");
  await settled();
  await page.check("#keyboard-kana");
  await settled();
  await page.fill("#dict-reading", "あ");
  await page.click("#dict-lookup button[type=submit]");
  await settled();
});

test("what registration refuses is refused with its reason, and bad requests get 400", async () => {
  await addWord("あ", "a b");
  assert.match(await page.locator("#dict-status").textContent(), /^registration refuses this word/);
  assert.ok(await page.locator("#dict-status.failed").isVisible());
  assert.deepEqual(await shownLines(), ["阿 (あ)"]);

  const cases = [
    ["GET", "/dict", undefined, '"reading" is missing'],
    ["GET", "/dict?reading=", undefined, '"reading" is empty'],
    ["GET", `/dict?reading=${"あ".repeat(50)}`, undefined, "the reading is longer than the search's key (98 bytes)"],
    ["POST", "/dict/add", "not json", "the body is not a JSON object"],
    ["POST", "/dict/add", '{"reading":"あ"}', '"word" must be a string'],
    ["POST", "/dict/add", '{"reading":"あ\\n","word":"x"}', '"reading" holds a control character'],
    ["POST", "/dict/add", '{"reading":"あ","word":"😀"}', '"word" is not writable in Shift-JIS'],
    ["POST", "/dict/forget", '{"reading":"あ","word":"亜"}', "nothing to forget: no line holds あ 亜"],
    ["GET", "/dict?reading=ab&romaji=1", undefined, "the reading ab is not romaji: b is left over (English keeps letters as they are)"],
    ["GET", "/dict?reading=ab&romaji=yes", undefined, '"romaji" must be 0 or 1'],
    ["POST", "/dict/add", '{"reading":"ab","word":"x","romaji":true}', "the reading ab is not romaji: b is left over (English keeps letters as they are)"],
    ["POST", "/dict/add", '{"reading":"ab","word":"x","romaji":"yes"}', '"romaji" must be true or false'],
  ];
  // A reading without kana is looked up as English mode forms its key.
  const english = await fetch(new URL("/dict?reading=ab", address));
  assert.equal(english.status, 200);
  assert.deepEqual((await english.json()).lines, []);
  for (const [method, where, body, reason] of cases) {
    const response = await fetch(new URL(where, address), { method, body });
    assert.equal(response.status, 400, `${method} ${where} ${body}`);
    assert.equal(await response.text(), `${reason}\n`);
  }
});
