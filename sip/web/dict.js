// The dictionary pane beside the handheld: looks a reading up (the word lines
// as the search meets them, most recent first), forgets one after a
// confirmation, adds a word. A change touches only the device's files (the
// module reads the changed bucket at its next search; the composition stays),
// and the page then fetches the state and the screen anew through its queue.
// body[data-dict-pending] counts the pane's requests in flight.
import { send } from "/page.js";

// The pane joins the column of controls beside the screen.
const pane = document.createElement("fieldset");
pane.className = "dict";
pane.setAttribute("aria-label", "Dictionary");
pane.innerHTML = `
    <legend>Dictionary</legend>
    <form id="dict-lookup" class="row">
      <input id="dict-reading" type="text" spellcheck="false" placeholder="reading, e.g. かいしゃ"
             aria-label="Reading to look up">
      <button type="submit">Look up</button>
    </form>
    <ol id="dict-lines" class="dict-lines" aria-label="Word lines, most recent first"></ol>
    <p id="dict-more" class="note" hidden>More lines follow; type a longer reading.</p>
    <form id="dict-add">
      <label>Reading <input id="dict-add-reading" type="text" spellcheck="false"></label>
      <label>Word <input id="dict-add-word" type="text" spellcheck="false"></label>
      <div class="row"><button type="submit">Add</button></div>
    </form>
    <p id="dict-status" class="dict-status" role="status" aria-live="polite"></p>`;
document.querySelector(".controls").append(pane);

const $ = (id) => document.getElementById(id);
let pending = 0;
let shownReading = "";

function setPending(change) {
  pending += change;
  document.body.dataset.dictPending = String(pending);
}

function say(text, failed) {
  const status = $("dict-status");
  status.textContent = text;
  status.classList.toggle("failed", Boolean(failed));
}

// A request of the pane; the answer's JSON, or an Error with the server's reason.
async function ask(method, path, body) {
  setPending(1);
  try {
    const options = { method };
    if (body !== undefined) {
      options.headers = { "Content-Type": "application/json" };
      options.body = JSON.stringify(body);
    }
    const response = await fetch(path, options);
    if (!response.ok) throw new Error((await response.text()).trim() || String(response.status));
    return await response.json();
  } finally {
    setPending(-1);
  }
}

function showLines(answer) {
  const list = $("dict-lines");
  list.replaceChildren();
  for (const line of answer.lines) {
    const item = document.createElement("li");
    const text = document.createElement("span");
    text.textContent = `${line.word} (${line.reading})`;
    const forget = document.createElement("button");
    forget.type = "button";
    forget.textContent = "Forget";
    forget.dataset.word = line.word;
    forget.dataset.reading = line.reading;
    forget.addEventListener("click", () => forgetLine(line));
    item.append(text, forget);
    list.append(item);
  }
  $("dict-more").hidden = !answer.more;
}

async function lookUp(reading) {
  shownReading = reading;
  try {
    const answer = await ask("GET", `/dict?reading=${encodeURIComponent(reading)}`);
    showLines(answer);
    if (answer.lines.length === 0) say(`No word lines for ${reading}`);
    return answer;
  } catch (error) {
    showLines({ lines: [], more: false });
    say(error.message, true);
    return null;
  }
}

async function forgetLine(line) {
  if (!window.confirm(`Forget ${line.word} (${line.reading})?`)) return;
  try {
    const answer = await ask("POST", "/dict/forget", { reading: line.reading, word: line.word });
    say(`Forgot ${answer.removed.map((r) => `${r.line} in ${r.bucket}`).join(", ")}`);
  } catch (error) {
    say(error.message, true);
  }
  send("GET", "/state");
  await lookUp(shownReading);
}

$("dict-lookup").addEventListener("submit", (event) => {
  event.preventDefault();
  const reading = $("dict-reading").value.trim();
  if (reading) lookUp(reading);
});

$("dict-add").addEventListener("submit", async (event) => {
  event.preventDefault();
  const reading = $("dict-add-reading").value.trim();
  const word = $("dict-add-word").value.trim();
  try {
    const answer = await ask("POST", "/dict/add", { reading, word });
    const where = answer.outcome === "first" ? "is first already in" : `${answer.outcome} at the front of`;
    say(`${answer.word} (${answer.reading}) ${where} ${answer.bucket}`);
    send("GET", "/state");
    $("dict-reading").value = reading;
    await lookUp(reading);
  } catch (error) {
    say(error.message, true);
  }
});

setPending(0);
