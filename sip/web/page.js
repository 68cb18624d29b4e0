// The handheld's page: the screen as a picture, pen events from the pointer,
// and controls for what the host does besides the pen. Every request goes out
// in order; each answer carries the new state, and the screen is fetched anew.

const WIDTH = 240;
const HEIGHT = 320;
const MIN_SCALE = 2;
const BEEP_SHOWN_MS = 700;
const CALLS_KEPT = 200;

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

// Queues a request; its state is shown and the screen fetched again.
export function send(method, path, body) {
  setPending(1);
  queue = queue
    .then(() => request(method, path, body))
    .then((state) => {
      applyState(state);
      refreshScreen();
    })
    .catch((error) => showFailure(error.message))
    .finally(() => setPending(-1));
  return queue;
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

// The largest whole number of physical pixels per device pixel that fits the
// window, at least MIN_SCALE; the CSS size follows from the pixel ratio.
function fitScreen() {
  const ratio = window.devicePixelRatio || 1;
  const controlsWidth = window.innerWidth >= 2 * WIDTH * MIN_SCALE / ratio + 420 ? 380 : 0;
  const roomX = (window.innerWidth - 52 - controlsWidth) * ratio;
  const roomY = (window.innerHeight - 90) * ratio;
  const scale = Math.max(MIN_SCALE, Math.floor(Math.min(roomX / WIDTH, roomY / HEIGHT)));
  screen.style.width = `${(WIDTH * scale) / ratio}px`;
  screen.style.height = `${(HEIGHT * scale) / ratio}px`;
  screen.dataset.scale = String(scale);
}
window.addEventListener("resize", fitScreen);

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

function showDialog(dialog) {
  const box = $("dialog");
  box.hidden = dialog === null;
  $("options").disabled = dialog !== null;
  $("select").disabled = dialog !== null;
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
  showBeeps(state.beeps);
  showCalls(state.calls);
  showDialog(state.dialog);
}

// ---- The controls ----

$("show").addEventListener("click", () => post("/show"));
$("hide").addEventListener("click", () => post("/hide"));
$("select").addEventListener("click", () => post("/select"));
$("options").addEventListener("click", () => post("/options"));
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
send("GET", "/state");
