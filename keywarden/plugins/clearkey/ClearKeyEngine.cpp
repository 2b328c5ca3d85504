// A clear-key engine: content is AES-128-CTR encrypted under a key the
// client stores with storeRights (key id and key, 16 bytes each). Keys live
// in memory only, for the life of the daemon: a key written to disk in the
// clear would be no protection at all.
//
// Content file (suffix ".kwck"): "KWCK", key id (16), initial counter (16),
// then the encrypted bytes; the counter is a 128-bit big-endian number that
// counts 16-byte blocks from the start of the encrypted bytes.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "keywarden/IDrmEngine.h"
#include "keywarden/plugins/common/ContentFile.h"

namespace velto {
namespace {

// Four characters without a terminating zero, hence memcmp and not a string compare.
constexpr char kMagic[4] = {'K', 'W', 'C', 'K'};
// 4 bytes of magic, 16 of key id and 16 of counter.
constexpr int kHeaderBytes = 36;
constexpr const char* kMime = "application/x-keywarden-clearkey";

using Block = std::array<uint8_t, 16>;

struct Header {
    Block keyId{};
    Block iv{};
};

// The size is tested before any byte is read, and out stays untouched unless the header matches.
// The key id fills bytes 4 to 19, the counter bytes 20 to 35.
bool parseHeader(const uint8_t* bytes, size_t size, Header* out) {
    if (size < static_cast<size_t>(kHeaderBytes) || std::memcmp(bytes, kMagic, 4) != 0) return false;
    std::memcpy(out->keyId.data(), bytes + 4, 16);
    std::memcpy(out->iv.data(), bytes + 20, 16);
    return true;
}

// Only from a regular file: reading anything else could wait for ever.
bool readHeader(int fd, int64_t offset, Header* out) {
    uint8_t bytes[kHeaderBytes];
    // pread leaves the descriptor's position alone, which matters because the caller may own it. A
    // file that ends before 36 bytes gives a short count and is refused.
    return isRegularFile(fd) && ::pread(fd, bytes, sizeof bytes, offset) == kHeaderBytes &&
           parseHeader(bytes, sizeof bytes, out);
}

bool readHeaderAt(const std::string& devicePath, Header* out) {
    int fd = openContentFile(devicePath);
    // A failed open needs no branch of its own: pread on a negative descriptor fails, so the
    // answer is false.
    bool ok = readHeader(fd, 0, out);
    if (fd >= 0) ::close(fd);
    return ok;
}

// Counter for the block that holds byte offset of the stream.
Block counterAt(const Block& iv, uint64_t offset) {
    Block c = iv;
    uint64_t add = offset / 16;
    // Adds the block number from the last byte forwards, carrying as it goes. With a counter
    // ending in 00 ff and offset 16, add is 1: the last byte becomes 00, the carry makes the one
    // before it 01, and the loop stops. A carry out of byte 0 is dropped, so the counter wraps at
    // 128 bits.
    for (int i = 15; i >= 0 && add; --i) {
        uint64_t sum = static_cast<uint64_t>(c[i]) + (add & 0xff);
        c[i] = static_cast<uint8_t>(sum);
        add = (add >> 8) + (sum >> 8);
    }
    return c;
}

// Decrypts length bytes that lie at streamOffset in the encrypted stream. Each call builds its own
// context, so calls may come in any order and at any offset, and in and out may be the same
// buffer.
bool ctr(const Block& key, const Block& iv, uint64_t streamOffset, const uint8_t* in, uint8_t* out,
         int length) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    Block counter = counterAt(iv, streamOffset);
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key.data(), counter.data()) == 1;
    int skip = static_cast<int>(streamOffset % 16);
    // The cipher can only start on a block boundary. For offset 20 the counter is that of block 1
    // and skip is 4: four throwaway bytes use up the start of the keystream, so that the real data
    // begins at byte 4 of the block.
    if (ok && skip) {
        uint8_t scratch[16];
        int n = 0;
        ok = EVP_DecryptUpdate(ctx, scratch, &n, scratch, skip) == 1;
    }
    int n = 0;
    // CTR gives out as many bytes as it takes in, so there is no padding and no final step. A
    // length of 0 succeeds without touching out.
    if (ok && length > 0) ok = EVP_DecryptUpdate(ctx, out, &n, in, length) == 1 && n == length;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// Keys are found by key id and sessions by decryptId; the client's unique id plays no part in
// either lookup. Sessions and units hold copies of their keys, so storing or removing a key
// affects only what is opened or initialized later.
class ClearKeyEngine : public IDrmEngine {
  public:
    // Closes the descriptors of sessions nobody closed. It takes no lock, so no other call may be
    // running when the engine is destroyed.
    ~ClearKeyEngine() override {
        for (auto& [id, s] : mSessions)
            if (s.fd >= 0) ::close(s.fd);
        for (auto& [id, key] : mKeys) key.fill(0);
    }

