/*
 * Answers three HTTP routes that look up, add and forget dictionary lines. A route checks the
 * request's text first and answers 400 by itself when it is unusable. Otherwise it queues a
 * function with copies of the strings, which converts them to Shift-JIS, calls dictcare and
 * answers through its UiCall. The queue's reply then goes back to the client through replyWith.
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

// Writes the text before the length and control character checks, so after a false return the
// value may hold a refused text.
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
    // The limit counts bytes, not characters: a kana takes three bytes in UTF-8, so 384 bytes hold
    // 128 of them.
    if (value->size() > DICT_REQUEST_TEXT_LIMIT) {
        *reason = std::string("\"") + name + "\" is longer than " +
                  std::to_string(DICT_REQUEST_TEXT_LIMIT) + " bytes";
        return false;
    }
    // Read as unsigned, because the bytes of multi-byte UTF-8 characters are 0x80 and above; as
    // negative signed values they would fall below 0x20 and be refused.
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
    // On false the call is already answered, so the caller must return without answering again.
    if (ceActiveDialog() == nullptr) return true;
    call->answer(400, "the options dialog is open; close it first\n");
    return false;
}

void lookup(const std::string& reading, const std::shared_ptr<UiCall>& call) {
    std::string sjis, reason;
    if (!toSjis(reading, "reading", &sjis, &reason)) return call->answer(400, reason + "\n");
    std::vector<dictcare::ShownLine> lines;
    if (!dictcare::lookup(sjis, &lines, &reason)) return call->answer(400, reason + "\n");
    // "more" compares the full number of lines, before the cut: 201 lines give 200 entries and
    // true, exactly 200 give false.
    json answer = {
        {"reading", reading}, {"lines", json::array()}, {"more", lines.size() > DICT_LOOKUP_LIMIT}};
    for (size_t i = 0; i < lines.size() && i < DICT_LOOKUP_LIMIT; ++i)
        answer["lines"].push_back({{"reading", lines[i].reading}, {"word", lines[i].word}});
    call->answer(200, answer.dump(), JSON_TYPE);
}

void add(const std::string& reading, const std::string& word, const std::shared_ptr<UiCall>& call) {
    std::string sjisReading, sjisWord, reason;
    // The word is converted only once the reading has succeeded, so the reason names the first
    // field that fails.
    if (!toSjis(reading, "reading", &sjisReading, &reason) ||
        !toSjis(word, "word", &sjisWord, &reason))
        return call->answer(400, reason + "\n");
    // Checked inside the queued call, just before the change, so that a dialog opened while the
    // request waited is noticed too.
    if (!mayChange(call)) return;
    dictcare::Added added;
    if (!dictcare::add(sjisReading, sjisWord, &added, &reason))
        return call->answer(400, reason + "\n");
    json answer = {{"outcome", added.outcome},
                   {"bucket", added.bucket},
                   {"reading", added.reading},
                   {"word", word}};
    call->answer(200, answer.dump(), JSON_TYPE);
}

void forget(const std::string& reading, const std::string& word,
            const std::shared_ptr<UiCall>& call) {
    std::string sjisReading, sjisWord, reason;
    if (!toSjis(reading, "reading", &sjisReading, &reason) ||
        !toSjis(word, "word", &sjisWord, &reason))
        return call->answer(400, reason + "\n");
    if (!mayChange(call)) return;
    std::vector<dictcare::Removed> removed;
    if (!dictcare::forget(sjisReading, sjisWord, &removed, &reason))
        return call->answer(500, reason + "\n");
    // An empty result without an error means that the request named a pair that is not there,
    // hence 400; a failure of dictcare::forget itself is 500.
    if (removed.empty())
        return call->answer(400, "nothing to forget: no line holds " + reading + " " + word + "\n");
    json answer = {{"removed", json::array()}};
    for (const dictcare::Removed& line : removed)
        answer["removed"].push_back({{"bucket", line.bucket}, {"line", line.line}});
    call->answer(200, answer.dump(), JSON_TYPE);
}

void replyWith(httplib::Response& response, const ServeReply& answer) {
    response.status = answer.status;
    // The same lookup can give other lines after an add or a forget, so the browser must not keep
    // an answer.
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.body, answer.type.c_str());
}

}  // namespace

bool parseDictWordRequest(const std::string& body, std::string* reading, std::string* word,
                          std::string* reason) {
    json object;
    if (!parseRequestObject(body, &object, reason)) return false;
    // The reading is checked first; when the word is then refused, the reading has already been
    // written.
    return textField(object, "reading", reading, reason) && textField(object, "word", word, reason);
}

// The handlers keep a reference to the queue, which must therefore outlive them.
void addDictionaryRoutes(httplib::Server& server, UiQueue& queue) {
    server.Get("/dict", [&](const httplib::Request& request, httplib::Response& response) {
        std::string reading, reason;
        // Wrapping the parameter in an object lets textField apply the same rules as for the POST
        // bodies. A missing parameter skips textField and leaves the reason empty, which selects
        // "is missing" below; an empty one gets "is empty".
        json query = {{"reading", request.get_param_value("reading")}};
        if (!request.has_param("reading") || !textField(query, "reading", &reading, &reason))
            return replyWith(response,
                             {400, (reason.empty() ? "\"reading\" is missing" : reason) + "\n"});
        replyWith(response, queue.call([reading](const auto& call) { lookup(reading, call); }));
    });
    server.Post("/dict/add", [&](const httplib::Request& request, httplib::Response& response) {
        std::string reading, word, reason;
        if (!parseDictWordRequest(request.body, &reading, &word, &reason))
            return replyWith(response, {400, reason + "\n"});
        replyWith(response,
                  queue.call([reading, word](const auto& call) { add(reading, word, call); }));
    });
    server.Post("/dict/forget", [&](const httplib::Request& request, httplib::Response& response) {
        std::string reading, word, reason;
        if (!parseDictWordRequest(request.body, &reading, &word, &reason))
            return replyWith(response, {400, reason + "\n"});
        replyWith(response,
                  queue.call([reading, word](const auto& call) { forget(reading, word, call); }));
    });
}
