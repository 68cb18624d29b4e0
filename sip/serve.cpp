#include "sip/serve.h"

#include <iostream>

int serveHandheld(Handheld&, const ServeOptions&, const std::string&) {
    std::cerr << "yomibo-sip: serve is not available yet\n";
    return 1;
}
