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
