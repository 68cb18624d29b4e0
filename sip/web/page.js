// The handheld's page: the screen as a picture, pen events from the pointer
// and from the computer's keyboard, and controls for what the host does
// besides the pen. Every request goes out in order; each answer carries the
// new state, and the screen and the keys on it are fetched anew.

const WIDTH = 240;
const HEIGHT = 320;
const BEEP_SHOWN_MS = 700;
const CALLS_KEPT = 200;
// The room page.css leaves around the screen, in CSS pixels: the page's
// padding, the frame's, what lies beside the screen (the candidates and the
// controls, with the gaps) and under it (the status line and the legend's line).
const WIDE_ROOM = { pad: 16, frame: 10, beside: 150 + 12 + 16 + 340, below: 64 };
// On a narrow window the candidates and the controls go under the screen.
const NARROW_ROOM = { pad: 8, frame: 6, beside: 0, below: 110 };
const narrowWindow = window.matchMedia("(max-width: 860px)");

const $ = (id) => document.getElementById(id);
const screen = $("screen");

// ---- Requests, one at a time and in order ----

let queue = Promise.resolve();
let pending = 0;

function setPending(change) {
  pending += change;
  document.body.dataset.pending = String(pending);
}

function showFailure(text) {
  const status = $("status");
  status.textContent = text;
  status.classList.add("failed");
}

async function request(method, path, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  if (!response.ok) {
    const reason = (await response.text()).trim();
    throw new Error(`${path}: ${reason || response.status}`);
  }
  return response.json();
}

// The keys and candidates on the screen (GET /keys), as of the last answer.
let keys = { keyboard: "none", keys: [], candidates: [] };
// Whether the composition window shows something (pending text or a reading), as of the last answer.
let composed = false;

// One request in turn: its state is shown, the screen fetched again and the
// keys too, since any request may change the keyboard or the strip.
async function exchange(method, path, body) {
  const state = await request(method, path, body);
  applyState(state);
  refreshScreen();
  keys = await request("GET", "/keys");
  showCandidates();
}

// Queues work that sends requests through `exchange`, after everything queued before.
function enqueue(work) {
  setPending(1);
  queue = queue
    .then(work)
    .catch((error) => showFailure(error.message))
    .finally(() => setPending(-1));
  return queue;
}

// Queues a request (the dictionary pane sends through it too).
export function send(method, path, body) {
  return enqueue(() => exchange(method, path, body));
}

const post = (path, body) => send("POST", path, body ?? {});

// ---- The screen ----

let frame = 0;
let loading = false;
let again = false;

// Fetches the screen; a request made while one is loading is merged into
// one more fetch after it.
function refreshScreen() {
  if (loading) {
    again = true;
    return;
  }
  loading = true;
  setPending(1);
  frame += 1;
  screen.src = `/screen.png?frame=${frame}`;
}

function screenSettled() {
  loading = false;
  setPending(-1);
  if (again) {
    again = false;
    refreshScreen();
  }
}
screen.addEventListener("load", screenSettled);
screen.addEventListener("error", () => {
  showFailure("The screen could not be fetched");
  screenSettled();
});

// The largest size that fits the window: a whole number of physical pixels
// per device pixel while at least two fit, so the pixels stay crisp; below
// that a smooth fit. The CSS size follows from the pixel ratio.
function fitScreen() {
  const ratio = window.devicePixelRatio || 1;
  const room = narrowWindow.matches ? NARROW_ROOM : WIDE_ROOM;
  // The window's width without a scroll bar.
  const width = document.documentElement.clientWidth || window.innerWidth;
  const roomX = width - 2 * room.pad - 2 * room.frame - room.beside;
  const roomY = window.innerHeight - 2 * room.pad - 2 * room.frame - room.below;
  const fit = (Math.min(roomX / WIDTH, roomY / HEIGHT) * ratio);
  const scale = fit >= 2 ? Math.floor(fit) : Math.max(fit, 0.5);
  screen.style.width = `${(WIDTH * scale) / ratio}px`;
  screen.style.height = `${(HEIGHT * scale) / ratio}px`;
  screen.classList.toggle("smooth", !Number.isInteger(scale));
  screen.dataset.scale = Number.isInteger(scale) ? String(scale) : scale.toFixed(3);
}
window.addEventListener("resize", fitScreen);
narrowWindow.addEventListener("change", fitScreen);

// ---- The pen ----

let penPointer = null;
let lastPoint = { x: 0, y: 0 };

