// Where `ostrel demo` looks for the sample data when --examples is not given.
#pragma once

#include <string>

namespace ostrel::tool {

// The sample data's folder relative to the running executable: share/ostrel/examples beside its
// bin/ folder, as installed (the build tree has the same layout). Relative to the working
// directory ("examples") when the executable's own path cannot be had.
std::string defaultExamplesFolder();

}  // namespace ostrel::tool
