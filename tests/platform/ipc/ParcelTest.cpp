// The parcel's byte layout is a wire format peers depend on; reading a
// hostile parcel must never step outside its data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "platform/ipc/Parcel.h"

namespace platform {
namespace {

// Prints the whole parcel in memory order, two digits a byte, regardless of the read position.
std::string hexOf(const Parcel& p) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < p.dataSize(); ++i) {
        out += digits[p.data()[i] >> 4];
        out += digits[p.data()[i] & 15];
    }
    return out;
}

// Gives the parcel bytes alone, with no record of objects, as a peer could send them.
Parcel fromBytes(const std::vector<uint8_t>& bytes) {
    Parcel p;
    p.setData(bytes.data(), bytes.size());
    return p;
}

// The expected bytes are literals and not the result of a read back, so a change made to writer
// and reader alike still fails. Two tests share the table: one on ordinary parcels, one after a
// buffer has been dirtied.
struct LayoutCase {
    const char* what;
    std::function<void(Parcel&)> write;
    const char* hex;
};

std::vector<LayoutCase> layoutCases() {
    // A string is a length word, its characters, a NUL, then zeros up to a multiple of 4. "abc"
    // needs 3 + 1 = 4 bytes and fills one word; "abcd" needs 5 and takes two. A String16 counts
    // 16-bit units: "ab" is 4 bytes plus a 2-byte NUL, padded to 8.
    return {
        {"int32 little-endian", [](Parcel& p) { p.writeInt32(0x01020304); }, "04030201"},
        {"negative int32", [](Parcel& p) { p.writeInt32(-2); }, "feffffff"},
        {"int64", [](Parcel& p) { p.writeInt64(0x0102030405060708); }, "0807060504030201"},
        {"empty String8: length, NUL, padding", [](Parcel& p) { p.writeString8(""); }, "0000000000000000"},
        {"String8 of 3 fills its word", [](Parcel& p) { p.writeString8("abc"); }, "0300000061626300"},
        {"String8 of 4 takes another word", [](Parcel& p) { p.writeString8("abcd"); },
         "040000006162636400000000"},
        {"raw run padded to 4", [](Parcel& p) { p.write("xyzzy", 5); }, "78797a7a79000000"},
        {"empty raw run", [](Parcel& p) { p.write("", 0); }, ""},
        {"String16", [](Parcel& p) { p.writeString16(u"ab"); }, "020000006100620000000000"},
        {"interface token", [](Parcel& p) { p.writeInterfaceToken("d.I"); },
         "000000000300000064002e0049000000"},
        {"null binder object", [](Parcel& p) { p.writeStrongBinder(nullptr); },
         "852a62737f01000000000000000000000000000000000000"},
    };
}

TEST(ParcelTest, WritesTheWireLayout) {
    for (const auto& c : layoutCases()) {
        SCOPED_TRACE(c.what);
        Parcel p;
        c.write(p);
        EXPECT_EQ(hexOf(p), c.hex);
    }
}

// Buffers are reused without being cleared: nothing of an earlier message
// may show through padding, terminators or unused object fields.
TEST(ParcelTest, ReusedBuffersShowNothingOfEarlierMessages) {
    for (const auto& c : layoutCases()) {
        SCOPED_TRACE(c.what);
        {
            // The inner scope matters: it destroys this parcel first, so the next one may be
            // handed the same buffer full of 0xab. A byte the writer forgets to clear then shows
            // as ab in the hex.
            Parcel dirty;
            std::vector<uint8_t> junk(256 * 1024, 0xab);
            dirty.write(junk.data(), junk.size());
        }
        Parcel p;
        c.write(p);
        EXPECT_EQ(hexOf(p), c.hex);
    }
}

TEST(ParcelTest, RunsFilledInPlaceKeepOnlyWhatWasUsed) {
    {
        Parcel dirty;
        std::vector<uint8_t> junk(256 * 1024, 0xab);
        dirty.write(junk.data(), junk.size());
    }
    Parcel p;
    p.writeInt32(0);
    size_t run = p.dataSize();
    // Reserves more than is needed. finishInplace then cuts the run that began at offset 4 down to
    // 5 bytes and zeroes the padding, and the length word written first as 0 is patched at offset
    // 0. The result is 4 + 8 = 12 bytes.
    uint8_t* room = p.writeInplace(100);
    std::memcpy(room, "xyzzy", 5);
    p.finishInplace(run, 5);
    p.replaceInt32(0, 5);
    EXPECT_EQ(hexOf(p), "0500000078797a7a79000000");
    // A run that ends up empty leaves nothing behind it.
    size_t second = p.dataSize();
    p.writeInplace(64);
    p.finishInplace(second, 0);
    EXPECT_EQ(p.dataSize(), second);
}

TEST(ParcelTest, ReadsBackWhatWasWritten) {
    Parcel p;
    p.writeInt32(-7);
    p.writeInt64(-1234567890123);
    p.writeString8("hello");
    p.write("run", 3);
    p.writeString8("");
    p.writeInterfaceToken("drm.X");
    // Writing leaves the position at the end, so it goes back to 0 first. The reads must follow
    // the order of the writes, as the parcel does not record types.
    p.setDataPosition(0);
    EXPECT_EQ(p.readInt32(), -7);
    EXPECT_EQ(p.readInt64(), -1234567890123);
    EXPECT_EQ(p.readString8(), "hello");
    const void* run = p.readInplace(3);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(run), 3), "run");
    EXPECT_EQ(p.readString8(), "");
    EXPECT_TRUE(p.enforceInterface("drm.X"));
    // Nothing is left over, so the reads skipped the same padding that the writes added.
    EXPECT_EQ(p.dataAvail(), 0u);
}

