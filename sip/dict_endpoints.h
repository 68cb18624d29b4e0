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

// {"reading": ..., "word": ...}, both non-empty UTF-8 strings of one line.
bool parseDictWordRequest(const std::string& body, std::string* reading, std::string* word,
                          std::string* reason);

// GET /dict?reading=R, POST /dict/add, POST /dict/forget.
void addDictionaryRoutes(httplib::Server& server, UiQueue& queue);
