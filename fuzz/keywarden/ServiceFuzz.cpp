// Arbitrary parcels into every transaction of the DRM service object, as
// any local process could send them, with a scripted engine behind it so
// the routed paths run too. The first byte picks the code, the second the
// caller (media uid or not) and whether the interface token is put first.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "keywarden/DrmManagerService.h"
#include "platform/ipc/CallingIdentity.h"

namespace {

struct OffPolicy : platform::AccessPolicy {
    bool enabled() override { return false; }
    bool ownContext(std::string*) override { return false; }
    bool pidContext(pid_t, std::string*) override { return false; }
    bool checkAccess(const std::string&, const std::string&, const char*, const char*) override {
        return false;
    }
    void installLogCallback() override {}
};

// The plug-in folder lives for the whole run and goes at exit, so no
// /tmp/keywarden-fuzz-* folder is left behind.
const std::string& plugInDir() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string& dir = *new std::string([] {
        char tmpl[] = "/tmp/keywarden-fuzz-XXXXXX";
        std::string d = ::mkdtemp(tmpl);
        std::filesystem::copy_file(KW_SCRIPTED_PLUGIN, d + "/libfuzz.so");
        std::ofstream(d + "/libfuzz.conf") << "description=Fuzz\nsuffixes=.tst\nmimes=m/one\n"
                                              "constraints=abc=abc;none\nmetadata=k=v\nmimetype=m/one\n";
        // One handle held for the run: each input's load and unload of the
        // plug-in is then a reference count, not a fresh mapping.
        static void* keep = ::dlopen((d + "/libfuzz.so").c_str(), RTLD_LAZY);
        (void)keep;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(plugInDir(), ec);
        });
        return d;
    }());
    return dir;
}

// A fresh service for each input: ids, sessions, listeners and rights one
// input leaves behind are freed before the next, so libFuzzer's leak check
// after each input sees only real leaks (with one service kept across
// inputs its state grew and libFuzzer turned the check off).
std::unique_ptr<velto::DrmManagerService> freshService() {
    auto svc = std::make_unique<velto::DrmManagerService>(std::make_unique<OffPolicy>(), false);
    svc->manager().loadPlugIns(plugInDir());
    return svc;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint32_t code = data[0] % 34;
    bool trusted = data[1] & 1;
    bool wantToken = !(data[1] & 2);
    // The fuzzer decides where the data ends, so its bytes go in as they
    // are, after the token when one is wanted.
    platform::Parcel token;
    if (wantToken) token.writeInterfaceToken("drm.IDrmManagerService");
    std::vector<uint8_t> bytes(token.data(), token.data() + token.dataSize());
    bytes.insert(bytes.end(), data + 2, data + size);
    platform::Parcel request, reply;
    request.setData(bytes.data(), bytes.size());
    platform::ScopedCallingIdentity as(trusted ? 1013 : 1234, 1);
    freshService()->onTransact(code, request, &reply, 0);
    return 0;
}
