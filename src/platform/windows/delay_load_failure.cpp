// What a call into a delay-loaded DLL does when the DLL or the function cannot
// be found. Without this hook the delay-load helper raises an exception that
// ends the program at its first call; with it, the function answers as a
// failed call of its own kind, and the command that needed it reports an
// error. The linker keeps this definition (rather than the C runtime's empty
// one) through the "--undefined" option that the build gives it.
#include <windows.h>
// clang-format off
#include <delayimp.h>
// clang-format on

#include <cstdint>

namespace {

constexpr LONG kStatusDllNotFound = static_cast<LONG>(0xC0000135);
constexpr LONG kStatusEntryPointNotFound = static_cast<LONG>(0xC0000139);

// On x64 the caller removes the arguments, so one stub serves functions of any
// argument list. The BCrypt functions answer an NTSTATUS (0 is success); the
// WinHTTP and Winsock extension functions that Vantrel calls answer FALSE or a
// null handle, with the error in GetLastError.
LONG WINAPI status_dll_not_found() {
    return kStatusDllNotFound;
}
LONG WINAPI status_entry_point_not_found() {
    return kStatusEntryPointNotFound;
}
std::uintptr_t WINAPI zero_dll_not_found() {
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}
std::uintptr_t WINAPI zero_entry_point_not_found() {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return 0;
}

bool is_named(const char* dll, const char* name) {
    return dll != nullptr && ::lstrcmpiA(dll, name) == 0;
}

// A module that holds none of the delay-loaded functions: it stands for a DLL
// that could not be loaded, so that each of its functions is looked up, and
// fails, one by one.
HMODULE stand_in_module() {
    return ::LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

FARPROC WINAPI on_delay_load_failure(unsigned notification, PDelayLoadInfo info) {
    if (notification == dliFailLoadLib) return reinterpret_cast<FARPROC>(stand_in_module());
    if (notification != dliFailGetProc || info == nullptr) return nullptr;
    const bool dll_missing = info->hmodCur == ::GetModuleHandleW(L"kernel32.dll") &&
                             !is_named(info->szDll, "kernel32.dll");
    if (is_named(info->szDll, "bcrypt.dll")) {
        return reinterpret_cast<FARPROC>(dll_missing ? &status_dll_not_found
                                                     : &status_entry_point_not_found);
    }
    return reinterpret_cast<FARPROC>(dll_missing ? &zero_dll_not_found
                                                 : &zero_entry_point_not_found);
}

}  // namespace

// The C runtime's delay-load helper reads this pointer (declared in delayimp.h).
extern "C" PfnDliHook __pfnDliFailureHook2 = &on_delay_load_failure;
