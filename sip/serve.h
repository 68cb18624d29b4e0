// The handheld served as a web page (yomibo-sip serve).
#pragma once

#include <string>

#include "sip/handheld.h"

struct ServeOptions {
    int port = 8080;
    std::string bind = "127.0.0.1";
};

// Serves until the process is stopped; returns the exit status.
int serveHandheld(Handheld& handheld, const ServeOptions& options, const std::string& modulePath);
