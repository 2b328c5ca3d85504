// The clear-key engine end to end: content decrypted through keywarden
// must equal what OpenSSL itself makes of the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "keywarden/support/AesCtr.h"
#include "keywarden/support/StandardRoot.h"

namespace kwtest {
namespace {

using platform::Parcel;

// The same type goes with the stored key and with the open by descriptor.
constexpr const char* kClearMime = "application/x-keywarden-clearkey";
constexpr size_t kMiB = 1024 * 1024;

// The counter after blocks 16-byte blocks, big-endian.
std::vector<uint8_t> advance(const uint8_t* iv, uint64_t blocks) {
    // Adds from the last byte towards the first, taking one byte of blocks per step and moving the
    // carry into what is left. With a last byte of 0xf0 and 0x20 blocks, the sum is 0x110: the
    // byte becomes 0x10 and the next one gains 1. A carry out of the first byte is dropped, so the
    // counter wraps.
    std::vector<uint8_t> c(iv, iv + 16);
    for (int i = 15; i >= 0 && blocks; --i) {
        uint64_t sum = c[i] + (blocks & 0xff);
        c[i] = static_cast<uint8_t>(sum);
        blocks = (blocks >> 8) + (sum >> 8);
    }
    return c;
}

class ClearKeyTest : public KeywardenTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "decrypting needs a client running as the media uid (root required)";
        KeywardenTest::SetUp();
        RAND_bytes(mKeyId, 16);
        RAND_bytes(mKey, 16);
        RAND_bytes(mIv, 16);
        // The last byte wraps after 16 blocks, so the carry already matters from byte 256 of the
        // content.
        mIv[15] = 0xf0;  // the counter carries across a byte boundary early on
        mPlain.resize(kMiB);
        RAND_bytes(mPlain.data(), static_cast<int>(mPlain.size()));
        mCipher = aesCtr(mKey, mIv, mPlain);  // CTR: encrypting is the same operation
        // The encrypted data starts at byte 36, after the tag, key id and IV. mFileSize counts
        // this header, while the pread offsets in the test below count plain bytes from 0.
        std::string file = "KWCK";
        file.append(reinterpret_cast<char*>(mKeyId), 16);
        file.append(reinterpret_cast<char*>(mIv), 16);
        file.append(mCipher.begin(), mCipher.end());
        mRoot->writeFile("/data/media/song.kwck", file);
        mFileSize = static_cast<int64_t>(file.size());
    }

    // Stores the key under its id: 32 bytes, the id first and then the key. The id must be the one
    // written into the file, or the file's content has no matching key.
    Reply storeKey(platform::IBinder& service) {
        return call(service, 12, [&](Parcel& p) {
            p.writeInt32(5);
            p.writeInt32(32);
            p.write(mKeyId, 16);
            p.write(mKey, 16);
            p.writeString8(kClearMime);
            for (int i = 0; i < 4; ++i) p.writeString8("");
        });
    }

    uint8_t mKeyId[16], mKey[16], mIv[16];
    std::vector<uint8_t> mPlain, mCipher;
    int64_t mFileSize = 0;
};

