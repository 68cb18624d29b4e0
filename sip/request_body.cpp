/*
 * Parses a request body into a JSON object under a nesting bound and reports either failure as
 * text, without throwing on malformed JSON.
 */
#include "sip/request_body.h"

#include <nlohmann/json.hpp>

using json = nlohmann::json;

bool parseRequestObject(const std::string& body, json* object, std::string* reason) {
    // Deeper values are dropped unbuilt as the parser meets them.
    bool tooDeep = false;
    // The outermost value opens at depth 0, so eight levels pass and a ninth, at depth 8, sets the
    // flag.
    json::parser_callback_t bound = [&tooDeep](int depth, json::parse_event_t event, json&) {
        bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && depth >= SERVE_JSON_DEPTH_LIMIT) tooDeep = true;
        return !tooDeep;
    };
    *object = json::parse(body, bound, false);
    if (tooDeep) {
        *reason =
            "the body nests deeper than " + std::to_string(SERVE_JSON_DEPTH_LIMIT) + " levels";
        return false;
    }
    if (object->is_discarded() || !object->is_object()) {
        *reason = SERVE_NOT_AN_OBJECT;
        return false;
    }
    return true;
}
