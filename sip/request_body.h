// The checks every request body of the server passes first, on the handler
// thread, so that a bad one never reaches the module. Shared by the server and
// its endpoints (serve.h, dict_endpoints.h).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

// How deep a request body may nest objects and arrays (each request needs one).
constexpr int SERVE_JSON_DEPTH_LIMIT = 8;
// The one reason given for every body that is not a JSON object.
constexpr const char* SERVE_NOT_AN_OBJECT = "the body is not a JSON object";

// Every request body: a JSON object nesting at most SERVE_JSON_DEPTH_LIMIT
// deep. False with a one-line reason.
bool parseRequestObject(const std::string& body, nlohmann::json* object, std::string* reason);
