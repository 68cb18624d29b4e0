// The registry file's format is the same for every face.
#pragma once

#include "../registry_codec.h"
