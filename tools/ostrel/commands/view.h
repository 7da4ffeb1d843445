// `ostrel view`: a capture, or a stream as it comes, in a page served on this machine that zooms
// from the whole capture down to single frames.
#pragma once

#include <string>

#include "capture_subset.h"

namespace ostrel::tool {

struct ViewOptions {
    std::string setupPath;
    std::string capturePath;  // a file, a FIFO, or "-": standard input
    double rate = 0;          // frames per second: x in seconds offered; 0: frames only
    int port = 0;             // 0: a free port
    std::string listen = "127.0.0.1";
    bool open = false;  // open the page in the desktop's browser
    int threads = 0;    // 0: one per processor
    // The frames and channels shown; a stream is read on past the range's end, unkept, so that
    // its writer is never held back.
    CaptureSubset subset;
};

// Serves until Ctrl+C or a termination request, then returns kExitSuccess; throws ToolError
// for bad input and a server that cannot listen.
int runView(const ViewOptions& options);

// Whether this build has the viewer (its HTTP server library is built for Linux only).
bool viewAvailable();

}  // namespace ostrel::tool