    int startClient(int) override { return 0; }
    // This engine raises no events, so it does not keep the listener.
    int setEventListener(int, OnInfoListener*) override { return 0; }
    int endClient(int) override { return 0; }
    std::unique_ptr<DrmConstraints> getContentConstraints(int, const std::string&, int) override {
        return nullptr;
    }
    std::unique_ptr<DrmMetadata> getContentMetadata(int, const std::string&) override { return nullptr; }

    // Goes by the header inside the file; the suffix is not looked at.
    bool canHandleContent(int, const std::string& path) override {
        Header h;
        return readHeaderAt(path, &h);
    }

    std::unique_ptr<DrmInfoStatus> processInfo(int, const DrmInfo&) override { return nullptr; }
    std::unique_ptr<DrmInfo> acquireInfo(int, const DrmInfoRequest&) override { return nullptr; }

    int storeRights(int, const DrmRights& rights, const std::string&, const std::string&) override {
        // Exactly the key id followed by the key, with nothing before, between or after.
        if (rights.data.size() != 32) return DRM_ERROR_UNKNOWN;
        Block id, key;
        std::memcpy(id.data(), rights.data.data(), 16);
        std::memcpy(key.data(), rights.data.data() + 16, 16);
        std::lock_guard<std::mutex> lock(mMutex);
        // A second store under the same key id replaces the first key.
        mKeys[id] = key;
        return DRM_NO_ERROR;
    }

    std::string getContentMimeType(int, const std::string& path, int fd) override {
        Header h;
        // A valid descriptor wins over the path, which is not tried even if the descriptor's
        // header does not match.
        bool ours = fd >= 0 ? readHeader(fd, 0, &h) : readHeaderAt(path, &h);
        return ours ? kMime : "";
    }

    int getObjectType(int, const std::string&, const std::string&) override { return 0; }

    int checkRights(int, const std::string& path, int) override {
        Header h;
        if (!readHeaderAt(path, &h)) return RIGHTS_INVALID;
        std::lock_guard<std::mutex> lock(mMutex);
        // A file without a clear-key header was answered as invalid above; here the header is good
        // and only the key may be missing.
        return mKeys.count(h.keyId) ? RIGHTS_VALID : RIGHTS_NOT_ACQUIRED;
    }

    // Checks only that the session is open; no use is counted or reserved.
    int consumeRights(int, DecryptSessionRecord& s, int, bool) override {
        return known(s) ? 0 : DRM_ERROR_SESSION_NOT_OPENED;
    }
    int setPlaybackStatus(int, DecryptSessionRecord& s, int, int64_t) override {
        return known(s) ? 0 : DRM_ERROR_SESSION_NOT_OPENED;
    }
    bool validateOutputAction(int, const std::string&, int, const DrmOutputAction&) override { return false; }

    int removeContentRights(int, const std::string& path) override {
        Header h;
        if (!readHeaderAt(path, &h)) return DRM_ERROR_UNKNOWN;
        std::lock_guard<std::mutex> lock(mMutex);
        // The key goes by its id, so every other file encrypted under it loses its rights too.
        // Removing it a second time gives DRM_ERROR_NO_LICENSE.
        return mKeys.erase(h.keyId) ? DRM_NO_ERROR : DRM_ERROR_NO_LICENSE;
    }
    int removeAllContentRights(int) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mKeys.clear();
        return DRM_NO_ERROR;
    }

