// Write access to the options in force: for settings/ (loadSettings, the
// options dialog), and for tests, fuzz targets and benchmarks that set up a case.
#pragma once

#include "common/settings_record.h"

namespace yomibo {

Settings& writableSettings();

}  // namespace yomibo
