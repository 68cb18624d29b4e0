/*
 * Turns IBus's engine callbacks into calls on one shared EngineSession, and the session's answers
 * into commits, forwarded keys, preedit, lookup table and keyboard menu. Handlers that need the
 * module first call take, which makes their engine the owner and selects the session; perform then
 * sends the outcome's actions, and showView sends what differs from the view last sent. The owner,
 * the session's selection and the sent view are shared by all engines of the process, so they have
 * to change together. yomiboEngineType must run before an engine exists, since it sets the session
 * and builds the properties.
 */
#include "sip/ibus/ibus_engine.h"

#include <algorithm>
#include <string>

#include "platform/sip.h"
#include "sip/text.h"

namespace {

// GObject treats a pointer to the instance as a pointer to its parent type, so parent must stay
// the first member; the same holds for the class struct below.
struct YomiboEngine {
    IBusEngine parent;
};
struct YomiboEngineClass {
    IBusEngineClass parent;
};

EngineSession* session = nullptr;
// The engine whose input context has the focus, and with it the module's panel.
IBusEngine* owner = nullptr;
// What the owner last showed, so that only changes are sent.
EngineView sentView;
// Holds the reference that keeps the menu and its two items alive; the three pointers below are
// kept so that updateLayoutProperties can change them in place.
IBusPropList* properties = nullptr;
IBusProperty* layoutMenu = nullptr;
IBusProperty* kanaItem = nullptr;
IBusProperty* romajiItem = nullptr;

std::string utf8(const std::u16string& text) {
    return utf16ToUtf8(std::basic_string<WCHAR>(text.begin(), text.end()));
}

// IBus counts characters, the module UTF-16 units.
guint characters(const std::u16string& text, size_t units) {
    // Low surrogates are skipped, so a pair counts once, at its high half: か followed by one
    // surrogate pair is 3 units but 2 characters. A units value past the end stops at the text's
    // size.
    guint count = 0;
    for (size_t i = 0; i < units && i < text.size(); ++i)
        if ((text[i] & 0xFC00) != 0xDC00) ++count;
    return count;
}

// Returns 0 for a key that has no counterpart here, and perform then forwards nothing.
guint keyvalOf(unsigned virtualKey) {
    switch (virtualKey) {
        case VK_BACK:
            return IBUS_KEY_BackSpace;
        case VK_TAB:
            return IBUS_KEY_Tab;
        case VK_RETURN:
            return IBUS_KEY_Return;
        case VK_ESCAPE:
            return IBUS_KEY_Escape;
        case VK_LEFT:
            return IBUS_KEY_Left;
        case VK_UP:
            return IBUS_KEY_Up;
        case VK_RIGHT:
            return IBUS_KEY_Right;
        case VK_DOWN:
            return IBUS_KEY_Down;
        default:
            return 0;
    }
}

// Preedit and strip are compared and sent separately. force sends both even when they equal
// sentView, which a new owner needs: its view may be empty just like the reset sentView, yet the
// panel must still be told.
void showView(IBusEngine* engine, const EngineView& view, bool force = false) {
    bool preeditChanged =
        force || view.preedit != sentView.preedit || view.readingStart != sentView.readingStart;
    if (preeditChanged) {
        // Empty text is sent as invisible. The CLEAR mode makes a client drop the preedit on
        // losing focus instead of committing it.
        if (view.preedit.empty()) {
            ibus_engine_update_preedit_text_with_mode(engine, ibus_text_new_from_static_string(""),
                                                      0, FALSE, IBUS_ENGINE_PREEDIT_CLEAR);
        } else {
            IBusText* text = ibus_text_new_from_string(utf8(view.preedit).c_str());
            guint length = characters(view.preedit, view.preedit.size());
            // With preedit 会社か and readingStart 2, length is 3 and reading is 2: characters 0 to 2
            // are underlined, 2 to 3 inverted, and the cursor goes to 3. End indexes are
            // exclusive.
            guint reading = characters(view.preedit, view.readingStart);
            // The pending text underlined; the reading as the composition
            // window shows it, inverted. (A preedit holds a few hundred
            // characters at most.)
            auto end = [](guint index) { return static_cast<gint>(index); };
            if (reading > 0)
                ibus_text_append_attribute(text, IBUS_ATTR_TYPE_UNDERLINE,
                                           IBUS_ATTR_UNDERLINE_SINGLE, 0, end(reading));
            if (reading < length) {
                ibus_text_append_attribute(text, IBUS_ATTR_TYPE_FOREGROUND, 0xFFFFFF, reading,
                                           end(length));
                ibus_text_append_attribute(text, IBUS_ATTR_TYPE_BACKGROUND, 0x808080, reading,
                                           end(length));
            }
            ibus_engine_update_preedit_text_with_mode(engine, text, length, TRUE,
                                                      IBUS_ENGINE_PREEDIT_CLEAR);
        }
    }
    bool stripChanged =
        force || view.candidates != sentView.candidates || view.selected != sentView.selected;
    if (stripChanged) {
        if (view.candidates.empty()) {
            ibus_engine_hide_lookup_table(engine);
        } else {
            // One page: the strip's page; the table's page keys page the
            // module. No labels: applications number the candidates 1, 2, ...
            // themselves, as the number keys choose them.
            guint size = std::min<guint>(static_cast<guint>(view.candidates.size()), 16);
            IBusLookupTable* table = ibus_lookup_table_new(size, 0, view.selected > 0, FALSE);
            ibus_lookup_table_set_orientation(table, IBUS_ORIENTATION_HORIZONTAL);
            for (guint i = 0; i < size; ++i)
                ibus_lookup_table_append_candidate(
                    table, ibus_text_new_from_string(utf8(view.candidates[i]).c_str()));
            // view.selected counts from 1, with 0 for no selection, while the table's cursor
            // counts from 0. With 0 the table was created with its cursor hidden.
            if (view.selected > 0)
                ibus_lookup_table_set_cursor_pos(table, static_cast<guint>(view.selected - 1));
            ibus_engine_update_lookup_table(engine, table, TRUE);
        }
    }
    sentView = view;
}

// Not forced, so a part that is already blank sends nothing. It relies on sentView still
// describing this engine, and so must run before sentView is reset for another.
void clearShown(IBusEngine* engine) {
    showView(engine, EngineView{});
}

void perform(IBusEngine* engine, const EngineOutcome& outcome) {
    // Actions go out in the session's order, so text and keys reach the application in sequence;
    // the view follows once, as it stands after all of them.
    for (const EngineAction& action : outcome.actions) {
        if (action.kind == EngineAction::COMMIT) {
            ibus_engine_commit_text(engine, ibus_text_new_from_string(utf8(action.text).c_str()));
        } else if (guint keyval = keyvalOf(action.virtualKey)) {
            // A forwarded key is a press and a release, told apart only by the release mask.
            ibus_engine_forward_key_event(engine, keyval, 0, 0);
            ibus_engine_forward_key_event(engine, keyval, 0, IBUS_RELEASE_MASK);
        }
    }
    showView(engine, session->view());
}

// Changes only the local property objects; the callers register the list afterwards to get the new
// state to the panel.
void updateLayoutProperties() {
    bool kana = session->keyboardName() == "kana";
    ibus_property_set_state(kanaItem, kana ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED);
    ibus_property_set_state(romajiItem, kana ? PROP_STATE_UNCHECKED : PROP_STATE_CHECKED);
    ibus_property_set_label(layoutMenu,
                            ibus_text_new_from_static_string(kana ? "かな" : "ローマ字"));
}

// The engine takes the module: a clean selection, as switching input methods
// back to it does; another engine that had it lets it go first.
bool take(IBusEngine* engine) {
    // The usual path for each key: nothing is selected or sent again. An owner whose session is no
    // longer selected goes on and selects it afresh.
    if (owner == engine && session->selected()) return true;
    if (owner != nullptr && owner != engine) clearShown(owner);
    session->deselect();
    owner = engine;
    std::string error;
    // On failure the engine remains owner, but the test at the top also asks for selected(), so a
    // later call can try again.
    if (!session->select(&error)) {
        g_warning("yomibo-ibus: %s", error.c_str());
        return false;
    }
    sentView = {};
    updateLayoutProperties();
    ibus_engine_register_properties(engine, properties);
    showView(engine, session->view(), true);
    return true;
}

// Only the owner may let go. If another engine has taken the module already, a late focus-out from
// the former one must not deselect it.
void release(IBusEngine* engine) {
    if (owner != engine) return;
    clearShown(engine);
    session->deselect();
    owner = nullptr;
}

gboolean processKeyEvent(IBusEngine* engine, guint keyval, guint, guint state) {
    // FALSE leaves the event to the application. Releases go there even when the press was
    // consumed.
    if ((state & IBUS_RELEASE_MASK) != 0) return FALSE;
    // Shift is not among these, so Shift+K goes on as the character K.
    constexpr guint CHORDS =
        IBUS_CONTROL_MASK | IBUS_MOD1_MASK | IBUS_SUPER_MASK | IBUS_HYPER_MASK | IBUS_META_MASK;
    if ((state & CHORDS) != 0) return FALSE;
    // For a key without a mapping, F5 yields no Unicode character and goes to the application,
    // while é is swallowed during a composition.
    EngineKey key = engineKeyOf(keyval);
    if (key.named == EngineKey::NONE && key.character == 0) {
        // A modifier or a key no soft key has: the application's, unless it
        // would type a character into the middle of what is composed.
        return owner == engine && !session->view().preedit.empty() &&
               ibus_keyval_to_unicode(keyval) != 0;
    }
    if (!take(engine)) return FALSE;
    EngineOutcome outcome = session->press(key);
    perform(engine, outcome);
    return outcome.consumed ? TRUE : FALSE;
}

void focusIn(IBusEngine* engine) {
    take(engine);
}

void focusOut(IBusEngine* engine) {
    release(engine);
}

// A reset (the application moved the cursor, say) drops what is composed.
void reset(IBusEngine* engine) {
    if (owner != engine || !session->selected()) return;
    const EngineView& view = session->view();
    // With nothing composed or offered, a reset needs no new selection and sends nothing.
    if (view.preedit.empty() && view.candidates.empty()) return;
    // take alone would return at its first test; releasing first deselects the module, which is
    // what drops the composition.
    release(engine);
    take(engine);
}

void disable(IBusEngine* engine) {
    release(engine);
}

void pageUp(IBusEngine* engine) {
    if (take(engine)) perform(engine, session->page(false));
}

void pageDown(IBusEngine* engine) {
    if (take(engine)) perform(engine, session->page(true));
}

// The table's cursor buttons move the strip's selection, which LFT and RGT do
// while something is composed (with nothing, they are the application's keys).
void moveSelection(IBusEngine* engine, EngineKey::Named direction) {
    EngineKey key;
    key.named = direction;
    if (take(engine) && !session->view().preedit.empty()) perform(engine, session->press(key));
}

void cursorUp(IBusEngine* engine) {
    moveSelection(engine, EngineKey::LEFT);
}

void cursorDown(IBusEngine* engine) {
    moveSelection(engine, EngineKey::RIGHT);
}

void candidateClicked(IBusEngine* engine, guint index, guint, guint) {
    // The index counts from 0 within the table, and pick counts from 1: a click on the second
    // candidate has index 1 and picks 2.
    if (take(engine)) perform(engine, session->pick(static_cast<int>(index) + 1));
}

void propertyActivate(IBusEngine* engine, const gchar* name, guint state) {
    std::string property = name != nullptr ? name : "";
    int softKey = property == "keyboard-kana" ? 1 : property == "keyboard-romaji" ? 2 : 0;
    // Unknown names and activations that uncheck an item are ignored before the module is taken.
    if (softKey == 0 || state != PROP_STATE_CHECKED || !take(engine)) return;
    clearShown(engine);
    std::string error;
    if (!session->setLayout(softKey, &error)) {
        g_warning("yomibo-ibus: %s", error.c_str());
        // Without an owner, the next take cannot return early and selects the module again.
        owner = nullptr;
        return;
    }
    updateLayoutProperties();
    ibus_engine_register_properties(engine, properties);
    showView(engine, session->view(), true);
}

void destroy(IBusObject* object) {
    IBusEngine* engine = IBUS_ENGINE(object);
    // Clears the shared pointer before the object goes, so that a later take does not send to a
    // dead engine. Nothing is blanked on the panel here, unlike in release.
    if (owner == engine) {
        session->deselect();
        owner = nullptr;
    }
    IBUS_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->destroy(object);
}

// GObject runs this once for the type; callbacks not set here keep IBusEngine's defaults.
void classInit(gpointer klass, gpointer) {
    auto* engine = IBUS_ENGINE_CLASS(klass);
    engine->process_key_event = processKeyEvent;
    engine->focus_in = focusIn;
    engine->focus_out = focusOut;
    engine->reset = reset;
    engine->disable = disable;
    engine->page_up = pageUp;
    engine->page_down = pageDown;
    engine->cursor_up = cursorUp;
    engine->cursor_down = cursorDown;
    engine->candidate_clicked = candidateClicked;
    engine->property_activate = propertyActivate;
    IBUS_OBJECT_CLASS(klass)->destroy = destroy;
}

void makeProperties() {
    kanaItem = ibus_property_new("keyboard-kana", PROP_TYPE_RADIO,
                                 ibus_text_new_from_static_string("かな"), nullptr, nullptr, TRUE,
                                 TRUE, PROP_STATE_UNCHECKED, nullptr);
    romajiItem = ibus_property_new("keyboard-romaji", PROP_TYPE_RADIO,
                                   ibus_text_new_from_static_string("ローマ字"), nullptr, nullptr,
                                   TRUE, TRUE, PROP_STATE_CHECKED, nullptr);
    IBusPropList* items = ibus_prop_list_new();
    ibus_prop_list_append(items, kanaItem);
    ibus_prop_list_append(items, romajiItem);
    layoutMenu = ibus_property_new(
        "keyboard", PROP_TYPE_MENU, ibus_text_new_from_static_string("ローマ字"), nullptr,
        ibus_text_new_from_static_string("Keyboard"), TRUE, TRUE, PROP_STATE_UNCHECKED, items);
    properties = ibus_prop_list_new();
    // A new list has a floating reference, which the first registration would consume. Sinking it
    // keeps the list for the registrations that follow on every later take.
    g_object_ref_sink(properties);
    ibus_prop_list_append(properties, layoutMenu);
}

}  // namespace