    int openConversion(int, int) override { return DRM_ERROR_CANNOT_HANDLE; }
    std::unique_ptr<DrmConvertedStatus> convertData(int, int, const DrmBuffer&) override { return nullptr; }
    std::unique_ptr<DrmConvertedStatus> closeConversion(int, int) override { return nullptr; }

    std::unique_ptr<DrmSupportInfo> getSupportInfo(int) override {
        auto info = std::make_unique<DrmSupportInfo>();
        info->description = "Clear key AES-128-CTR";
        info->fileSuffixes = {".kwck"};
        info->mimeTypes = {kMime};
        return info;
    }

    // The header is expected at offset, not at the start of the file, so content may sit inside a
    // larger one. The record must already carry its decryptId, since the session is stored under
    // it.
    int openDecryptSession(int, DecryptSessionRecord& s, int fd, int64_t offset, int64_t length,
                           const char* mime) override {
        Header h;
        if (offset < 0 || !readHeader(fd, offset, &h)) return DRM_ERROR_CANNOT_HANDLE;
        std::lock_guard<std::mutex> lock(mMutex);
        auto key = mKeys.find(h.keyId);
        if (key == mKeys.end()) return DRM_ERROR_NO_LICENSE;
        // The caller's descriptor is only lent for the call.
        int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        // Duplicating is the last step that can fail, so no error return has a descriptor to
        // close.
        if (own < 0) return DRM_ERROR_UNKNOWN;
        Session& session = mSessions[s.decryptId];
        // The session covers the encrypted bytes only. Offset 1000 and length 5036 give start 1036
        // and length 5000; a negative length gives -1.
        session = Session{
            own, offset + kHeaderBytes, length > kHeaderBytes ? length - kHeaderBytes : -1, key->second, h.iv,
            {}};
        s.mimeType = kMime;
        s.decryptApiType = 0;
        s.status = 1;
        return DRM_NO_ERROR;
    }

    int openDecryptSession(int, DecryptSessionRecord&, const char*, const char*) override {
        return DRM_ERROR_CANNOT_HANDLE;
    }

    int openDecryptSession(int, DecryptSessionRecord& s, const DrmBuffer& buffer,
                           const std::string&) override {
        Header h;
        if (!buffer.data || !parseHeader(buffer.data, static_cast<size_t>(buffer.length), &h))
            return DRM_ERROR_CANNOT_HANDLE;
        std::lock_guard<std::mutex> lock(mMutex);
        auto key = mKeys.find(h.keyId);
        if (key == mKeys.end()) return DRM_ERROR_NO_LICENSE;
        // Only the header is taken from the buffer. With no descriptor, pread refuses the session,
        // and the content has to come through decrypt.
        mSessions[s.decryptId] = Session{-1, 0, -1, key->second, h.iv, {}};
        s.mimeType = kMime;
        s.decryptApiType = 1;
        s.status = 1;
        return DRM_NO_ERROR;
    }

    int closeDecryptSession(int, std::unique_ptr<DecryptSessionRecord> s) override {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mSessions.find(s->decryptId);
        if (it == mSessions.end()) return DRM_ERROR_SESSION_NOT_OPENED;
        // The lock is held here and throughout pread, so the descriptor cannot be closed, and its
        // number reused, in the middle of a read.
        if (it->second.fd >= 0) ::close(it->second.fd);
        mSessions.erase(it);
        return DRM_NO_ERROR;
    }

    int initializeDecryptUnit(int, DecryptSessionRecord& s, int unit, const DrmBuffer& header) override {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mSessions.find(s.decryptId);
        if (it == mSessions.end()) return DRM_ERROR_SESSION_NOT_OPENED;
        Block key = it->second.key;
        // An empty header gives the unit the session's key; a 16-byte one names another stored
        // key, which must already be there.
        if (header.length > 0) {
            if (header.length != 16) return DRM_ERROR_UNKNOWN;
            Block id;
            std::memcpy(id.data(), header.data, 16);
            auto k = mKeys.find(id);
            if (k == mKeys.end()) return DRM_ERROR_NO_LICENSE;
            key = k->second;
        }
        // Initializing a unit again replaces its key.
        it->second.units[unit] = key;
        return DRM_NO_ERROR;
    }

