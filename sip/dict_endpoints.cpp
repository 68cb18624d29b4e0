#include "sip/dict_endpoints.h"

#include <nlohmann/json.hpp>

#include "common/sjis.h"
#include "platform/dialog.h"
#include "settings/settings.h"
#include "sip/text.h"
#include "tools/dict/backup.h"
#include "tools/dict/device.h"
#include "tools/dict/edit.h"

using json = nlohmann::json;

namespace {

const char* const JSON_TYPE = "application/json; charset=utf-8";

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
    if (value->size() > DICT_REQUEST_TEXT_LIMIT) {
        *reason = std::string("\"") + name + "\" is longer than " +
                  std::to_string(DICT_REQUEST_TEXT_LIMIT) + " bytes";
        return false;
    }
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

// A stored field or line for the page: UTF-8, odd bytes escaped as in an export.
std::string shownField(const std::string& sjis) {
    return exportLineText(sjis + "\r\n");
}
std::string shownLine(const std::string& stored) {
    return exportLineText(stored);
}

// Refusals that hold for every change: while the options dialog runs, the
// dictionary directory it shows may be about to change.
bool mayChange(const std::shared_ptr<UiCall>& call) {
    if (ceActiveDialog() == nullptr) return true;
    call->answer(400, "the options dialog is open; close it first\n");
    return false;
}

void lookup(const std::string& reading, const std::shared_ptr<UiCall>& call) {
    std::string sjis, reason;
    if (!toSjis(reading, "reading", &sjis, &reason)) return call->answer(400, reason + "\n");
    loadSettings();  // the dictionary directory the module uses
    // The page has no keyboard mode: a reading without kana is looked up as
    // English mode forms its key, one with kana as Japanese mode does.
    bool english = true;
    for (unsigned char c : sjis) english = english && !isLeadByte(c);
    std::vector<WordLine> lines;
    if (!lookupWords(sjis, english, lines, &reason)) return call->answer(400, reason + "\n");
    json answer = {
        {"reading", reading}, {"lines", json::array()}, {"more", lines.size() > DICT_LOOKUP_LIMIT}};
    for (size_t i = 0; i < lines.size() && i < DICT_LOOKUP_LIMIT; ++i)
        answer["lines"].push_back(
            {{"reading", shownField(lines[i].reading)}, {"word", shownField(lines[i].word)}});
    call->answer(200, answer.dump(), JSON_TYPE);
}

void add(const std::string& reading, const std::string& word, const std::shared_ptr<UiCall>& call) {
    std::string sjisReading, sjisWord, reason;
    if (!toSjis(reading, "reading", &sjisReading, &reason) ||
        !toSjis(word, "word", &sjisWord, &reason))
        return call->answer(400, reason + "\n");
    if (!mayChange(call)) return;
    loadSettings();
    AddResult result;
    if (!addWord(sjisReading, sjisWord, &result, &reason)) return call->answer(400, reason + "\n");
    static const char* const OUTCOMES[] = {"added", "moved", "first"};
    json answer = {{"outcome", OUTCOMES[result.outcome]},
                   {"bucket", result.bucket},
                   {"reading", shownField(result.reading)},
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
    loadSettings();
    std::vector<RemovedLine> removed;
    bool done = forgetWord(sjisReading, sjisWord, false, removed, &reason);
    if (!done) return call->answer(500, reason + "\n");
    if (removed.empty())
        return call->answer(400, "nothing to forget: no line holds " + reading + " " + word + "\n");
    json answer = {{"removed", json::array()}};
    for (const RemovedLine& line : removed)
        answer["removed"].push_back({{"bucket", line.bucket}, {"line", shownLine(line.bytes)}});
    call->answer(200, answer.dump(), JSON_TYPE);
}

void replyWith(httplib::Response& response, const ServeReply& answer) {
    response.status = answer.status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.body, answer.type.c_str());
}

}  // namespace

bool parseDictWordRequest(const std::string& body, std::string* reading, std::string* word,
                          std::string* reason) {
    json object;
    if (!parseRequestObject(body, &object, reason)) return false;
    return textField(object, "reading", reading, reason) && textField(object, "word", word, reason);
}

void addDictionaryRoutes(httplib::Server& server, UiQueue& queue) {
    server.Get("/dict", [&](const httplib::Request& request, httplib::Response& response) {
        std::string reading, reason;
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
