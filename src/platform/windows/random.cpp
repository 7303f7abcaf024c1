#include "platform/random.hpp"

// windows.h first: the headers after it need its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>
// clang-format on

#include <climits>

#include "platform/sys_error.hpp"

namespace vantrel::platform {
namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng lives in bcryptprimitives.dll from Windows 10 on; it is looked up
// once, and systems without it (Wine among them) use BCryptGenRandom.
ProcessPrngFunction process_prng() {
    static const ProcessPrngFunction found = [] {
        HMODULE module =
            ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) return ProcessPrngFunction{};
        return reinterpret_cast<ProcessPrngFunction>(
            reinterpret_cast<void*>(::GetProcAddress(module, "ProcessPrng")));
    }();
    return found;
}

}  // namespace

std::expected<void, std::string> random_bytes(std::span<std::byte> out) {
    auto* data = reinterpret_cast<PBYTE>(out.data());
    if (ProcessPrngFunction prng = process_prng()) {
        prng(data, out.size());  // documented never to fail
        return {};
    }
    std::size_t filled = 0;
    while (filled < out.size()) {
        const auto chunk =
            static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, ULONG_MAX));
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, data + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            return std::unexpected(
                system_error_text(static_cast<int>(::RtlNtStatusToDosError(status))));
        }
        filled += chunk;
    }
    return {};
}

}  // namespace vantrel::platform