    int decrypt(int, DecryptSessionRecord& s, int unit, const DrmBuffer& in, DrmOutputBuffer* out,
                const DrmBuffer* iv) override {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mSessions.find(s.decryptId);
        if (it == mSessions.end()) return DRM_ERROR_SESSION_NOT_OPENED;
        auto u = it->second.units.find(unit);
        if (u == it->second.units.end()) return DRM_ERROR_DECRYPT_UNIT_NOT_INITIALIZED;
        // Each call starts at this counter, and nothing carries over from the call before. A
        // caller that splits a stream must pass the advanced counter itself: after a first piece
        // of 32 bytes, the next one needs the counter plus 2.
        Block counter = it->second.iv;
        if (iv) {
            if (iv->length != 16) return DRM_ERROR_DECRYPT;
            std::memcpy(counter.data(), iv->data, 16);
        }
        // The length is still the capacity at this point and becomes the number of bytes written
        // only on success.
        if (in.length > out->length) return DRM_ERROR_DECRYPT;
        if (!ctr(u->second, counter, 0, in.data, out->data, in.length)) return DRM_ERROR_DECRYPT;
        out->length = in.length;
        return DRM_NO_ERROR;
    }

    int finalizeDecryptUnit(int, DecryptSessionRecord& s, int unit) override {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mSessions.find(s.decryptId);
        if (it == mSessions.end()) return DRM_ERROR_SESSION_NOT_OPENED;
        return it->second.units.erase(unit) ? DRM_NO_ERROR : DRM_ERROR_DECRYPT_UNIT_NOT_INITIALIZED;
    }

    int pread(int, DecryptSessionRecord& s, void* buffer, int count, int64_t offset) override {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mSessions.find(s.decryptId);
        if (it == mSessions.end() || it->second.fd < 0 || offset < 0 || count < 0) return -1;
        const Session& session = it->second;
        int64_t want = count;
        // Keeps the read inside the session. With length 5000, a count of 100 at offset 4990
        // becomes 10, and at offset 6000 it becomes 0, which the caller sees as the end. Without a
        // known length the end of the file is the limit.
        if (session.length >= 0)
            want = std::max<int64_t>(0, std::min<int64_t>(want, session.length - offset));
        // Read into the caller's buffer and decrypt there: CTR works in place.
        auto* out = static_cast<uint8_t*>(buffer);
        ssize_t got = want ? ::pread(session.fd, out, static_cast<size_t>(want), session.start + offset) : 0;
        if (got < 0) return -1;
        // Uses the session's own key and counter, so no unit has to be initialized for pread. Only
        // the bytes actually read are decrypted, as a read may return fewer than asked for.
        if (!ctr(session.key, session.iv, static_cast<uint64_t>(offset), out, out, static_cast<int>(got)))
            return DRM_ERROR_DECRYPT;
        return static_cast<int>(got);
    }

  private:
    // What an open session needs, independent of mKeys. The descriptor is the session's own
    // duplicate, or -1 if it was opened from a buffer, and start is the file position of the first
    // encrypted byte.
    struct Session {
        int fd = -1;
        int64_t start = 0;
        int64_t length = -1;  // -1: to the end of the file
        Block key{};
        Block iv{};
        std::map<int, Block> units;
    };

    // Takes mMutex itself, so it must not be called with the lock held: the mutex is not
    // recursive.
    bool known(const DecryptSessionRecord& s) {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSessions.count(s.decryptId) != 0;
    }

    // Guards both maps. decrypt and pread hold it to their end, because they work on a session
    // inside the map that a close would erase.
    std::mutex mMutex;
    std::map<Block, Block> mKeys;
    std::map<int, Session> mSessions;
};

}  // namespace
}  // namespace velto

// C linkage keeps the plain name that dlsym looks up, and default visibility keeps it exported
// even if the library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) velto::IDrmEngine* create() {
    return new velto::ClearKeyEngine();
}
// The virtual destructor of IDrmEngine makes this delete run the engine's own cleanup.
extern "C" __attribute__((visibility("default"))) void destroy(velto::IDrmEngine* engine) {
    delete engine;
}
