// The emulated device's root on the host: its file store and registry.
#pragma once

#include <string>

// $XDG_DATA_HOME/yomibo/device, else ~/.local/share/yomibo/device.
std::string defaultDeviceRoot();
// Creates the root when missing; a new device gets the dictionary folders
// \Dic\phrase and \Dic\word, as installing the input method would. False with
// a reason when the root cannot be made. `created`, when given, tells whether
// the root was made now.
bool prepareDevice(const std::string& root, std::string* error, bool* created = nullptr);

// One host per device: a running host holds an advisory lock (flock) on the
// file ROOT/host.lock, which names its pid, for as long as it lives (the lock
// goes with the process, however it ends). Tools that work beside a host, such
// as yomibo-dict, do not take it.
constexpr const char* HOST_LOCK_FILE = "host.lock";
class HostLock {
  public:
    HostLock() = default;
    ~HostLock();
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;
    // Takes the device at root for this process. False with a one-line reason
    // when another host holds it ("... in use by another host, pid N"), having
    // changed nothing in the device, or when the lock file cannot be made.
    bool acquire(const std::string& root, std::string* error);

  private:
    int fd_ = -1;
};
