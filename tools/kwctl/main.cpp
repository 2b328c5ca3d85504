// kwctl: talks to keywarden from the shell. One transaction by name, a raw
// parcel, or a summary of the service and its engines; JSON on stdout.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ServiceRegistry.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/kwctl/Operations.h"

namespace {

constexpr const char* kServiceName = "drm.drmManager";
constexpr const char* kDescriptor = "drm.IDrmManagerService";

const char* kUsage =
    "usage: kwctl [--socket PATH] call NAME ARGS...   one transaction by operation name (or code)\n"
    "       kwctl [--socket PATH] raw CODE HEXBYTES   a raw parcel (no interface token added)\n"
    "       kwctl [--socket PATH] info                the service and the support info of its engines\n"
    "arguments in request order: numbers; strings; @file for a descriptor or a byte run read from a file;\n"
    "a decrypt session record as session=N[,mime=TYPE,api=N,status=N]; attributes as key=value,key=value;\n"
    "for setEventListener \"null\" or \"listener\" (events print as JSON lines; --listen MS waits for "
    "them);\n"
    "for getContentMimeType a descriptor @file or \"none\"; decrypt takes an optional IV run at the end.\n";

int usage(const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "kwctl: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "kwctl: %s\n", why.c_str());
    tools::JsonWriter json;
    json.beginObject().field("error", why).endObject().printLine();
    return 1;
}

bool parseHex(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

std::shared_ptr<platform::IBinder> connect(const std::string& socket) {
    return socket.empty() ? platform::getService(kServiceName) : platform::connectService(socket);
}

int runCall(const std::shared_ptr<platform::IBinder>& service, std::vector<std::string> args, int listenMs) {
    if (args.empty()) return usage("call needs an operation name");
    std::string name = args.front();
    args.erase(args.begin());
    const kwctl::Operation* op = kwctl::findOperation(name, args);
    if (!op) return usage("unknown operation: " + name);
    size_t required = 0;
    for (auto f : op->request) required += f != kwctl::Field::OptionalIv;
    if (args.size() < required || args.size() > op->request.size())
        return usage(std::string(op->name) + " takes " + std::to_string(required) + " arguments");

    platform::Parcel data;
    data.writeInterfaceToken(kDescriptor);
    std::string error;
    for (size_t i = 0; i < args.size(); ++i)
        if (!kwctl::writeArgument(op->request[i], args[i], &data, &error)) return usage(error);

    platform::Parcel reply;
    platform::status_t status = service->transact(op->code, data, &reply);
    if (status == platform::DEAD_OBJECT) return fail("the service closed the connection");
    tools::JsonWriter json;
    json.beginObject().field("status", status).key("reply").beginArray();
    kwctl::describeReply(op->code, reply, json);
    json.endArray().endObject().printLine();
    std::fflush(stdout);
    if (listenMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(listenMs));
    return 0;
}

int runRaw(const std::shared_ptr<platform::IBinder>& service, const std::vector<std::string>& args) {
    if (args.size() < 1 || args.size() > 2) return usage("raw takes CODE and HEXBYTES");
    char* end = nullptr;
    unsigned long code = std::strtoul(args[0].c_str(), &end, 0);
    if (args[0].empty() || *end) return usage("not a code: " + args[0]);
    std::vector<uint8_t> bytes;
    if (args.size() == 2 && !parseHex(args[1], &bytes)) return usage("not hex bytes: " + args[1]);
    platform::Parcel data, reply;
    data.setData(bytes.data(), bytes.size());
    platform::status_t status = service->transact(static_cast<uint32_t>(code), data, &reply);
    if (status == platform::DEAD_OBJECT) return fail("the service closed the connection");
    tools::JsonWriter json;
    json.beginObject().field("status", status).field("reply", kwctl::toHex(reply.data(), reply.dataSize()));
    json.endObject().printLine();
    return 0;
}

int runInfo(const std::shared_ptr<platform::IBinder>& service) {
    std::string descriptor = service->interfaceDescriptor();
    platform::Parcel data, reply;
    data.writeInterfaceToken(kDescriptor);
    data.writeInt32(0);
    platform::status_t status = service->transact(24, data, &reply);
    if (status != platform::OK) return fail("listSupportInfo failed with status " + std::to_string(status));
    tools::JsonWriter json;
    json.beginObject()
        .field("name", kServiceName)
        .field("descriptor", descriptor)
        .key("engines")
        .beginArray();
    int32_t count = reply.readInt32();
    for (int32_t i = 0; i < count && reply.dataAvail() > 0; ++i) {
        json.beginObject();
        json.key("suffixes").beginArray();
        for (int32_t n = reply.readInt32(), k = 0; k < n && reply.dataAvail() > 0; ++k)
            json.value(reply.readString8());
        json.endArray().key("mime_types").beginArray();
        for (int32_t n = reply.readInt32(), k = 0; k < n && reply.dataAvail() > 0; ++k)
            json.value(reply.readString8());
        json.endArray();
        json.field("description", reply.readString8());
        json.endObject();
    }
    json.endArray().endObject().printLine();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (tools::takeFlag(args, "--help") || tools::takeFlag(args, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string socket, listen;
    tools::takeValueOption(args, "--socket", socket);
    int listenMs = 0;
    if (tools::takeValueOption(args, "--listen", listen)) listenMs = std::atoi(listen.c_str());
    if (args.empty()) return usage("");
    std::string command = args.front();
    args.erase(args.begin());
    if (command != "call" && command != "raw" && command != "info")
        return usage("unknown subcommand: " + command);

    auto service = connect(socket);
    if (!service)
        return fail("cannot reach " + (socket.empty() ? platform::serviceSocketPath(kServiceName) : socket));
    int result;
    if (command == "call")
        result = runCall(service, args, listenMs);
    else if (command == "raw")
        result = runRaw(service, args);
    else
        result = runInfo(service);
    // A listener may still be serving on the process's IPC threads.
    platform::processLooper().shutdown();
    return result;
}
