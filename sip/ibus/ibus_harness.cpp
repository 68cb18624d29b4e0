/*
 * Runs two daemons as child processes on sockets inside one test folder, then records what an
 * input context receives from them. PrivateIbus::start brings up the D-Bus daemon, then
 * ibus-daemon, then connects this process, and stop undoes these steps in reverse order.
 * TestContext registers signal handlers that write into its public fields. They run only while the
 * default GLib main context is iterated, so the fields change inside drain or a method that calls
 * it. A test therefore starts the bus, selects an engine with useEngine, presses keys and then
 * reads the fields.
 */
#include "sip/ibus/ibus_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts a daemon that dies with this process, however it ends: a test that
// crashes leaves no daemon behind.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
            const fs::path& log) {
    // Both arrays borrow the strings' buffers and end in the null pointer that exec needs. They
    // are built before the fork, so the child allocates nothing.
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // O_APPEND lets both daemons write to one log without overwriting each other. O_CLOEXEC drops
    // these descriptors at exec, while the copies that dup2 makes on 0, 1 and 2 stay open.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended between fork and prctl, the death signal would never come. The
        // changed parent pid shows that case.
        if (getppid() != parent) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // The program is searched for in this process's PATH, not in the one passed in envp.
        execvpe(argv[0], argv.data(), envp.data());
        // _exit leaves out the exit handlers and buffered output that the child copied from the
        // test process.
        _exit(127);
    }
    close(out);
    close(in);
    return pid;
}

// Asks for an orderly end, waits up to about 3 s (300 checks, 10 ms apart), then kills. The pid
// becomes -1 once the child is reaped, so a second call does nothing.
void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
}

// Polls until the daemon has made its socket. A daemon that has already exited ends the wait at
// once instead of using up the limit.
bool waitForPath(const fs::path& path, pid_t owner, std::chrono::milliseconds limit) {
    for (auto stop = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < stop; std::this_thread::sleep_for(10ms)) {
        if (fs::exists(path)) return true;
        if (waitpid(owner, nullptr, WNOHANG) == owner) return false;
    }
    return false;
}

std::string textOf(IBusText* text) {
    // A null text or null characters become "", since a std::string must not be built from a null
    // pointer.
    const gchar* utf8 = text != nullptr ? ibus_text_get_text(text) : nullptr;
    return utf8 != nullptr ? utf8 : "";
}

}  // namespace

PrivateIbus::~PrivateIbus() {
    stop();
}

bool PrivateIbus::start(const fs::path& folder, const fs::path& components, std::string* error) {
    fs::path home = folder / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".cache");
    fs::create_directories(folder / "runtime");
    // The XDG runtime directory must be accessible to its owner alone.
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    std::string dbusAddress = "unix:path=" + (folder / "dbus.socket").string();
    std::string ibusAddress = "unix:path=" + (folder / "ibus.socket").string();
    // This is the whole environment of the daemons, not an addition to the test's own. A variable
    // they need has to be listed here.
    env = {"PATH=" + std::string(getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin"),
           "HOME=" + home.string(),
           "XDG_CONFIG_HOME=" + (home / ".config").string(),
           "XDG_CACHE_HOME=" + (home / ".cache").string(),
           "XDG_DATA_HOME=" + (home / ".local/share").string(),
           "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
           "DBUS_SESSION_BUS_ADDRESS=" + dbusAddress,
           "IBUS_ADDRESS=" + ibusAddress,
           "IBUS_COMPONENT_PATH=" + components.string(),
           "GSETTINGS_BACKEND=memory",
           "LANG=C.UTF-8"};
    // The sanitizers' options reach the engines as they reach every program
    // a test runs (the asan preset sets them).
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    fs::path log = folder / "daemons.log";
    // --nofork keeps the daemon in the process that spawn returned, so that waitForPath and end
    // act on the right pid. It comes first because ibus-daemon is given its address.
    dbus =
        spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + dbusAddress},
              env, log);
    // On failure whatever has started keeps running until stop or the destructor ends it.
    if (dbus < 0 || !waitForPath(folder / "dbus.socket", dbus, 10s)) {
        *error = "dbus-daemon did not start (see " + log.string() + ")";
        return false;
    }
    ibus = spawn({"ibus-daemon", "--panel=disable", "--emoji-extension=disable", "--config=disable",
                  "--cache=none", "--address=" + ibusAddress},
                 env, log);
    if (ibus < 0 || !waitForPath(folder / "ibus.socket", ibus, 10s)) {
        *error = "ibus-daemon did not start (see " + log.string() + ")";
        return false;
    }
    // This process's libibus looks at these folders too: the private ones.
    setenv("IBUS_ADDRESS", ibusAddress.c_str(), 1);
    // These must be set before the bus object is made, because libibus uses them to find the
    // daemon.
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ibus_init();
    // The socket file can exist before a connection succeeds, so this tries up to 100 times, 20 ms
    // apart, about 2 s of pauses. Each failed bus object is released before the next is made.
    for (int attempt = 0; attempt < 100; ++attempt) {
        ibusBus = ibus_bus_new();
        if (ibus_bus_is_connected(ibusBus)) return true;
        g_object_unref(ibusBus);
        ibusBus = nullptr;
        std::this_thread::sleep_for(20ms);
    }
    *error = "cannot connect to the private ibus-daemon";
    return false;
}

