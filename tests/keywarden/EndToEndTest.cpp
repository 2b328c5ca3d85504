// The daemon as clients see it: a real keywarden process on a temporary
// root, spoken to over its socket, every reply compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "keywarden/support/StandardRoot.h"
#include "platform/ipc/Binder.h"

namespace kwtest {
namespace {

using platform::Parcel;

// One request and the complete reply it must produce. The fill function writes the fields in wire
// order, and an empty WireBytes means that the reply has no bytes at all, not even a zero count.
struct Case {
    const char* what;
    uint32_t code;
    std::function<void(Parcel&)> fill;
    WireBytes expected;
};

// Cases run in order against the same service, so state left by one is seen by the next. The trace
// names the failing case, and comparing hex text makes a mismatch readable.
void runCases(platform::IBinder& service, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = call(service, c.code, c.fill);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(hex(r.bytes), hex(c.expected.bytes()));
    }
}

// Shorthand for the many replies that are a single 32-bit value.
WireBytes i32(int32_t v) {
    return WireBytes().i32(v);
}

// The order of the table matters for the conversion cases: 21 opens id 1, 22 feeds it, 23 closes
// it and the second 23 finds it gone. A case that opens another conversion ahead of them would
// shift the id.
TEST_F(KeywardenTest, UnprotectedTransactionsReplyInTheirLayout) {
    const std::string alphaMime = "application/x-alpha";
    std::vector<Case> cases = {
        {"2 releaseUniqueId", 2, [](Parcel& p) { p.writeInt32(5); }, WireBytes()},
        {"3 attachClient", 3, [](Parcel& p) { p.writeInt32(5); }, WireBytes()},
        {"4 detachClient", 4, [](Parcel& p) { p.writeInt32(5); }, WireBytes()},
        {"5 setEventListener null", 5,
         [](Parcel& p) {
             p.writeInt32(5);
             // A null binder is a valid argument here and still gets a status of 0.
             p.writeStrongBinder(nullptr);
         },
         i32(0)},
        {"7 constraints: a value with its NUL, a key without", 7,
         [](Parcel& p) {
             // Each entry goes out as key, length and bytes. The value "abc" has length 4 because
             // its NUL is counted, while the key "none" has length 0 and no bytes after it.
             p.writeInt32(5);
             p.writeString8("/m/song.tst");
             p.writeInt32(1);
         },
         WireBytes().i32(2).str("abc").i32(4).raw(std::string("abc\0", 4)).str("none").i32(0)},
        {"7 constraints without an engine", 7,
         [](Parcel& p) {
             p.writeInt32(5);
             // No engine declares .zzz, and the reply is then empty rather than a count of zero.
             p.writeString8("/m/song.zzz");
             p.writeInt32(1);
         },
         WireBytes()},
        {"8 metadata", 8,
         [](Parcel& p) {
             p.writeInt32(5);
             // As with the constraints, the length 5 covers the four letters of "Song" and the
             // NUL.
             p.writeString8("/m/song.tst");
         },
         WireBytes().i32(1).str("title").i32(5).raw(std::string("Song\0", 5))},
        {"9 canHandleContent by path", 9,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/song.tst");
             p.writeString8("");
         },
         i32(1)},
        {"9 canHandleContent, empty path: the MIME type alone", 9,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("");
             // Alpha declares this type in lower case, so the match has to ignore case.
             p.writeString8("APPLICATION/X-ALPHA");
         },
         i32(1)},
        {"9 canHandleContent, no suffix match: any engine may say yes", 9,
         [](Parcel& p) {
             p.writeInt32(5);
             // No suffix matches, so the engines themselves are asked and one accepts this path.
             // The next case has the same extension but a path that all of them decline, which
             // gives 0.
             p.writeString8("/m/song.zzz");
             p.writeString8("");
         },
         i32(1)},
        {"9 canHandleContent, nobody", 9,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/x.zzz");
             p.writeString8("");
         },
         i32(0)},
        {"10 processInfo: \"NULL\" reaches the engine empty", 10,
         [&](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(7);
             // The length of the data run comes first, then exactly that many bytes, then the MIME
             // type and the number of attribute pairs.
             p.writeInt32(5);
             p.write("hello", 5);
             p.writeString8(alphaMime);
             p.writeInt32(2);
             p.writeString8("a");
             // On the wire "NULL" stands for an empty string. The engine echoes what it received
             // as "hello|a=;b=v;", 13 bytes, with nothing after "a=".
             p.writeString8("NULL");
             p.writeString8("b");
             p.writeString8("v");
         },
         WireBytes().i32(1).i32(7).str(alphaMime).i32(13).raw("hello|a=;b=v;")},
        {"10 processInfo, no data run and no engine", 10,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(7);
             // A run of length zero has no bytes after it; the MIME type follows directly.
             p.writeInt32(0);
             p.writeString8("application/none");
             p.writeInt32(0);
         },
         WireBytes()},
        {"11 acquireInfo: an empty value goes out as \"NULL\"", 11,
         [&](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(3);
             p.writeString8(alphaMime);
             p.writeInt32(2);
             p.writeString8("k");
             // The reverse of the processInfo case: an empty value the engine hands back is
             // written as "NULL" in the reply.
             p.writeString8("");
             p.writeString8("m");
             p.writeString8("x");
         },
         WireBytes()
             .i32(3)
             .i32(8)
             .raw("acquired")
             .str(alphaMime)
             .i32(2)
             .str("k")
             .str("NULL")
             .str("m")
             .str("x")},
        {"12 storeRights routed by MIME in another case", 12,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(6);
             p.write("RIGHTS", 6);
             // Beta declares this type as "Application/X-Beta", so routing must ignore case here
             // too.
             p.writeString8("application/x-beta");
             // The four strings are account, subscription, rights path and content path. The two
             // "NULL" ones must reach Beta empty, which the log check after the table confirms.
             p.writeString8("NULL");
             p.writeString8("sub");
             p.writeString8("NULL");
             p.writeString8("/c");
         },
         i32(7)},
        {"12 storeRights without an engine", 12,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(0);
             p.writeString8("application/none");
             // The request is complete even though no engine will take it, so the -2000 comes from
             // routing and not from a short parcel.
             for (int i = 0; i < 4; ++i) p.writeString8("");
         },
         i32(-2000)},
        {"13 mime type, no descriptor", 13,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/song.tst");
             // Zero says that no descriptor follows; a 1 would be followed by one.
             p.writeInt32(0);
         },
         WireBytes().str("alpha/type")},
        {"13 routing: the first description that says yes", 13,
         [](Parcel& p) {
             p.writeInt32(5);
             // Both Alpha and Beta declare .dup, so the suffix alone cannot decide. Alpha is asked
             // first and accepts this path.
             p.writeString8("/m/alpha.dup");
             p.writeInt32(0);
         },
         WireBytes().str("alpha/type")},
        {"13 routing: passed over by Alpha, taken by Beta", 13,
         [](Parcel& p) {
             p.writeInt32(5);
             // Alpha declines this one, and the search goes on to Beta instead of ending at the
             // first suffix match.
             p.writeString8("/m/other.dup");
             p.writeInt32(0);
         },
         WireBytes().str("beta/type")},
        {"13 routing: upper-case extension", 13,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/song.TST");
             p.writeInt32(0);
         },
         WireBytes().str("alpha/type")},
        {"13 no engine", 13,
         [](Parcel& p) {
             p.writeInt32(5);
             // Here the missing engine shows as an empty string, which still takes up bytes in the
             // reply, unlike codes 7 and 10 where nothing is written.
             p.writeString8("/m/song.zzz");
             p.writeInt32(0);
         },
         WireBytes().str("")},
        {"14 object type by path", 14,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/song.tst");
             p.writeString8("");
         },
         i32(3)},
        {"14 object type by MIME first", 14,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/song.tst");
             // The two arguments point to different engines: .tst alone would give Alpha's 3, so
             // the 4 proves that the MIME type is tried before the path.
             p.writeString8("application/x-beta");
         },
         i32(4)},
        {"14 no engine", 14,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/x.zzz");
             p.writeString8("");
         },
         i32(0)},
        {"15 checkRights", 15,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/song.tst");
             p.writeInt32(1);
         },
         i32(2)},
        {"15 checkRights without an engine", 15,
         [](Parcel& p) {
             p.writeInt32(5);
             // Without an engine this call answers 1, not the 0 or -2000 that others use, so the
             // default must be kept per call.
             p.writeString8("/m/x.zzz");
             p.writeInt32(1);
         },
         i32(1)},
        {"18 validateOutputAction", 18,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/song.tst");
             p.writeInt32(1);
             p.writeInt32(2);
             p.writeInt32(3);
         },
         i32(1)},
        {"18 validateOutputAction without an engine", 18,
         [](Parcel& p) {
             p.writeInt32(5);
             // With no engine to ask, the action is refused with 0.
             p.writeString8("/m/x.zzz");
             p.writeInt32(1);
             p.writeInt32(2);
             p.writeInt32(3);
         },
         i32(0)},
        {"19 removeContentRights", 19,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("/m/song.tst");
         },
         i32(0)},
        {"19 removeContentRights without an engine", 19,
         [](Parcel& p) {
             p.writeInt32(5);
             // Removal reports the missing engine with -2000, the same value as storeRights.
             p.writeString8("/m/x.zzz");
         },
         i32(-2000)},
        {"20 removeAllContentRights", 20, [](Parcel& p) { p.writeInt32(5); }, i32(0)},
        {"21 openConversion: the first id is 1", 21,
         [&](Parcel& p) {
             p.writeInt32(5);
             // The id returned here is the one the later conversion cases pass, so it must be the
             // first that this daemon hands out.
             p.writeString8(alphaMime);
         },
         i32(1)},
        {"21 openConversion without an engine", 21,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("application/none");
         },
         i32(-1)},
        {"22 convertData", 22,
         [](Parcel& p) {
             p.writeInt32(5);
             // Conversion id 1, then a run of three bytes. The reply has a status, a 64-bit value
             // and the converted run with its length.
             p.writeInt32(1);
             p.writeInt32(3);
             p.write("abc", 3);
         },
         WireBytes().i32(1).i64(0).i32(3).raw("ABC")},
        {"22 convertData, unknown conversion", 22,
         [](Parcel& p) {
             p.writeInt32(5);
             // Id 9 was never opened, and an unknown conversion gives an empty reply, not an error
             // status.
             p.writeInt32(9);
             p.writeInt32(0);
         },
         WireBytes()},
        {"23 closeConversion: status without data", 23,
         [](Parcel& p) {
             p.writeInt32(5);
             // Closing produces no data, and the reply then ends after the 64-bit value without a
             // length of zero.
             p.writeInt32(1);
         },
         WireBytes().i32(1).i64(3)},
        {"23 closeConversion again: gone", 23,
         [](Parcel& p) {
             p.writeInt32(5);
             // The close above removed the id, so the same request now gets the reply for an
             // unknown conversion.
             p.writeInt32(1);
         },
         WireBytes()},
    };
    runCases(*mService, cases);

    std::string alphaLog = mRoot->readLog("libalpha");
    EXPECT_NE(alphaLog.find("acquireInfo uid=5"), std::string::npos);
    std::string betaLog = mRoot->readLog("libbeta");
    // The data is logged in hex: 524947485453 is "RIGHTS". Account and rights are empty because
    // "NULL" was turned back into an empty string before the engine saw it.
    EXPECT_NE(
        betaLog.find("storeRights uid=5 data=524947485453 mime=application/x-beta account= subscription=sub "
                     "rights= content=/c"),
        std::string::npos)
        << betaLog;
}

