#pragma once

#include <string>

namespace morvane {

// The system's description of an errno value ("No such file or directory"), safe from any thread.
std::string ErrorText(int code);

} // namespace morvane
