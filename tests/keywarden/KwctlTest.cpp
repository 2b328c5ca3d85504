// kwctl against the real daemon: what a developer types and what comes back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "keywarden/support/StandardRoot.h"

namespace kwtest {
namespace {

// The exit value stays -1 when the tool could not be started or was ended by a signal, so no
// expected code (0, 1 or 2) can match by accident.
struct ToolRun {
    int exit = -1;
    std::string out;
};

// The command line goes through popen's shell, so args is shell text: '' passes an empty argument,
// and anything else special to the shell needs quoting. Standard error is thrown away, so the
// output compared by the tests is standard output alone.
ToolRun kwctl(const std::string& args) {
    ToolRun r;
    std::string command = binDir() + "/kwctl " + args + " 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    int status = ::pclose(p);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class KwctlTest : public KeywardenTest {
  protected:
    ToolRun run(const std::string& args) { return kwctl("--socket " + mDaemon->socketPath() + " " + args); }
};

TEST_F(KwctlTest, CallPrintsStatusAndReplyFields) {
    mRoot->writeFile("/data/rights.bin", "RIGHTS");
    std::string rights = mRoot->path() + "/data/rights.bin";
    // An operation can be given by name or by number, as in "call 14".
    std::vector<std::pair<std::string, std::string>> cases = {
        {"call getContentConstraints 5 /m/song.tst 1",
         R"({"status":0,"reply":[2,"abc",4,"61626300","none",0]})"},
        {"call getContentConstraints 5 /m/x.zzz 1", R"({"status":0,"reply":[]})"},
        {"call canHandleContent 5 '' application/x-alpha", R"({"status":0,"reply":[1]})"},
        {"call processInfo 5 7 hello application/x-alpha a=NULL,b=v",
         R"({"status":0,"reply":[1,7,"application/x-alpha",13,"68656c6c6f7c613d3b623d763b"]})"},
        {"call storeRights 5 @" + rights + " application/x-beta NULL sub NULL /c",
         R"({"status":0,"reply":[7]})"},
        {"call 14 5 /m/song.tst ''", R"({"status":0,"reply":[3]})"},
        {"call getContentMimeType 5 /m/other.dup none", R"({"status":0,"reply":["beta/type"]})"},
        {"call openConversion 5 application/x-alpha", R"({"status":0,"reply":[1]})"},
        {"call decrypt 5 session=1 1 1040385 abcd", R"({"status":0,"reply":[-22,0]})"},
        {"call pread 5 session=1,mime=m/x 4 0", R"({"status":0,"reply":[-2008]})"},
        {"call openDecryptSession 5 content://x m/x", R"({"status":0,"reply":[]})"},
        {"raw 6 ''", R"({"status":-74,"reply":""})"},
        {"raw 1 0100000000000000", R"({"status":-1,"reply":""})"},
    };
    for (const auto& [args, json] : cases) {
        SCOPED_TRACE(args);
        ToolRun r = run(args);
        // Rows where the service answers with a failing status, such as -74 or -1, still expect
        // exit 0: the call was made, and its status is part of the JSON.
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.out, json + std::string("\n"));
    }
}

TEST_F(KwctlTest, InfoListsTheServiceAndItsEngines) {
    ToolRun r = run("info");
    EXPECT_EQ(r.exit, 0);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; the engines that follow are looked for anywhere in the output.
    EXPECT_EQ(r.out.rfind(R"({"name":"drm.drmManager","descriptor":"drm.IDrmManagerService","engines":[)", 0),
              0u)
        << r.out;
    EXPECT_NE(
        r.out.find(
            R"({"suffixes":[".tst",".dup"],"mime_types":["application/x-alpha"],"description":"Alpha"})"),
        std::string::npos);
    EXPECT_NE(r.out.find(R"("description":"Clear key AES-128-CTR")"), std::string::npos);
}

TEST_F(KwctlTest, UsageErrorsExitTwoAndUnreachableServiceOne) {
    EXPECT_EQ(run("").exit, 2);
    EXPECT_EQ(run("call noSuchOperation 1").exit, 2);
    EXPECT_EQ(run("call checkRights 5").exit, 2) << "too few arguments";
    EXPECT_EQ(run("call checkRights five /a 1").exit, 2);
    EXPECT_EQ(run("call consumeRights 5 id=3 0 0").exit, 2);
    // Three hex digits do not make whole bytes.
    EXPECT_EQ(run("raw 1 abc").exit, 2);
    EXPECT_EQ(kwctl("--help").exit, 0);
    // The path lies in this test's own temporary root, where nothing listens. The message has to
    // be on standard output, since kwctl() drops the other stream.
    ToolRun gone = kwctl("--socket " + mRoot->path() + "/nobody call checkRights 5 /a 1");
    EXPECT_EQ(gone.exit, 1);
    EXPECT_NE(gone.out.find("\"error\""), std::string::npos);
}

}  // namespace
}  // namespace kwtest
