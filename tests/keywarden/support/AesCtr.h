#pragma once
// OpenSSL's own AES-128-CTR, the reference the clear-key engine is checked
// and measured against (encrypting and decrypting are the same operation).
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace kwtest {

inline std::vector<uint8_t> aesCtr(const uint8_t* key, const uint8_t* iv, const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(in.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, iv);
    EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace kwtest
