// Every export on a thread that has only a little more than the libraries' 16 KiB of stack left:
// the longest lists of every family, selections, transpositions with every channel wanted, blocks
// of several chunks, mismatches, a refused argument, the verification checks. A call that uses more
// ends the process. The results are also those of the same calls on an ordinary stack.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "every_export.h"
#include "little_stack.h"

using namespace testing_support;

namespace {

// The harness's own frames around each call.
constexpr size_t kHarness = 4 * 1024;

struct Job {
    EveryExport* calls;
    std::vector<unsigned char> result;
};

void runCalls(void* context) {
    auto* job = static_cast<Job*>(context);
    job->result = job->calls->run([] {});
}

TEST(SmallStack, EveryExportFitsTheBound) {
#ifdef OSTREL_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer's frames are larger than the library's";
#endif
    // 33 frames of 2048 positions cross a chunk of the range family's long frames.
    auto calls = std::make_unique<EveryExport>(33);
    Job job{calls.get(), {}};
    LittleStack::run(kLibraryStackBound + kHarness, runCalls, &job);
    ASSERT_FALSE(job.result.empty());
    EXPECT_TRUE(job.result == calls->run([] {}));
}

}  // namespace
