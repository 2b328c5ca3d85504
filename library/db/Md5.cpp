#include "library/db/Md5.h"

#include <openssl/evp.h>

#include <memory>

namespace velto {

namespace {

// Looked up once: finding the algorithm again on every call cost more than
// hashing a path (a scan hashes every file it walks).
const EVP_MD* md5Method() {
    static const EVP_MD* method = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched ? fetched : EVP_md5();
    }();
    return method;
}

}  // namespace

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // One context per thread, reset for each hash instead of allocated.
    thread_local std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                 &EVP_MD_CTX_free);
    EVP_MD_CTX* ctx = context.get();
    if (!ctx || EVP_DigestInit_ex2(ctx, md5Method(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx, digest, &length) != 1)
        return std::string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string out(length * 2, '\0');
    for (unsigned int i = 0; i < length; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

std::string md5OfPath(const char* path) {
    return md5Hex(path ? std::string_view(path) : std::string_view());
}

}  // namespace velto
