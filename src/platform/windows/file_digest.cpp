#include "platform/file_digest.hpp"

// windows.h first: the headers after it need its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <memory>

#include "platform/windows/open_file.hpp"

namespace vantrel::platform {
namespace {

constexpr DWORD kChunkBytes = 64 * 1024;

// The SHA-256 provider, opened once: one provider serves hashes on any number
// of threads at once.
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
            return BCRYPT_ALG_HANDLE{};
        }
        return opened;
    }();
    return provider;
}

class Hash {
  public:
    explicit Hash(BCRYPT_ALG_HANDLE provider) {
        if (provider != nullptr &&
            ::BCryptCreateHash(provider, &hash_, nullptr, 0, nullptr, 0, 0) < 0) {
            hash_ = nullptr;
        }
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    ~Hash() {
        if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
    }
    bool valid() const { return hash_ != nullptr; }
    bool add(const unsigned char* data, DWORD size) {
        return ::BCryptHashData(hash_, const_cast<PUCHAR>(data), size, 0) >= 0;
    }
    bool finish(Sha256Digest& out) {
        return ::BCryptFinishHash(hash_, out.data(), static_cast<ULONG>(out.size()), 0) >= 0;
    }

  private:
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::optional<Sha256Digest> sha256_of_regular_file(std::string_view path,
                                                   std::uint64_t size_limit) {
    return sha256_of_regular_file(path, size_limit, {});
}

std::optional<Sha256Digest> sha256_of_regular_file(std::string_view path, std::uint64_t size_limit,
                                                   const DigestSteps& steps) {
    if (steps.before_lookup) steps.before_lookup();
    // Reading a cloud placeholder would download it, and could hold the scan.
    auto file = windows::open_disk_file_for_reading(path, windows::DataElsewhere::refuse,
                                                    steps.before_read);
    if (!file || file->size >= size_limit) return std::nullopt;

    Hash hash(sha256_provider());
    if (!hash.valid()) return std::nullopt;
    auto buffer = std::make_unique<unsigned char[]>(kChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        // Never more than the limit in all: reaching it already means too large.
        const std::uint64_t room = size_limit - total;
        const DWORD wanted = room < kChunkBytes ? static_cast<DWORD>(room) : kChunkBytes;
        if (wanted == 0) return std::nullopt;
        auto got = windows::read_some(file->handle.get(), buffer.get(), wanted);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        total += *got;
        if (!hash.add(buffer.get(), *got)) return std::nullopt;
    }
    Sha256Digest digest{};
    if (!hash.finish(digest)) return std::nullopt;
    return digest;
}

}  // namespace vantrel::platform