// Each step resets its member, so calling this again, as the destructor does after an explicit
// stop, is harmless.
void PrivateIbus::stop() {
    if (ibusBus != nullptr) {
        g_object_unref(ibusBus);
        ibusBus = nullptr;
    }
    // The daemon ends the engines it started.
    end(ibus);
    end(dbus);
}

void copyComponent(const fs::path& source, const fs::path& components, const std::string& exec) {
    std::ifstream in(source, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string placeholder = "%EXEC%";
    // Only the first placeholder is replaced. A file without one is copied as it is.
    if (size_t at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), exec);
    fs::create_directories(components);
    std::ofstream(components / source.filename(), std::ios::binary) << text;
}

// The handlers receive this object as a raw pointer, so it must stay at one address while the
// context lives.
TestContext::TestContext(IBusBus* bus) {
    context = ibus_bus_create_input_context(bus, "yomibo-test");
    if (context == nullptr) return;
    // IBus sends preedit text and candidates to a context that declares it can show them, and
    // otherwise to the panel, which is disabled here.
    ibus_input_context_set_capabilities(context, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_LOOKUP_TABLE |
                                                     IBUS_CAP_FOCUS | IBUS_CAP_PROPERTY);
    // The plus sign turns the captureless lambda into the plain function pointer that G_CALLBACK
    // casts.
    g_signal_connect(context, "commit-text",
                     G_CALLBACK(+[](IBusInputContext*, IBusText* text, gpointer self) {
                         auto* me = static_cast<TestContext*>(self);
                         me->committed += textOf(text);
                         ++me->signals;
                     }),
                     this);
    g_signal_connect(context, "update-preedit-text",
                     G_CALLBACK(+[](IBusInputContext*, IBusText* text, guint cursor,
                                    gboolean visible, gpointer self) {
                         auto* me = static_cast<TestContext*>(self);
                         me->preedit = visible ? textOf(text) : "";
                         me->preeditCursor = cursor;
                         ++me->signals;
                     }),
                     this);
    g_signal_connect(context, "hide-preedit-text",
                     G_CALLBACK(+[](IBusInputContext*, gpointer self) {
                         auto* me = static_cast<TestContext*>(self);
                         me->preedit.clear();
                         ++me->signals;
                     }),
                     this);
    g_signal_connect(
        context, "update-lookup-table",
        G_CALLBACK(
            +[](IBusInputContext*, IBusLookupTable* lookup, gboolean visible, gpointer self) {
                auto* me = static_cast<TestContext*>(self);
                // The table is rebuilt from all candidates, not just the current page, and is
                // filled even when the signal says it is not visible.
                me->table.clear();
                for (guint i = 0; i < ibus_lookup_table_get_number_of_candidates(lookup); ++i)
                    me->table.push_back(textOf(ibus_lookup_table_get_candidate(lookup, i)));
                me->tableCursor = ibus_lookup_table_is_cursor_visible(lookup)
                                      ? static_cast<int>(ibus_lookup_table_get_cursor_pos(lookup))
                                      : -1;
                me->tableVisible = visible;
                ++me->signals;
            }),
        this);
    g_signal_connect(context, "hide-lookup-table",
                     G_CALLBACK(+[](IBusInputContext*, gpointer self) {
                         auto* me = static_cast<TestContext*>(self);
                         me->tableVisible = false;
                         me->table.clear();
                         ++me->signals;
                     }),
                     this);
    g_signal_connect(
        context, "forward-key-event",
        G_CALLBACK(+[](IBusInputContext*, guint keyval, guint, guint state, gpointer self) {
            auto* me = static_cast<TestContext*>(self);
            // Both halves of a forwarded key count as signals, but only the press is recorded: a
            // press and its release add one keyval and 2 to the count.
            if ((state & IBUS_RELEASE_MASK) == 0) me->forwarded.push_back(keyval);
            ++me->signals;
        }),
        this);
}