TEST_F(KeywardenTest, ListSupportInfoInLoadOrder) {
    Reply r = call(*mService, 24, [](Parcel& p) { p.writeInt32(77); });
    EXPECT_EQ(r.status, 0);
    // Each entry has a suffix count and the suffixes, a MIME count and the types, then the
    // description.
    auto alpha =
        WireBytes().i32(2).str(".tst").str(".dup").i32(1).str("application/x-alpha").str("Alpha").bytes();
    // The type keeps the capitals it was declared with; case is ignored for matching only.
    auto beta =
        WireBytes().i32(2).str(".dup").str(".bet").i32(1).str("Application/X-Beta").str("Beta").bytes();
    auto clear = WireBytes()
                     .i32(1)
                     .str(".kwck")
                     .i32(1)
                     .str("application/x-keywarden-clearkey")
                     .str("Clear key AES-128-CTR")
                     .bytes();
    // /vendor first; the two of /system come in directory order.
    auto expect = [&](const std::vector<uint8_t>& second, const std::vector<uint8_t>& third) {
        // Builds the whole reply for one order of the last two engines: the count 3, the three
        // entries end to end and a closing zero.
        std::vector<uint8_t> all = WireBytes().i32(3).bytes();
        for (const std::vector<uint8_t>* part :
             std::initializer_list<const std::vector<uint8_t>*>{&alpha, &second, &third})
            all.insert(all.end(), part->begin(), part->end());
        auto tail = WireBytes().i32(0).bytes();
        all.insert(all.end(), tail.begin(), tail.end());
        return hex(all);
    };
    std::string got = hex(r.bytes);
    // Directory order is not fixed by the file system, so both orders of the /system engines are
    // accepted, but Alpha must come first in either.
    EXPECT_TRUE(got == expect(beta, clear) || got == expect(clear, beta)) << got;
}