// The device pixel under the pointer, clamped to the screen (a pen that
// leaves the picture while down is still on the device's edge).
function devicePoint(event) {
  const box = screen.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) * WIDTH) / box.width);
  const y = Math.floor(((event.clientY - box.top) * HEIGHT) / box.height);
  return {
    x: Math.min(WIDTH - 1, Math.max(0, x)),
    y: Math.min(HEIGHT - 1, Math.max(0, y)),
  };
}

screen.addEventListener("pointerdown", (event) => {
  if (event.button !== 0 || penPointer !== null) return;
  event.preventDefault();
  // One pen: a key held on the computer's keyboard is lifted first.
  if (pressedCodes.size > 0) releaseKey();
  penPointer = event.pointerId;
  screen.setPointerCapture(event.pointerId);
  lastPoint = devicePoint(event);
  post("/pen", { ...lastPoint, down: true });
});

function penUp(event, usePoint) {
  if (event.pointerId !== penPointer) return;
  penPointer = null;
  if (usePoint) lastPoint = devicePoint(event);
  post("/pen", { ...lastPoint, down: false });
}
screen.addEventListener("pointermove", (event) => {
  if (event.pointerId === penPointer) lastPoint = devicePoint(event);
});
screen.addEventListener("pointerup", (event) => penUp(event, true));
// A cancelled pointer (a touch taken over by the browser) lifts the pen where it was.
screen.addEventListener("pointercancel", (event) => penUp(event, false));
screen.addEventListener("lostpointercapture", (event) => penUp(event, false));
screen.addEventListener("contextmenu", (event) => event.preventDefault());

// ---- The computer's keyboard as the pen ----
//
// A key press is pen down at the centre of the matching soft key, its release
// pen up there. Which key matches is decided when the press's turn in the
// queue comes, from the keys as they are after every earlier request, so a
// fast typist's keys land on the keyboard and the candidates that their
// earlier keys brought up.

const NAMED_KEYS = {
  " ": "SPC",
  Enter: "RET",
  Backspace: "DEL",
  Escape: "CAN",
  ArrowUp: "UP",
  ArrowDown: "DWN",
  ArrowLeft: "LFT",
  ArrowRight: "RGT",
  Tab: "TAB",
  CapsLock: "CAP",
};
const JAPANESE = new Set(["roma", "kana"]);
// The English keyboards' tables (they never change): SFT switches between them.
const englishTables = {};

// The key held down from the computer's keyboard: its code and where the pen is.
let heldKey = null;

const reachable = (label) => keys.keys.find((key) => key.label === label && !key.covered);

// Where a key press puts the pen, from the keys shown now: a key, a
// candidate, "shift" when SFT must be tapped first (the other English
// keyboard has the character), "application" when the character goes past
// the input panel to the application, or null for no soft key.
function target(key) {
  const named = NAMED_KEYS[key];
  if (named !== undefined) return reachable(named) ?? null;
  if ([...key].length !== 1) return null;
  const digit = key >= "0" && key <= "9";
  if (JAPANESE.has(keys.keyboard) && digit) {
    // While composing, 1 to 9 pick; with nothing composed the strip's next
    // words are the pointer's, and a digit, which the strip covers there,
    // is typed into the application as a keyboard of the handheld's own types it.
    if (composed) return key === "0" ? null : keys.candidates[Number(key) - 1] ?? null;
    return reachable(key) ?? "application";
  }
  if (keys.keyboard === "kana") return null;
  // The romaji keyboard has lower-case letters only; their case does not matter there.
  const typed = keys.keyboard === "roma" ? key.toLowerCase() : key;
  const found = reachable(typed);
  if (found) return found;
  const other = { english: "english-shift", "english-shift": "english" }[keys.keyboard];
  if (other && reachable("SFT") && englishTables[other]?.has(typed)) return "shift";
  return null;
}

function pen(point, down) {
  return exchange("POST", "/pen", { x: point.x, y: point.y, down });
}

async function pressKey(code, key) {
  if (target(key) === null) return;
  // One pen: a key still held goes up first, which may change what is shown.
  await liftHeldKey();
  let point = target(key);
  if (point === "application") {
    await exchange("POST", "/app/type", { text: key });
    return;
  }
  if (point === "shift") {
    const shift = reachable("SFT");
    await pen(shift, true);
    await pen(shift, false);
    point = target(key);
    if (point === "shift") point = null;
  }
  if (!point) return;
  heldKey = { code, x: point.x, y: point.y };
  await pen(heldKey, true);
}

async function liftHeldKey(code) {
  if (heldKey === null || (code !== undefined && heldKey.code !== code)) return;
  const held = heldKey;
  heldKey = null;
  await pen(held, false);
}

// The codes of the keys whose press has been queued and whose release has
// not: the press may not have run yet when the release comes.
const pressedCodes = new Set();

