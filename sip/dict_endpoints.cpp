/*
 * Answers the three dictionary requests over HTTP. A handler checks the form of its request itself
 * and replies 400 at once when that is wrong; what passes is copied into a job for the UiQueue,
 * and the job's answer becomes the HTTP reply. The job converts the text to Shift-JIS, makes sure
 * before a change that no dialog is active, calls dictcare and reports the result as JSON. Each
 * path through a job ends in one call->answer.
 */
#include "sip/dict_endpoints.h"

#include <nlohmann/json.hpp>

#include "platform/dialog.h"
#include "sip/request_body.h"
#include "sip/text.h"
#include "tools/dict/care.h"

using json = nlohmann::json;

namespace {

const char* const JSON_TYPE = "application/json; charset=utf-8";

// The first check that fails sets the reason. The text is copied into value before its length and
// content are checked, so value may hold refused text after a false return.
bool textField(const json& object, const char* name, std::string* value, std::string* reason) {
    auto field = object.find(name);
    if (field == object.end() || !field->is_string()) {
        *reason = std::string("\"") + name + "\" must be a string";
        return false;
    }
    *value = field->get<std::string>();
    if (value->empty()) {
        *reason = std::string("\"") + name + "\" is empty";
        return false;
    }
    // Bytes count, not characters: 128 kana of three UTF-8 bytes each make 384 and pass here, one
    // more is refused.
    if (value->size() > DICT_REQUEST_TEXT_LIMIT) {
        *reason = std::string("\"") + name + "\" is longer than " +
                  std::to_string(DICT_REQUEST_TEXT_LIMIT) + " bytes";
        return false;
    }
    // As unsigned values the bytes of non-ASCII characters are 0x80 and up and pass; as signed
    // ones they would be negative and fall below 0x20.
    for (unsigned char c : *value) {
        if (c < 0x20 || c == 0x7F) {
            *reason = std::string("\"") + name + "\" holds a control character";
            return false;
        }
    }
    return true;
}

bool toSjis(const std::string& text, const char* name, std::string* sjis, std::string* reason) {
    if (utf8ToSjis(text, sjis)) return true;
    *reason = std::string("\"") + name + "\" is not writable in Shift-JIS";
    return false;
}

// Refusals that hold for every change: while the options dialog runs, the
// dictionary directory it shows may be about to change.
bool mayChange(const std::shared_ptr<UiCall>& call) {
    // A refusal is answered here, so the caller must return without answering again.
    if (ceActiveDialog() == nullptr) return true;
    call->answer(400, "the options dialog is open; close it first\n");
    return false;
}

void lookup(const std::string& reading, bool romaji, const std::shared_ptr<UiCall>& call) {
    std::string sjis, kana, reason;
    if (!dictReading(reading, romaji, &sjis, &kana, &reason))
        return call->answer(400, reason + "\n");
    std::vector<dictcare::ShownLine> lines;
    if (!dictcare::lookup(sjis, &lines, &reason)) return call->answer(400, reason + "\n");
    // "more" looks at the full result: 201 lines found give 200 in the answer and true, exactly
    // 200 give false.
    json answer = {
        {"reading", reading}, {"lines", json::array()}, {"more", lines.size() > DICT_LOOKUP_LIMIT}};
    if (!kana.empty()) answer["kana"] = kana;
    for (size_t i = 0; i < lines.size() && i < DICT_LOOKUP_LIMIT; ++i)
        answer["lines"].push_back({{"reading", lines[i].reading}, {"word", lines[i].word}});
    call->answer(200, answer.dump(), JSON_TYPE);
}

void add(const std::string& reading, const std::string& word, bool romaji,
         const std::shared_ptr<UiCall>& call) {
    std::string sjisReading, sjisWord, kana, reason;
    if (!dictReading(reading, romaji, &sjisReading, &kana, &reason) ||
        !toSjis(word, "word", &sjisWord, &reason))
        return call->answer(400, reason + "\n");
    // Asked after the conversions, so text that cannot be written is reported as such even while
    // the dialog is open, but before dictcare::add can change a file.
    if (!mayChange(call)) return;
    dictcare::Added added;
    if (!dictcare::add(sjisReading, sjisWord, &added, &reason))
        return call->answer(400, reason + "\n");
    json answer = {{"outcome", added.outcome},
                   {"bucket", added.bucket},
                   {"reading", added.reading},
                   {"word", word}};
    if (!kana.empty()) answer["kana"] = kana;
    call->answer(200, answer.dump(), JSON_TYPE);
}

// The reading is taken literally, with no romaji step: a word added as "kaisha" with romaji on
// went to dictcare::add as かいしゃ, and that is the reading to give here.
void forget(const std::string& reading, const std::string& word,
            const std::shared_ptr<UiCall>& call) {
    std::string sjisReading, sjisWord, reason;
    if (!toSjis(reading, "reading", &sjisReading, &reason) ||
        !toSjis(word, "word", &sjisWord, &reason))
        return call->answer(400, reason + "\n");
    if (!mayChange(call)) return;
    std::vector<dictcare::Removed> removed;
    // Finding no matching line is not a failure of the library call but an empty list, which gets
    // its own 400 below; a failed call is answered with 500.
    if (!dictcare::forget(sjisReading, sjisWord, &removed, &reason))
        return call->answer(500, reason + "\n");
    if (removed.empty())
        return call->answer(400, "nothing to forget: no line holds " + reading + " " + word + "\n");
    json answer = {{"removed", json::array()}};
    for (const dictcare::Removed& line : removed)
        answer["removed"].push_back({{"bucket", line.bucket}, {"line", line.line}});
    call->answer(200, answer.dump(), JSON_TYPE);
}

void replyWith(httplib::Response& response, const ServeReply& answer) {
    response.status = answer.status;
    // Keeps a browser from reusing a stored lookup after the lines have changed.
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.body, answer.type.c_str());
}

}  // namespace