TEST_F(KeywardenTest, AllocateUniqueIdMarksNativeClients) {
    // Alternating the two kinds shows that the mark follows the argument of each request and not
    // the one before.
    for (int i = 0; i < 8; ++i) {
        Reply native = call(*mService, 1, [](Parcel& p) { p.writeInt32(1); });
        Reply plain = call(*mService, 1, [](Parcel& p) { p.writeInt32(0); });
        ASSERT_EQ(native.bytes.size(), 4u);
        ASSERT_EQ(plain.bytes.size(), 4u);
        int32_t n, q;
        // Copied out because a byte buffer need not be aligned for a 32-bit read.
        std::memcpy(&n, native.bytes.data(), 4);
        std::memcpy(&q, plain.bytes.data(), 4);
        // Clearing the low 12 bits must leave exactly 0x1000, so a native id lies between 4096 and
        // 8191 and has no other high bit set.
        EXPECT_EQ(n & ~0xFFF, 0x1000) << n;
        EXPECT_GE(q, 0);
        EXPECT_LT(q, 4096);
    }
}

TEST_F(KeywardenTest, WrongTokenIsRefusedBeforeAnyField) {
    Parcel data, reply;
    data.writeInterfaceToken("drm.ISomethingElse");
    // The field is valid for code 1, so only the token can be the reason for the refusal.
    data.writeInt32(1);
    EXPECT_EQ(mService->transact(1, data, &reply), -1);
    EXPECT_EQ(reply.dataSize(), 0u);

    Parcel empty, reply2;
    // A parcel with no token at all is refused in the same way, and again nothing is written to
    // the reply.
    EXPECT_EQ(mService->transact(15, empty, &reply2), -1);
    EXPECT_EQ(reply2.dataSize(), 0u);
}

