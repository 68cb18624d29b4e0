// The IBus side of yomibo-ibus: the engine type that IBus creates for each
// input context, over the one EngineSession of the process.
#pragma once

#include <ibus.h>

#include "sip/ibus/engine_session.h"

// The engine's name in IBus and in the component file.
constexpr const char* IBUS_ENGINE_NAME = "yomibo";
// The bus name of the component, which the program owns when IBus starts it.
constexpr const char* IBUS_COMPONENT_NAME = "org.freedesktop.IBus.Yomibo";

// The engine type; every engine of the process drives `session`, which must
// outlive them. Only the focused engine has the module selected.
GType yomiboEngineType(EngineSession* session);

// The keysym IBus gives for a key, as a key of the soft keyboards.
EngineKey engineKeyOf(guint keyval);