function releaseKey(code) {
  if (code !== undefined && !pressedCodes.delete(code)) return;
  if (code === undefined) pressedCodes.clear();
  enqueue(() => liftHeldKey(code));
}

// Keys typed into the page's own fields, or meant for the browser, are theirs.
const OWN_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file"]);
function forThePage(event) {
  const field = event.target;
  if (event.ctrlKey || event.altKey || event.metaKey) return true;
  if (field instanceof HTMLInputElement) return !OWN_INPUTS.has(field.type);
  return field instanceof HTMLTextAreaElement || field instanceof HTMLSelectElement ||
    field.isContentEditable === true;
}

// The browser's own input method taps nothing.
const composing = (event) => event.isComposing || event.keyCode === 229;

const mapped = (key) => NAMED_KEYS[key] !== undefined || [...key].length === 1;

document.addEventListener("keydown", (event) => {
  if (pressedCodes.has(event.code)) {
    if (event.repeat) {
      event.preventDefault();
      return;
    }
    // A press with no release since the last one: the release was lost.
    releaseKey(event.code);
  }
  if (event.repeat || forThePage(event) || composing(event) || !mapped(event.key)) return;
  // Only a key that taps something keeps the browser from its own use of it
  // (Space scrolling, Tab moving the focus, Enter pressing a button).
  if (target(event.key) !== null) event.preventDefault();
  // One pen: while the mouse holds it, keys tap nothing.
  if (penPointer !== null) return;
  const { code, key } = event;
  pressedCodes.add(code);
  enqueue(() => pressKey(code, key));
});

document.addEventListener("keyup", (event) => {
  if (!pressedCodes.has(event.code)) return;
  event.preventDefault();
  releaseKey(event.code);
});
// A key released while the page has no focus is never reported: the pen goes up now.
window.addEventListener("blur", () => {
  if (pressedCodes.size > 0) releaseKey();
});

async function loadEnglishTables() {
  for (const name of ["english", "english-shift"]) {
    const table = await request("GET", `/keys?keyboard=${name}`);
    englishTables[name] = new Set(table.keys.map((key) => key.label));
  }
}

// ---- The candidates beside the screen ----
//
// The strip's candidates as the last /keys gave them, numbered with the keys
// that pick them on the Japanese keyboards while something is composed; a
// click is the candidate's tap.

let selectedCandidate = 0;

function showCandidates() {
  const numbered = JAPANESE.has(keys.keyboard) && composed;
  const items = keys.candidates.map((candidate, index) => {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.index = String(index);
    const number = document.createElement("kbd");
    number.textContent = numbered && index < 9 ? String(index + 1) : "";
    const text = document.createElement("span");
    text.textContent = candidate.text;
    button.append(number, text);
    button.classList.toggle("selected", index + 1 === selectedCandidate);
    button.title = numbered && index < 9 ? `Key ${index + 1}, or a click: taps ${candidate.text}` : `Taps ${candidate.text}`;
    button.addEventListener("click", () => {
      // The computer's keys are the device's again.
      button.blur();
      tapCandidate(index, candidate.text);
    });
    item.append(button);
    return item;
  });
  $("candidates").replaceChildren(...items);
  $("candidates-none").hidden = items.length > 0;
}

// The candidate's tap, when its turn comes, if the strip still shows it there.
function tapCandidate(index, text) {
  if (penPointer !== null) return;
  enqueue(async () => {
    await liftHeldKey();
    const candidate = keys.candidates[index];
    if (!candidate || candidate.text !== text) return;
    await pen(candidate, true);
    await pen(candidate, false);
  });
}

// ---- The feature switches ----

async function loadFeatures() {
  const features = await request("GET", "/features");
  for (const box of document.querySelectorAll("#features input[data-feature]"))
    box.checked = features[box.dataset.feature] === true;
}

for (const box of document.querySelectorAll("#features input[data-feature]")) {
  box.addEventListener("change", () => {
    box.blur();
    const change = { [box.dataset.feature]: box.checked };
    enqueue(async () => {
      try {
        await exchange("POST", "/features", change);
      } finally {
        await loadFeatures();
      }
    });
  });
}

// ---- The state ----

const KEYBOARDS = {
  roma: "romaji keyboard",
  kana: "kana keyboard",
  english: "English keyboard",
  "english-shift": "English upper-case keyboard",
  none: "no keyboard",
};

let beepTimer = null;