TestContext::~TestContext() {
    if (context == nullptr) return;
    // Destroying the proxy also asks the daemon to drop its side of the context, which releasing
    // the reference alone leaves to chance.
    ibus_proxy_destroy(IBUS_PROXY(context));
    g_object_unref(context);
    drain();
}

bool TestContext::useEngine(const std::string& name, std::chrono::milliseconds limit) {
    if (context == nullptr) return false;
    ibus_input_context_focus_in(context);
    // Waited for: IBus moves the engine of the context that had the focus
    // to this one at once, and the named engine replaces it only later.
    GError* failure = nullptr;
    // The call and the polling below each get the full limit, so with 5 s a failure can take about
    // 10 s.
    GVariant* reply = g_dbus_proxy_call_sync(
        G_DBUS_PROXY(context), "SetEngine", g_variant_new("(s)", name.c_str()),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()), nullptr, &failure);
    if (reply != nullptr) g_variant_unref(reply);
    if (failure != nullptr) {
        g_error_free(failure);
        return false;
    }
    return waitUntil(
        [&] {
            IBusEngineDesc* desc = ibus_input_context_get_engine(context);
            bool ready = desc != nullptr && name == ibus_engine_desc_get_name(desc);
            // The name belongs to the description, so it is compared before the reference is given
            // up.
            if (desc != nullptr) g_object_unref(desc);
            return ready;
        },
        limit);
}

void TestContext::focusIn() {
    // The request does not wait for an answer, so drain handles only what has already arrived. Use
    // waitUntil for an effect that may come later.
    ibus_input_context_focus_in(context);
    drain();
}

void TestContext::focusOut() {
    ibus_input_context_focus_out(context);
    drain();
}

void TestContext::reset() {
    ibus_input_context_reset(context);
    drain();
}

// Nothing is drained here, so the caller waits for the effect with waitUntil.
void TestContext::activateProperty(const std::string& name, guint state) {
    ibus_input_context_property_activate(context, name.c_str(), state);
}

bool TestContext::press(guint keyval, guint state) {
    return press(keyval, state, nullptr);
}

bool TestContext::press(guint keyval, guint state, double* pressMs) {
    auto start = std::chrono::steady_clock::now();
    // This call blocks until the engine answers. Signals sent before the answer arrive ahead of it
    // on the same connection, so the non-blocking drain that follows finds them queued.
    bool taken = ibus_input_context_process_key_event(context, keyval, 0, state) != 0;
    drain();
    if (pressMs != nullptr)
        *pressMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    // The release comes after the time is taken, and its answer is dropped.
    ibus_input_context_process_key_event(context, keyval, 0, state | IBUS_RELEASE_MASK);
    drain();
    return taken;
}

void TestContext::drain() {
    // FALSE means never block: the loop ends as soon as nothing is ready.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

bool TestContext::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    for (auto stop = std::chrono::steady_clock::now() + limit;;) {
        drain();
        // The condition is tested before the deadline, so it is tried at least once, even with a
        // limit of zero.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= stop) return false;
        std::this_thread::sleep_for(5ms);
    }
}
