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
    <label class="dict-letters">Letters in a reading
      <select id="dict-letters">
        <option value="romaji" selected>Romaji: turned into kana</option>
        <option value="english">English: kept as typed</option>
      </select>
    </label>
    <p id="dict-letters-note" class="dict-note"></p>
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

// What the pane does with a reading of letters: the romaji keyboard's own
// table turns it into kana (kaisha is かいしゃ), or it stays as typed, as
// English mode keys its words.
const LETTERS_NOTE = {
  romaji: "A reading in romaji (kaisha) is turned into kana (かいしゃ) by the romaji keyboard's own " +
    "table before it is looked up or added; one that is not romaji is refused.",
  english: "A reading of letters is kept as typed, as English mode looks words up.",
};
const romaji = () => $("dict-letters").value === "romaji";
function showLettersNote() {
  $("dict-letters-note").textContent = LETTERS_NOTE[$("dict-letters").value];
}
$("dict-letters").addEventListener("change", showLettersNote);
showLettersNote();

// "kaisha → かいしゃ: " when the reading was romaji turned into kana.
const converted = (answer, typed) => (answer.kana ? `${typed} → ${answer.kana}: ` : "");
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

// quiet: the status line keeps what the change said.
async function lookUp(reading, quiet) {
  shownReading = reading;
  try {
    const query = `/dict?reading=${encodeURIComponent(reading)}${romaji() ? "&romaji=1" : ""}`;
    const answer = await ask("GET", query);
    showLines(answer);
    const shown = answer.kana ?? reading;
    if (quiet) return answer;
    if (answer.lines.length === 0) say(`${converted(answer, reading)}no words for the reading ${shown}`);
    else {
      const count = answer.more ? `more than ${answer.lines.length} words` :
        answer.lines.length === 1 ? "1 word" : `${answer.lines.length} words`;
      say(`${converted(answer, reading)}${count} whose reading begins with ${shown}`);
    }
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
    // Phrase lines offer the word after another one; say how many went with it.
    const phrases = answer.removed.filter((r) => r.bucket.startsWith("phrase")).length;
    const after = phrases === 0 ? "" : phrases === 1 ? ", and the phrase line that offered it after another word"
      : `, and the ${phrases} phrase lines that offered it after other words`;
    say(`Forgot ${line.word} (${line.reading})${after}`);
  } catch (error) {
    say(error.message, true);
  }
  send("GET", "/state");
  await lookUp(shownReading, true);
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
    const answer = await ask("POST", "/dict/add", { reading, word, romaji: romaji() });
    const shown = answer.kana ?? answer.reading;
    const outcome = {
      added: `${answer.word} (${shown}) added: the first word for ${shown} now`,
      moved: `${answer.word} (${shown}) moved to the front: the first word for ${shown} now`,
      first: `${answer.word} (${shown}) is the first word for ${shown} already`,
    }[answer.outcome];
    say(`${converted(answer, reading)}${outcome}`);
    send("GET", "/state");
    $("dict-reading").value = reading;
    await lookUp(reading, true);
  } catch (error) {
    say(error.message, true);
  }
});

setPending(0);
