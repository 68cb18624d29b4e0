// The whole Windows CE-compatible layer in one include. The host-side part
// (platform/screen.h) comes along; the module never calls it.
#pragma once

#include "platform/beep.h"
#include "platform/clipboard.h"
#include "platform/com.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/files_replace.h"
#include "platform/gdi.h"
#include "platform/imagelist.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/resource.h"
#include "platform/screen.h"
#include "platform/sip.h"
#include "platform/text.h"
#include "platform/types.h"
#include "platform/window.h"