function showBeeps(beeps) {
  if (beeps.length === 0) return;
  const kind = beeps[beeps.length - 1];
  const sign = $("beep");
  const label = document.createElement("span");
  label.textContent = beeps.length > 1 ? `beep: ${kind} ×${beeps.length}` : `beep: ${kind}`;
  sign.replaceChildren(label);
  sign.className = kind;
  sign.hidden = false;
  sign.dataset.kind = kind;
  clearTimeout(beepTimer);
  beepTimer = setTimeout(() => {
    sign.hidden = true;
  }, BEEP_SHOWN_MS);
}

function showCalls(calls) {
  const list = $("calls");
  for (const call of calls) {
    const item = document.createElement("li");
    item.textContent = call;
    list.append(item);
  }
  while (list.children.length > CALLS_KEPT) list.firstElementChild.remove();
  if (calls.length > 0) list.scrollTop = list.scrollHeight;
}

// Sets a control from the state unless the user is editing it.
function setControl(control, apply) {
  if (document.activeElement !== control) apply(control);
}

// The keyboard switch shows the Japanese keyboard in use (an English one
// leaves it as it was); the hint under the screen says what letters do there.
function showKeyboard(keyboard) {
  if (keyboard === "kana" || keyboard === "roma") {
    $("keyboard-kana").checked = keyboard === "kana";
    $("keyboard-roma").checked = keyboard === "roma";
  }
  $("kana-help").hidden = keyboard !== "kana";
}

function showDialog(dialog) {
  const box = $("dialog");
  box.hidden = dialog === null;
  $("options").disabled = dialog !== null;
  $("select").disabled = dialog !== null;
  // The switch selects again, which waits for the dialog to end.
  $("keyboard-kana").disabled = dialog !== null;
  $("keyboard-roma").disabled = dialog !== null;
  for (const box of document.querySelectorAll("#features input")) box.disabled = dialog !== null;
  if (dialog === null) return;
  $("dialog-title").textContent = dialog.title || "Options";
  setControl($("dialog-dir"), (c) => { c.value = dialog.dir; });
  setControl($("dialog-layout"), (c) => { c.value = dialog.layout; });
  setControl($("dialog-learn"), (c) => { c.checked = dialog.learn; });
  setControl($("dialog-predict"), (c) => { c.checked = dialog.predict; });
}

function applyState(state) {
  const app = $("app-text");
  if (app.value !== state.app) app.value = state.app;
  const parts = [KEYBOARDS[state.keyboard] ?? state.keyboard];
  if (state.composition.visible && state.composition.text) parts.push(`composing ${state.composition.text}`);
  if (state.selected === false) parts.push("the input method could not be selected");
  const status = $("status");
  status.textContent = parts.join(" · ");
  status.classList.toggle("failed", state.selected === false);
  document.body.dataset.keyboard = state.keyboard;
  selectedCandidate = state.strip.visible ? state.strip.selected : 0;
  composed = state.composition.visible && state.composition.text !== "";
  showKeyboard(state.keyboard);
  showBeeps(state.beeps);
  showCalls(state.calls);
  showDialog(state.dialog);
}

// ---- The controls ----

$("show").addEventListener("click", () => post("/show"));
$("hide").addEventListener("click", () => post("/hide"));
$("select").addEventListener("click", () => post("/select"));
$("options").addEventListener("click", () => post("/options"));
for (const id of ["keyboard-kana", "keyboard-roma"]) {
  $(id).addEventListener("change", (event) => {
    // The computer's keys are the device's again, arrows included.
    event.target.blur();
    post("/keyboard", { layout: event.target.value });
  });
}
$("dialog-ok").addEventListener("click", () => post("/dialog", { command: "ok" }));
$("dialog-close").addEventListener("click", () => post("/dialog", { command: "close" }));
$("dialog-dir").addEventListener("change", (event) =>
  post("/dialog", { command: "dir", text: event.target.value }));
$("dialog-layout").addEventListener("change", (event) =>
  post("/dialog", { command: "layout", value: event.target.value }));
$("dialog-learn").addEventListener("change", (event) =>
  post("/dialog", { command: "learn", value: event.target.checked }));
$("dialog-predict").addEventListener("change", (event) =>
  post("/dialog", { command: "predict", value: event.target.checked }));
$("clip").addEventListener("click", () => post("/clip", { text: $("clip-text").value }));

$("copy").addEventListener("click", async () => {
  const text = $("app-text");
  try {
    await navigator.clipboard.writeText(text.value);
  } catch {
    text.select();
    document.execCommand("copy");
  }
  const note = $("copied");
  note.hidden = false;
  setTimeout(() => { note.hidden = true; }, 1200);
});

fitScreen();
setPending(0);
refreshScreen();
enqueue(loadEnglishTables);
enqueue(loadFeatures);
send("GET", "/state");
