// Runs a piece of work on a thread that has only a given number of bytes of stack left, with
// memory below them that faults: natively a guard region of our own, larger than any frame, so that
// even a frame without stack probes lands in it; on Windows the end of the thread's stack (Wine
// rounds a thread's reservation up, so the thread first uses up all but what is asked for). A call
// that uses more than is left ends the process.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#ifdef _WIN32
#include <malloc.h>
#include <windows.h>
#else
#include <alloca.h>
#include <pthread.h>
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_UNDER_ASAN 1
#endif
#endif

namespace testing_support {

// What ostrel_common.h promises a call keeps at most on the caller's stack.
inline constexpr size_t kLibraryStackBound = 16 * 1024;

class LittleStack {
public:
    // `work(context)` runs with `left` bytes of stack below the frame that calls it.
    static void run(size_t left, void (*work)(void*), void* context) {
        LittleStack job{left, work, context, nullptr};
        job.start();
    }

private:
    static constexpr size_t kThreadStack = 256 * 1024;

    size_t left_;
    void (*work_)(void*);
    void* context_;
    char* bottom_;  // the lowest usable byte of the thread's stack

    LittleStack(size_t left, void (*work)(void*), void* context, char* bottom)
        : left_(left), work_(work), context_(context), bottom_(bottom) {}

    [[gnu::noinline]] static void useUpAndRun(LittleStack* job) {
        char here;
        const size_t available = static_cast<size_t>(&here - job->bottom_);
        volatile char* used = static_cast<char*>(alloca(available - job->left_));
        used[0] = 0;
        job->work_(job->context_);
        used[0] = 1;
    }

#ifdef _WIN32
    static DWORD WINAPI threadMain(void* argument) {
        auto* job = static_cast<LittleStack*>(argument);
        // The end of the stack, and what Windows (and Wine) keep below the last usable page.
        using Limits = void(WINAPI*)(PULONG_PTR, PULONG_PTR);
        const auto limits = reinterpret_cast<Limits>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits")));
        ULONG_PTR low = 0, high = 0;
        limits(&low, &high);
        job->bottom_ = reinterpret_cast<char*>(low) + 3 * 4096;
        useUpAndRun(job);
        return 0;
    }
    void start() {
        HANDLE thread = CreateThread(nullptr, kThreadStack, threadMain, this,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
#else
    static void* threadMain(void* argument) {
        useUpAndRun(static_cast<LittleStack*>(argument));
        return nullptr;
    }
    void start() {
        constexpr size_t kGuard = 1024 * 1024;
        void* region = mmap(nullptr, kGuard + kThreadStack, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(region, MAP_FAILED);
        ASSERT_EQ(mprotect(region, kGuard, PROT_NONE), 0);
        bottom_ = static_cast<char*>(region) + kGuard;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, bottom_, kThreadStack);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, threadMain, this), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        munmap(region, kGuard + kThreadStack);
    }
#endif
};

}  // namespace testing_support