TEST(ParcelTest, MalformedStringsReadAsEmptyAndEndTheParcel) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The lengths fail in different ways. A length of 4 followed by 4 bytes lacks the fifth for
    // the NUL; a length of 2 finds 'c' where the NUL belongs; 0x7fffffff would overflow 32-bit
    // arithmetic once the NUL is added.
    std::vector<Case> cases = {
        {"negative length", {0xff, 0xff, 0xff, 0xff, 'a', 0, 0, 0}},
        {"length past the end", {0x10, 0, 0, 0, 'a', 'b', 0, 0}},
        {"no room for the NUL", {0x04, 0, 0, 0, 'a', 'b', 'c', 'd'}},
        {"missing NUL", {0x02, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"huge length", {0xff, 0xff, 0xff, 0x7f}},
        {"short length word", {0x01, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Parcel p = fromBytes(c.bytes);
        // Starts non-empty to show that a failed read clears the caller's string.
        std::string s = "x";
        EXPECT_NE(p.readString8(&s), OK);
        EXPECT_EQ(s, "");
        // A failed read uses up the rest, so later reads give zero and do not pick up bytes from
        // the middle of a broken field.
        EXPECT_EQ(p.dataAvail(), 0u);
        EXPECT_EQ(p.readInt32(), 0);
    }
}

TEST(ParcelTest, ShortReadsYieldZeroAndNullWithoutOverrun) {
    Parcel p = fromBytes({1, 2, 3});
    EXPECT_EQ(p.readInt32(), 0);
    EXPECT_EQ(p.readInt64(), 0);
    Parcel q = fromBytes({1, 2, 3, 4, 5});
    EXPECT_EQ(q.readInplace(6), nullptr);
    EXPECT_EQ(q.dataAvail(), 0u);
    Parcel r = fromBytes({1, 2, 3, 4, 5});
    // A run that fits but whose padding does not still reads.
    ASSERT_NE(r.readInplace(5), nullptr);
    EXPECT_EQ(r.dataAvail(), 0u);
    // The largest size_t: rounding it up to a multiple of 4 wraps round to 0, so a check on the
    // padded size alone would let it through.
    EXPECT_EQ(r.readInplace(static_cast<size_t>(-1)), nullptr);
}

TEST(ParcelTest, TokenMustMatchExactly) {
    // Near misses: one letter short, the last letter in the wrong case, no name at all, and one
    // character too long.
    for (const char* other :
         {"drm.IDrmManagerServic", "drm.IDrmManagerServicE", "", "drm.IDrmManagerService2"}) {
        SCOPED_TRACE(other);
        Parcel p;
        p.writeInterfaceToken(other);
        p.setDataPosition(0);
        EXPECT_FALSE(p.enforceInterface("drm.IDrmManagerService"));
    }
    Parcel empty;
    EXPECT_FALSE(empty.enforceInterface("drm.IDrmManagerService"));
}

// A descriptor is accepted because the parcel has a record of the object, not because the bytes
// look like one.
TEST(ParcelTest, ObjectBytesInPlainDataAreNotDescriptors) {
    int fd = ::open("/dev/null", O_RDONLY);
    Parcel real;
    real.writeFileDescriptor(fd, true);
    // The same 24 bytes copied as plain data carry no object.
    Parcel forged = fromBytes(std::vector<uint8_t>(real.data(), real.data() + real.dataSize()));
    EXPECT_EQ(forged.readFileDescriptor(), -1);
    real.setDataPosition(0);
    EXPECT_EQ(real.readFileDescriptor(), fd);
}

TEST(ParcelTest, ReceivedObjectsAreValidatedAndRenumbered) {
    Parcel sent;
    sent.writeInt32(1);
    sent.writeFileDescriptor(0);
    std::vector<uint8_t> bytes(sent.data(), sent.data() + sent.dataSize());

    int fd = ::open("/dev/null", O_RDONLY);
    Parcel ok;
    // The int32 takes bytes 0 to 3, so the object sits at offset 4. Its bytes hold descriptor 0,
    // the sender's number; reading gives fd, the number valid on this side.
    ASSERT_EQ(ok.adoptReceived(bytes, {4}, {fd}), OK);
    EXPECT_EQ(ok.readInt32(), 1);
    EXPECT_EQ(ok.readFileDescriptor(), fd);

    struct Bad {
        const char* what;
        std::vector<uint32_t> objects;
        size_t fds;
    };
    // The data is 4 + 24 = 28 bytes, so an object at 8 would end at 32. Offset 0 is aligned and in
    // range but holds the plain int32. Descriptors and objects must match one to one, hence the
    // cases with none and with two.
    for (const Bad& b : std::vector<Bad>{{"misaligned", {2}, 1},
                                         {"past the end", {8}, 1},
                                         {"descriptor missing", {4}, 0},
                                         {"descriptor left over", {4}, 2},
                                         {"not an object", {0}, 1}}) {
        SCOPED_TRACE(b.what);
        std::vector<int> fds;
        for (size_t i = 0; i < b.fds; ++i) fds.push_back(::open("/dev/null", O_RDONLY));
        Parcel p;
        EXPECT_EQ(p.adoptReceived(bytes, b.objects, fds), BAD_VALUE);
        // adoptReceived owns the descriptors even when it refuses them. The parcel is still alive
        // here, so it is the refusal that must have closed them, not the destructor.
        for (int f : fds) EXPECT_EQ(::fcntl(f, F_GETFD), -1) << "descriptor " << f << " leaked";
    }
}

}  // namespace
}  // namespace platform
