// Load and unload of the Windows DLLs. Built self-contained, a load always succeeds and leaves
// nothing behind. Built with OSTREL_CVI_RUNTIME, the DLL attaches to the instrument run-time engine
// through its support library when loaded (a failed attach fails the load) and detaches when
// unloaded. The operations themselves never depend on either: they use only their arguments.
#ifdef _WIN32
#include <windows.h>

#ifdef OSTREL_CVI_RUNTIME
extern "C" int __stdcall InitCVIRTDll(void);
extern "C" void __stdcall CloseCVIRTDll(void);

// The loader calls the entry point with DLL_PROCESS_DETACH even after a refused attach; only a
// successful attach is undone. This is the loader's bookkeeping, never seen by an operation.
static bool attachedToRuntime = false;
#endif

// The MinGW run-time's thread-attach callback (a TLS callback, run for every thread the host starts
// while the DLL is loaded, whatever DisableThreadLibraryCalls says) resets the new thread's x87
// unit with _fpreset, FNINIT: 64-bit precision instead of the 53 bits Windows starts threads with.
// This definition, linked before the run-time's, leaves every thread's floating-point state as the
// host has it.
extern "C" void _fpreset(void) {}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            // Thread attach and detach notifications carry nothing for a stateless library.
            DisableThreadLibraryCalls(instance);
#ifdef OSTREL_CVI_RUNTIME
            if (InitCVIRTDll() == 0) return FALSE;
            attachedToRuntime = true;
#endif
            return TRUE;
        case DLL_PROCESS_DETACH:
#ifdef OSTREL_CVI_RUNTIME
            if (attachedToRuntime) CloseCVIRTDll();
            attachedToRuntime = false;
#endif
            return TRUE;
        default:
            return TRUE;
    }
}
#endif
