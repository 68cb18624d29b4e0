// The replacement of a file is the same calls on every face.
#pragma once

#include "../files_replace.h"