TEST_F(KeywardenTest, CodeSixAndUnknownCodesAreUnknownTransactions) {
    // 6 is a gap between codes that are in use, and 0 and 33 lie just outside them.
    for (uint32_t code : {0u, 6u, 33u, 0x7fffffu}) {
        SCOPED_TRACE(code);
        Reply r = call(*mService, code, [](Parcel& p) { p.writeInt32(5); });
        EXPECT_EQ(r.status, platform::UNKNOWN_TRANSACTION);
        EXPECT_TRUE(r.bytes.empty());
    }
    // The service still answers with its descriptor after the unknown codes.
    EXPECT_EQ(mService->interfaceDescriptor(), "drm.IDrmManagerService");
}

TEST_F(KeywardenTest, DescriptorPassedToTheEngineForTheCall) {
    mRoot->writeFile("/data/probe.txt", "descriptor contents");
    int fd = ::open((mRoot->path() + "/data/probe.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Reply r = call(*mService, 11, [&](Parcel& p) {
        p.writeInt32(5);
        p.writeInt32(1);
        p.writeString8("application/x-alpha");
        p.writeInt32(1);
        // Under this key the value is a descriptor in place of a string, so the reader must check
        // the key before it reads the value.
        p.writeString8("FileDescriptorKey");
        p.writeFileDescriptor(fd);
    });
    ::close(fd);
    std::string text(r.bytes.begin(), r.bytes.end());
    // The engine puts what it read into its reply, so finding the text proves that the descriptor
    // was usable in the daemon's process.
    EXPECT_NE(text.find("descriptor contents"), std::string::npos) << hex(r.bytes);

    // Opened again because the first descriptor is closed and its offset may have moved.
    int fd2 = ::open((mRoot->path() + "/data/probe.txt").c_str(), O_RDONLY);
    Reply m = call(*mService, 13, [&](Parcel& p) {
        p.writeInt32(5);
        p.writeString8("/m/song.tst");
        p.writeInt32(1);
        p.writeFileDescriptor(fd2);
    });
    ::close(fd2);
    EXPECT_EQ(hex(m.bytes), hex(WireBytes().str("alpha/type").bytes()));
    // The reply is the same with or without a descriptor, so only the log can show that one
    // arrived.
    EXPECT_NE(mRoot->readLog("libalpha").find("getContentMimeType uid=5 /m/song.tst fd"), std::string::npos);
}