GType yomiboEngineType(EngineSession* engineSession) {
    static GType type = 0;
    // Replaced on each call, even once the type exists; the type and properties are made only the
    // first time, since a GObject type name can be registered once.
    session = engineSession;
    if (type != 0) return type;
    makeProperties();
    GTypeInfo info{};
    info.class_size = sizeof(YomiboEngineClass);
    info.class_init = classInit;
    info.instance_size = sizeof(YomiboEngine);
    type = g_type_register_static(IBUS_TYPE_ENGINE, "YomiboEngine", &info, GTypeFlags(0));
    return type;
}

// Sets either named or character, never both; a key with neither is what processKeyEvent treats as
// having no soft key.
EngineKey engineKeyOf(guint keyval) {
    EngineKey key;
    switch (keyval) {
        case IBUS_KEY_space:
            key.named = EngineKey::SPACE;
            break;
        case IBUS_KEY_Return:
        case IBUS_KEY_KP_Enter:
            key.named = EngineKey::ENTER;
            break;
        case IBUS_KEY_BackSpace:
            key.named = EngineKey::BACKSPACE;
            break;
        case IBUS_KEY_Escape:
            key.named = EngineKey::ESCAPE;
            break;
        case IBUS_KEY_Up:
        case IBUS_KEY_KP_Up:
            key.named = EngineKey::UP;
            break;
        case IBUS_KEY_Down:
        case IBUS_KEY_KP_Down:
            key.named = EngineKey::DOWN;
            break;
        case IBUS_KEY_Left:
        case IBUS_KEY_KP_Left:
            key.named = EngineKey::LEFT;
            break;
        case IBUS_KEY_Right:
        case IBUS_KEY_KP_Right:
            key.named = EngineKey::RIGHT;
            break;
        case IBUS_KEY_Page_Up:
        case IBUS_KEY_KP_Page_Up:
            key.named = EngineKey::PAGE_UP;
            break;
        case IBUS_KEY_Page_Down:
        case IBUS_KEY_KP_Page_Down:
            key.named = EngineKey::PAGE_DOWN;
            break;
        case IBUS_KEY_Tab:
            key.named = EngineKey::TAB;
            break;
        case IBUS_KEY_Caps_Lock:
            key.named = EngineKey::CAPS_LOCK;
            break;
        default: {
            gunichar c = ibus_keyval_to_unicode(keyval);
            // Accepts printable ASCII from ! to ~. Space is left out because it has a named key
            // above.
            if (c > 0x20 && c < 0x7F) key.character = c;
        }
    }
    return key;
}
