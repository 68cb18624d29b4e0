// The dictionary pane of the web page: look a reading up, add a word, forget
// one, through the dictionary-care library (tools/dict/care.h, a shared object
// of its own) on the device's files. The work runs on the user-interface
// thread, handed over through the server's UiQueue like every other request;
// a change replaces the bucket file whole, and the module reads the new bucket
// at its next search.
#pragma once

#include <httplib.h>

#include <string>

#include "sip/ui_queue.h"

// The longest reading or word of a request, in UTF-8 bytes (a field is at most
// 127 bytes of Shift-JIS, which UTF-8 never makes shorter than a third).
constexpr size_t DICT_REQUEST_TEXT_LIMIT = 384;
// Lines a lookup answers with at most; "more" tells there were others.
constexpr size_t DICT_LOOKUP_LIMIT = 200;

// {"reading": ..., "word": ...}, both non-empty UTF-8 strings of one line;
// with romaji given, also the optional "romaji": true or false (default false).
bool parseDictWordRequest(const std::string& body, std::string* reading, std::string* word,
                          std::string* reason, bool* romaji = nullptr);

// A reading as the pane takes it: with romaji, one of ASCII alone becomes kana
// as the romaji keyboard types it (kana holds it, UTF-8); a reading with
// anything else is taken as it is (kana empty). False with the reason when
// letters are left that are not romaji.
bool dictReading(const std::string& reading, bool romaji, std::string* sjis, std::string* kana,
                 std::string* reason);

// GET /dict?reading=R, POST /dict/add, POST /dict/forget.
void addDictionaryRoutes(httplib::Server& server, UiQueue& queue);