// Reads a 32-bit number in the machine's byte order. It does not check the length, so the caller
// must know that four bytes exist at that place; memcpy makes an unaligned offset acceptable.
int32_t word(const std::vector<uint8_t>& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST_F(ClearKeyTest, CheckRightsFollowsTheStoredKey) {
    // Asks by path, and the answer changes as the key is stored and removed while the file stays
    // the same.
    auto check = [&] {
        Reply r = call(*mService, 15, [](Parcel& p) {
            p.writeInt32(5);
            p.writeString8("/data/media/song.kwck");
            p.writeInt32(1);
        });
        return word(r.bytes, 0);
    };
    // Code 19 names the file whose key goes, while code 20 sends no path. The test stores the key
    // again between the two, so that the second removal has something to remove.
    auto remove = [&](uint32_t code) {
        Reply r = call(*mService, code, [code](Parcel& p) {
            p.writeInt32(5);
            if (code == 19) p.writeString8("/data/media/song.kwck");
        });
        return word(r.bytes, 0);
    };
    EXPECT_EQ(check(), 3);  // not acquired
    EXPECT_EQ(hex(storeKey(*mService).bytes), hex(WireBytes().i32(0).bytes()));
    EXPECT_EQ(check(), 0);  // valid
    EXPECT_EQ(remove(19), 0);
    EXPECT_EQ(check(), 3);
    storeKey(*mService);
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(remove(20), 0);
    EXPECT_EQ(check(), 3);
}

TEST_F(ClearKeyTest, DescriptorAndRunDecryptLikeOpenSsl) {
    // The key is stored before the child starts, from the test process; only the reading and
    // decrypting run as the media uid.
    ASSERT_EQ(word(storeKey(*mService).bytes, 0), 0);
    std::string path = mRoot->path() + "/data/media/song.kwck";
    std::string socket = mDaemon->socketPath();
    std::vector<uint8_t> packed;
    ASSERT_TRUE(runAsUid(
        1013,
        [&] {
            // The child packs five replies that the checks below pick by index: the open, the
            // joined pread pieces, the unaligned read, the unit's initialization and the joined
            // decrypt pieces.
            std::vector<uint8_t> out;
            auto service = platform::connectService(socket);
            if (!service) return out;
            Reply open = call(*service, 25, [&](Parcel& p) {
                p.writeInt32(5);
                p.writeFileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC), true);
                p.writeInt64(0);
                p.writeInt64(mFileSize);
                p.writeString8(kClearMime);
            });
            packReply(open, &out);
            // With a reply too short to hold an id, the session is -1 and the child goes on, so
            // the failure is reported by the parent.
            int32_t session = open.bytes.size() >= 4 ? word(open.bytes, 0) : -1;
            // The whole file through pread, in pieces as large as allowed.
            Reply whole;
            // The 1048576 bytes do not fit one call of at most 1040384, so a full first piece
            // leaves 8192 for the second. The offset moves by what was really returned, and an
            // error or an empty piece ends the loop instead of repeating it forever.
            for (size_t at = 0; at < mPlain.size();) {
                Reply piece = call(*service, 32, [&](Parcel& p) {
                    p.writeInt32(5);
                    writeSession(p, session);
                    p.writeInt32(1040384);
                    p.writeInt64(static_cast<int64_t>(at));
                });
                int32_t n = piece.bytes.size() >= 4 ? word(piece.bytes, 0) : -1;
                if (n <= 0) break;
                // The first four bytes are the length; the data follows.
                whole.bytes.insert(whole.bytes.end(), piece.bytes.begin() + 4, piece.bytes.begin() + 4 + n);
                at += static_cast<size_t>(n);
            }
            packReply(whole, &out);
            // An unaligned read in the middle.
            packReply(call(*service, 32,
                           [&](Parcel& p) {
                               p.writeInt32(5);
                               writeSession(p, session);
                               p.writeInt32(1000);
                               // 12345 is 771 * 16 + 9, so the read starts nine bytes into a
                               // cipher block and the engine has to skip part of its key stream.
                               p.writeInt64(12345);
                           }),
                      &out);
            // The encrypted run itself through decrypt, half a MiB per call,
            // each with the counter of its first block as the IV.
            packReply(call(*service, 29,
                           [&](Parcel& p) {
                               p.writeInt32(5);
                               writeSession(p, session);
                               p.writeInt32(1);
                               p.writeInt32(16);
                               // The unit's header is the key id alone.
                               p.write(mKeyId, 16);
                           }),
                      &out);
            Reply run;
            for (size_t at = 0; at < mCipher.size(); at += kMiB / 2) {
                // The second piece starts at byte 524288, which is 32768 blocks on. With the first
                // piece's IV it would decrypt to the wrong bytes.
                auto iv = advance(mIv, at / 16);
                Reply piece = call(*service, 30, [&](Parcel& p) {
                    p.writeInt32(5);
                    writeSession(p, session);
                    p.writeInt32(1);
                    // First the output capacity, then the data length. They are equal because CTR
                    // output is as long as its input.
                    p.writeInt32(static_cast<int32_t>(kMiB / 2));
                    p.writeInt32(static_cast<int32_t>(kMiB / 2));
                    p.write(mCipher.data() + at, kMiB / 2);
                    p.writeInt32(16);
                    p.write(iv.data(), 16);
                });
                // A good reply starts with status 0 and a length, eight bytes in all. A failed
                // piece ends the run, and the shorter result then differs from the reference.
                if (piece.bytes.size() < 8 || word(piece.bytes, 0) != 0) break;
                run.bytes.insert(run.bytes.end(), piece.bytes.begin() + 8, piece.bytes.end());
            }
            packReply(run, &out);
            return out;
        },
        &packed));
    auto replies = unpackReplies(packed);
    ASSERT_EQ(replies.size(), 5u);
    ASSERT_GE(replies[0].bytes.size(), 4u) << "no session opened";
    // The reference comes from OpenSSL in this process. Comparing it with the original plain text
    // first shows that the reference itself is right before the daemon's output is measured
    // against it.
    std::vector<uint8_t> reference = aesCtr(mKey, mIv, mCipher);
    ASSERT_EQ(reference, mPlain);
    EXPECT_TRUE(replies[1].bytes == reference) << "pread differs, " << replies[1].bytes.size() << " bytes";
    // The size has to be settled before the comparison below, which would otherwise run over the
    // end of a short or overlong reply.
    ASSERT_EQ(replies[2].bytes.size(), 4u + 1000u);
    EXPECT_EQ(word(replies[2].bytes, 0), 1000);
    EXPECT_TRUE(std::equal(replies[2].bytes.begin() + 4, replies[2].bytes.end(), reference.begin() + 12345));
    EXPECT_EQ(hex(replies[3].bytes), hex(WireBytes().i32(0).bytes()));
    EXPECT_TRUE(replies[4].bytes == reference) << "decrypt differs, " << replies[4].bytes.size() << " bytes";
}

}  // namespace
}  // namespace kwtest
