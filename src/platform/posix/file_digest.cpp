#include "platform/file_digest.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/posix/open_file.hpp"

namespace vantrel::platform {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<Sha256Digest> sha256_of_regular_file(std::string_view path,
                                                   std::uint64_t size_limit) {
    return sha256_of_regular_file(path, size_limit, {});
}

std::optional<Sha256Digest> sha256_of_regular_file(std::string_view path, std::uint64_t size_limit,
                                                   const DigestSteps& steps) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;

    // A pipe or a device is never opened: opening one can wait for a writer or
    // have effects of its own. The path is looked up once, and what it named
    // is judged on that descriptor: whatever takes its place afterwards is
    // never reached.
    if (steps.before_lookup) steps.before_lookup();
    auto found = posix::find_file(path);
    if (!found || !S_ISREG(found->info.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(found->info.st_size) >= size_limit) return std::nullopt;
    if (steps.before_read) steps.before_read();
    auto file = posix::open_found_for_reading(*found);
    if (!file || !S_ISREG(file->info.st_mode)) return std::nullopt;

    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    auto buffer = std::make_unique<unsigned char[]>(kChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        // Never more than the limit in all: reaching it already means too large.
        const std::uint64_t room = size_limit - total;
        const std::size_t wanted =
            room < kChunkBytes ? static_cast<std::size_t>(room) : kChunkBytes;
        if (wanted == 0) return std::nullopt;
        const auto got = posix::read_some(file->fd.get(), buffer.get(), wanted);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        total += *got;
        if (EVP_DigestUpdate(context.get(), buffer.get(), *got) != 1) {
            return std::nullopt;
        }
    }
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace vantrel::platform
