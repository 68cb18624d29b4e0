// Test-only: a private IBus for tests and benchmarks. It starts its own D-Bus
// session and ibus-daemon (no panel, no X, no config service) under a
// temporary folder that holds their home, caches and the component files, and
// drives an input context as an application does. Nothing of the user's
// session is touched: every address, home and cache folder is the folder's.
#pragma once

#include <ibus.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class PrivateIbus {
  public:
    PrivateIbus() = default;
    ~PrivateIbus();
    PrivateIbus(const PrivateIbus&) = delete;
    PrivateIbus& operator=(const PrivateIbus&) = delete;

    // Starts dbus-daemon and ibus-daemon with IBUS_COMPONENT_PATH = `components`
    // and connects this process to them; false with the reason.
    bool start(const std::filesystem::path& folder, const std::filesystem::path& components,
               std::string* error);
    void stop();
    IBusBus* bus() const { return ibusBus; }
    // The environment the daemons run in (and their engines inherit).
    const std::vector<std::string>& environment() const { return env; }

  private:
    pid_t dbus = -1, ibus = -1;
    IBusBus* ibusBus = nullptr;
    std::vector<std::string> env;
};

// Copies a component file into `components`, its "%EXEC%" replaced by `exec`
// (the program and its arguments, as IBus starts it).
void copyComponent(const std::filesystem::path& source, const std::filesystem::path& components,
                   const std::string& exec);

// An application's input context with client-side preedit and lookup table.
class TestContext {
  public:
    explicit TestContext(IBusBus* bus);
    ~TestContext();
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    // Selects the engine and gives the context the focus; false when the
    // engine does not come within `limit`.
    bool useEngine(const std::string& name, std::chrono::milliseconds limit);
    void focusIn();
    void focusOut();
    void reset();
    void activateProperty(const std::string& name, guint state);

    // One key, pressed and released; the press's answer: whether the engine
    // took it (false: the application gets the key). Every signal the
    // engine sent for it has been received when it returns.
    bool press(guint keyval, guint state = 0);
    // The same, timing the press alone: from its key event until the answer
    // and every signal before it have been handled, in milliseconds.
    bool press(guint keyval, guint state, double* pressMs);
    // Handles whatever has arrived, waiting up to `limit` for `done`.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    void drain();

    // What the application has seen.
    std::string committed;  // all commit-text, concatenated
    std::string preedit;    // the last preedit text ("" when hidden)
    guint preeditCursor = 0;
    std::vector<std::string> table;  // the last lookup table's candidates ("" when hidden)
    int tableCursor = -1;            // its highlighted candidate, -1 for none
    bool tableVisible = false;
    std::vector<guint> forwarded;  // keyvals of forward-key-event presses
    int signals = 0;               // every signal received

    IBusInputContext* context = nullptr;
};