bool parseDictWordRequest(const std::string& body, std::string* reading, std::string* word,
                          std::string* reason, bool* romaji) {
    json object;
    if (!parseRequestObject(body, &object, reason)) return false;
    if (!textField(object, "reading", reading, reason) || !textField(object, "word", word, reason))
        return false;
    // Without a place for the result the field is not looked at, so /dict/forget accepts a body
    // whose "romaji" has a wrong type.
    if (romaji == nullptr) return true;
    auto field = object.find("romaji");
    *romaji = false;
    if (field == object.end()) return true;
    if (!field->is_boolean()) {
        *reason = "\"romaji\" must be true or false";
        return false;
    }
    *romaji = field->get<bool>();
    return true;
}

bool dictReading(const std::string& reading, bool romaji, std::string* sjis, std::string* kana,
                 std::string* reason) {
    // lookup and add send kana whenever it is not empty, so an old value must not survive.
    kana->clear();
    bool ascii = true;
    for (unsigned char c : reading) ascii = ascii && c < 0x80;
    // One byte outside ASCII is enough to skip the conversion: "kaしゃ" goes to Shift-JIS whole,
    // with its letters kept.
    if (!romaji || !ascii) return toSjis(reading, "reading", sjis, reason);
    std::string leftOver;
    if (!dictcare::kanaOfRomaji(reading, sjis, kana, &leftOver)) {
        // A failed conversion that leaves no letters over means the kana did not fit.
        if (leftOver.empty()) {
            *reason = "the reading " + reading + " is longer than a composition holds";
            return false;
        }
        *reason = "the reading " + reading + " is not romaji: " + leftOver +
                  " is left over (English keeps letters as they are)";
        return false;
    }
    return true;
}

// The handlers keep a reference to the queue, so it must outlive their registration in the server.
void addDictionaryRoutes(httplib::Server& server, UiQueue& queue) {
    server.Get("/dict", [&](const httplib::Request& request, httplib::Response& response) {
        std::string reading, reason;
        // Wrapped in an object so that textField applies the same rules as to a POST body. A
        // missing parameter never reaches it and leaves reason empty, which tells "is missing"
        // from "is empty".
        json query = {{"reading", request.get_param_value("reading")}};
        if (!request.has_param("reading") || !textField(query, "reading", &reading, &reason))
            return replyWith(response,
                             {400, (reason.empty() ? "\"reading\" is missing" : reason) + "\n"});
        std::string romajiParam = request.get_param_value("romaji");
        if (request.has_param("romaji") && romajiParam != "0" && romajiParam != "1")
            return replyWith(response, {400, "\"romaji\" must be 0 or 1\n"});
        bool romaji = romajiParam == "1";
        // The job holds copies of the text and the flag, so it does not lean on the handler's
        // locals.
        replyWith(response, queue.call([reading, romaji](const auto& call) {
            lookup(reading, romaji, call);
        }));
    });
    server.Post("/dict/add", [&](const httplib::Request& request, httplib::Response& response) {
        std::string reading, word, reason;
        bool romaji = false;
        if (!parseDictWordRequest(request.body, &reading, &word, &reason, &romaji))
            return replyWith(response, {400, reason + "\n"});
        replyWith(response, queue.call([reading, word, romaji](const auto& call) {
            add(reading, word, romaji, call);
        }));
    });
    server.Post("/dict/forget", [&](const httplib::Request& request, httplib::Response& response) {
        std::string reading, word, reason;
        if (!parseDictWordRequest(request.body, &reading, &word, &reason))
            return replyWith(response, {400, reason + "\n"});
        replyWith(response,
                  queue.call([reading, word](const auto& call) { forget(reading, word, call); }));
    });
}
