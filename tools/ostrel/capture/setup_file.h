// A command's setup file, read by the tool and checked by the host layer, and the host layer's
// names as the tool's code uses them.
#pragma once

#include <string>

#include "checked_conversion.h"
#include "family_records.h"
#include "setup.h"

namespace ostrel::tool {

using host::Family;
using host::FamilyRecords;
using host::FamilyTraits;
using host::FramePosition;
using host::makeFamilyRecords;
using host::Mismatch;
using host::mismatchText;
using host::Setup;
using host::traitsOf;

// Reads the setup file at `path` ("-": standard input) and checks it. Throws ToolError (bad input)
// where it cannot be read, HostError (bad setup) where it cannot be used.
Setup readSetupFile(const std::string& path);

}  // namespace ostrel::tool
