// kwctl: talks to keywarden from the shell. One transaction by name, a raw
// parcel, or a summary of the service and its engines; JSON on stdout.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ServiceRegistry.h"
#include "tools/common/Args.h"
#include "tools/common/Json.h"
#include "tools/kwctl/Operations.h"

namespace {

// The name is used to find the service, while the descriptor is the interface token at the head of
// the requests built by runCall() and runInfo().
constexpr const char* kServiceName = "drm.drmManager";
constexpr const char* kDescriptor = "drm.IDrmManagerService";

const char* kUsage =
    "usage: kwctl [-v] [--socket PATH] [--listen MS] call NAME ARGS...  one transaction by operation name "
    "(or code)\n"
    "       kwctl [-v] [--socket PATH] raw CODE HEXBYTES                a raw parcel (no interface token "
    "added)\n"
    "       kwctl [-v] [--socket PATH] info                             the service and its engines' support "
    "info\n";

const char* kHelp =
    "Talks to keywarden over the platform's IPC and prints JSON on standard output.\n"
    "  --socket PATH  the service socket (default: the registered drm.drmManager)\n"
    "  --listen MS    after call, wait MS milliseconds for listener events (printed as JSON lines)\n"
    "  -v             the platform's log lines on standard error\n"
    "call output: {\"status\": S, \"reply\": [fields in order]} (byte runs as hex strings)\n"
    "raw output:  {\"status\": S, \"reply\": \"hex\"}; HEXBYTES may be '' for an empty parcel\n"
    "info output: {\"name\", \"descriptor\", \"engines\": [{suffixes, mime_types, description}]}\n"
    "arguments in request order: numbers; strings; BYTES is @file (the file's bytes) or the text\n"
    "itself; @FILE a descriptor of the file; SESSION a decrypt session record\n"
    "session=N[,mime=TYPE,api=N,status=N]; KEY=VALUE,... an attribute list; for setEventListener\n"
    "\"null\" or \"listener\"; for getContentMimeType @FILE or \"none\"; decrypt takes an optional IV.\n"
    "exit status: 0 success; 1 the service could not be reached or closed the connection (the\n"
    "  reason on standard error and as \"error\" on standard output); 2 bad usage (an unknown\n"
    "  option or operation, a missing or malformed value, missing or extra arguments)\n"
    "operations:\n";

// Goes to standard output because help was asked for; usage() writes to standard error instead.
void printHelp() {
    std::fputs(kUsage, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelp, stdout);
    for (const auto& op : kwctl::operations()) {
        std::string name = op.name;
        // The part after the colon is internal to the table, so openDecryptSession is listed three
        // times, with codes 25, 26 and 27 and different arguments.
        size_t colon = name.find(':');
        if (colon != std::string::npos) name = name.substr(0, colon);
        std::printf("  %-3u %-24s %s\n", op.code, name.c_str(), op.arguments);
    }
}

// Returns the exit code for bad usage, so that a caller can report and leave in one statement.
int usage(const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "kwctl: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    std::fputs("(kwctl --help lists the operations and their arguments)\n", stderr);
    return 2;
}

// The reason goes out twice, as text for a person and as a JSON object for a program reading
// standard output. That object is a whole document, so this must not be called after a result has
// been printed.
int fail(const std::string& why) {
    std::fprintf(stderr, "kwctl: %s\n", why.c_str());
    tools::JsonWriter json;
    json.beginObject().field("error", why).endObject().printLine();
    return 1;
}

// Two digits make one byte, so an odd length is refused; "1f" gives 1 << 4 | 15, which is 31. The
// empty text succeeds with no bytes. After a failure, out may hold the bytes before the bad digit.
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

std::string unreachableReason(const std::string& socket);

// The service, or null after reporting why it cannot be reached.
std::shared_ptr<platform::IBinder> reach(const std::string& socket) {
    // A null result has already been reported through fail(), so callers just return 1. The
    // default socket path is worked out only for the message.
    auto service = connect(socket);
    if (!service) {
        std::string path = socket.empty() ? platform::serviceSocketPath(kServiceName) : socket;
        fail("cannot reach " + path + ": " + unreachableReason(path));
    }
    return service;
}

// Arguments are checked before connecting, so a typo is bad usage whatever
// the daemon does.
int runCall(const std::string& socket, std::vector<std::string> args, int listenMs) {
    if (args.empty()) return usage("call needs an operation name");
    std::string name = args.front();
    args.erase(args.begin());
    const kwctl::Operation* op = kwctl::findOperation(name, args);
    if (!op) return usage("unknown operation: " + name);
    // Each comparison adds 0 or 1. decrypt has six fields, one of them the optional IV, so it
    // takes five or six arguments. Arguments are matched to fields by position, so an optional
    // field has to be the last one in its row.
    size_t required = 0;
    for (auto f : op->request) required += f != kwctl::Field::OptionalIv;
    if (args.size() < required || args.size() > op->request.size())
        return usage(std::string(op->name) + " takes " + std::to_string(required) + " arguments");

    platform::Parcel data;
    // The token must come before the first argument, since the request fields follow it in the
    // parcel.
    data.writeInterfaceToken(kDescriptor);
    std::string error;
    for (size_t i = 0; i < args.size(); ++i)
        if (!kwctl::writeArgument(op->request[i], args[i], &data, &error)) return usage(error);

    auto service = reach(socket);
    if (!service) return 1;
    platform::Parcel reply;
    platform::status_t status = service->transact(op->code, data, &reply);
    // Only a closed connection counts as failure here. Any other status is printed with whatever
    // reply came, and the exit code is still 0.
    if (status == platform::DEAD_OBJECT) return fail("the service closed the connection");
    tools::JsonWriter json;
    // The array stays open while describeReply() adds its items, so an empty or shortened reply
    // still gives a complete document.
    json.beginObject().field("status", status).key("reply").beginArray();
    kwctl::describeReply(op->code, reply, json);
    json.endArray().endObject().printLine();
    std::fflush(stdout);
    // Keeps the process alive so that a listener sent with the request can receive events. The
    // service handle stays in scope during the wait.
    if (listenMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(listenMs));
    return 0;
}

// 0, or the exit code of bad usage.
int parseRaw(const std::vector<std::string>& args, uint32_t* code, std::vector<uint8_t>* bytes) {
    if (args.size() != 2) return usage("raw takes CODE and HEXBYTES ('' for none)");
    char* end = nullptr;
    errno = 0;
    // strtoul accepts a minus sign and wraps the value, so a leading one is refused below.
    // unsigned long can be wider than 32 bits, hence the explicit upper limit before the value is
    // narrowed.
    unsigned long value = std::strtoul(args[0].c_str(), &end, 0);  // 0x.. codes too
    if (args[0].empty() || args[0][0] == '-' || *end || errno || value > 0xffffffffUL)
        return usage("not a code: " + args[0]);
    *code = static_cast<uint32_t>(value);
    if (!parseHex(args[1], bytes)) return usage("not hex bytes: " + args[1]);
    return 0;
}

int runRaw(const std::string& socket, const std::vector<std::string>& args) {
    uint32_t code = 0;
    std::vector<uint8_t> bytes;
    // The arguments are parsed before connecting, as in runCall(), so a malformed one gives exit
    // code 2 even when no service is running.
    if (int bad = parseRaw(args, &code, &bytes)) return bad;
    auto service = reach(socket);
    if (!service) return 1;
    platform::Parcel data, reply;
    // The given bytes are the whole request. If the receiver expects an interface token, it has to
    // be part of them.
    data.setData(bytes.data(), bytes.size());
    platform::status_t status = service->transact(code, data, &reply);
    if (status == platform::DEAD_OBJECT) return fail("the service closed the connection");
    tools::JsonWriter json;
    json.beginObject().field("status", status).field("reply", kwctl::toHex(reply.data(), reply.dataSize()));
    json.endObject().printLine();
    return 0;
}

int runInfo(const std::string& socket) {
    auto service = reach(socket);
    if (!service) return 1;
    std::string descriptor = service->interfaceDescriptor();
    platform::Parcel data, reply;
    data.writeInterfaceToken(kDescriptor);
    data.writeInt32(0);
    // Code 24 is listSupportInfo in the operation table, and the 0 written above fills its one
    // argument, the unique id.
    platform::status_t status = service->transact(24, data, &reply);
    if (status != platform::OK) return fail("listSupportInfo failed with status " + std::to_string(status));
    // The document is started only after the status check, so a failure prints just the error
    // object.
    tools::JsonWriter json;
    json.beginObject()
        .field("name", kServiceName)
        .field("descriptor", descriptor)
        .key("engines")
        .beginArray();
    int32_t count = reply.readInt32();
    // The count comes from the reply, so the check for remaining data ends the loop when there are
    // fewer entries than it claims. The inner loops guard themselves in the same way.
    for (int32_t i = 0; i < count && reply.dataAvail() > 0; ++i) {
        json.beginObject();
        json.key("suffixes").beginArray();
        // n is read once, when the loop starts, and must be read before the strings it counts.
        // This is the entry layout of code 24 in describeReply(), here given field names.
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

// Why nothing answers at the socket, for the error line.
std::string unreachableReason(const std::string& socket) {
    // Looks at the path again after the failed attempt: a missing file or a forbidden folder gives
    // the system's reason, and an existing socket means that the connection itself failed.
    struct stat st;
    if (::stat(socket.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISSOCK(st.st_mode)) return "not a socket";
    return "no service answers";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Options stand before the operation: its own arguments may start with
    // a minus sign (negative numbers).
    std::string socket;
    int listenMs = 0;
    bool verbose = false;
    size_t i = 0;
    // On leaving the loop, i is the number of words taken by options and their values, and exactly
    // that many are erased below. Help ends the program as soon as it is met, even if a later word
    // is wrong.
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            printHelp();
            return 0;
        }
        if (a == "-v" || a == "--verbose") {
            verbose = true;
        } else if (a == "--socket" || a == "--listen") {
            if (i + 1 >= args.size()) return usage(a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--socket") {
                if (v.empty()) return usage("--socket needs a path");
                socket = v;
            } else {
                long ms = 0;
                // The upper limit is one hour, which fits in an int.
                if (!tools::parseInteger(v, 0, 3600000, ms))
                    return usage("--listen takes milliseconds from 0 to 3600000, not '" + v + "'");
                listenMs = static_cast<int>(ms);
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            break;
        }
    }
    tools::setVerbose(verbose);
    args.erase(args.begin(), args.begin() + static_cast<long>(i));
    if (args.empty()) return usage("no operation given (call, raw or info)");
    std::string command = args.front();
    args.erase(args.begin());
    if (command != "call" && command != "raw" && command != "info")
        return usage("unknown subcommand: " + command);
    if (command == "info" && !args.empty()) return usage("info takes no arguments");
    // Zero is the default, so "--listen 0" is accepted with the other commands and has no effect.
    if (command != "call" && listenMs > 0) return usage("--listen is for call");
    // The result is kept rather than returned at once, so that the looper is shut down after the
    // command whether it succeeded or not. Usage errors found earlier in main return without
    // passing that point.
    int result;
    if (command == "call")
        result = runCall(socket, args, listenMs);
    else if (command == "raw")
        result = runRaw(socket, args);
    else
        result = runInfo(socket);
    // A listener may still be serving on the process's IPC threads.
    platform::processLooper().shutdown();
    return result;
}