// A length or count taken from the client must be checked before it is used. Some codes fail the
// transaction itself with -22 and leave the reply empty; others succeed with status 0 and put -22
// in the reply.
TEST_F(KeywardenTest, OversizedRunsFailWithoutReachingTheEngine) {
    struct Check {
        const char* what;
        uint32_t code;
        std::function<void(Parcel&)> fill;
        // Kept apart from the reply because the two ways of failing differ in exactly this value.
        int32_t status;
        WireBytes expected;
    };
    std::vector<Check> checks = {
        {"10 run beyond the data", 10,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(1);
             // Claims 64 bytes while only the four of the next field are left.
             p.writeInt32(64);
             p.writeInt32(0);
         },
         -22, WireBytes()},
        {"10 negative run", 10,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(1);
             p.writeInt32(-4);
             // The fields after the bad length are well formed, so the length alone causes the
             // failure.
             p.writeString8("application/x-alpha");
             p.writeInt32(0);
         },
         -22, WireBytes()},
        {"12 run beyond the data", 12,
         [](Parcel& p) {
             p.writeInt32(5);
             // Nothing follows the claimed 1000 bytes, and the caller gets -22 in the reply where
             // processInfo fails the transaction.
             p.writeInt32(1000);
         },
         0, i32(-22)},
        {"12 negative run", 12,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(-1);
             p.writeString8("application/x-alpha");
         },
         0, i32(-22)},
        {"22 negative run", 22,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(1);
             // An unknown conversion would give status 0 and an empty reply, so the -22 shows that
             // the length is what was rejected.
             p.writeInt32(-8);
         },
         -22, WireBytes()},
        {"27 run beyond the data", 27,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(400);
             p.writeString8("m/y");
         },
         -22, WireBytes()},
        {"29 negative header", 29,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(1);
             // The header length follows the session and the unit number, and a negative one is
             // refused before the engine sees it.
             p.writeInt32(-1);
         },
         0, i32(-22)},
        {"30 capacity one above the limit", 30,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(1);
             // The largest capacity accepted is 1040384. The four bytes of input are valid, so
             // this is the boundary of the capacity check alone.
             p.writeInt32(1040385);
             p.writeInt32(4);
             p.write("abcd", 4);
         },
         0, WireBytes().i32(-22).i32(0)},
        {"30 negative capacity", 30,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(1);
             // A negative capacity must not pass the upper limit just by being smaller than it.
             // The refusal keeps the full layout: -22, then a length of zero.
             p.writeInt32(-1);
             p.writeInt32(4);
             p.write("abcd", 4);
         },
         0, WireBytes().i32(-22).i32(0)},
        {"30 run beyond the data", 30,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(1);
             // The capacity is fine here; the input length after it claims 5000 bytes that are not
             // there.
             p.writeInt32(16);
             p.writeInt32(5000);
         },
         0, WireBytes().i32(-22).i32(0)},
        {"32 count above the limit", 32,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             // The read count has the same limit as the decrypt capacity, and one above it is
             // refused.
             p.writeInt32(1040385);
             p.writeInt64(0);
         },
         0, i32(-22)},
        {"32 negative count", 32,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(-5);
             p.writeInt64(0);
         },
         0, i32(-22)},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.what);
        Reply r = call(*mService, c.code, c.fill);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(hex(r.bytes), hex(c.expected.bytes()));
    }
    // The whole of both logs is searched, so a case that reaches one of these operations properly
    // cannot be added to this test. The search is for substrings, and "decrypt" matches inside
    // longer names as well.
    std::string log = mRoot->readLog("libalpha") + mRoot->readLog("libbeta");
    for (const char* op : {"processInfo", "storeRights", "convertData", "openDecryptSession",
                           "initializeDecryptUnit", "decrypt", "pread"})
        EXPECT_EQ(log.find(op), std::string::npos) << op << " reached an engine:\n" << log;
}

TEST_F(KeywardenTest, DumpNeedsTheDumpPermission) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    Parcel data, reply;
    // The request is the descriptor to write to, then the number of arguments.
    data.writeFileDescriptor(pipeFds[1]);
    data.writeInt32(0);
    // A denied dump is not a failed transaction: the status is 0 and the refusal shows only in
    // what reaches the pipe.
    EXPECT_EQ(mService->transact(platform::tx::kDump, data, &reply), 0);
    ::close(pipeFds[1]);
    char buffer[256];
    // A read of 0 means end of file, which comes only when every write end is closed. That is why
    // the test closes its own end first; otherwise the read would block. Any text here means the
    // caller was allowed to dump.
    EXPECT_EQ(::read(pipeFds[0], buffer, sizeof buffer), 0) << "root holds the dump permission";
    ::close(pipeFds[0]);
}

}  // namespace
}  // namespace kwtest
