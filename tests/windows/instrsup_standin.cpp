// A stand-in for the run-time engine's support library, for the tests of the DLLs built bound to
// it. It counts attaches and detaches, and refuses the attach while OSTREL_STANDIN_REFUSE_ATTACH is
// set.
#include <windows.h>

static LONG attachCount = 0;
static LONG detachCount = 0;

extern "C" int __stdcall InitCVIRTDll(void) {
    char value[8];
    if (GetEnvironmentVariableA("OSTREL_STANDIN_REFUSE_ATTACH", value, sizeof value) != 0) return 0;
    InterlockedIncrement(&attachCount);
    return 1;
}

extern "C" void __stdcall CloseCVIRTDll(void) {
    InterlockedIncrement(&detachCount);
}

extern "C" LONG __stdcall standinAttachCount(void) {
    return attachCount;
}
extern "C" LONG __stdcall standinDetachCount(void) {
    return detachCount;
}
