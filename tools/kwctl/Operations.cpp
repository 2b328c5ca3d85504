/*
 * Turns command line words into request parcels and reply parcels into JSON, driven by one table
 * of operations. findOperation() picks a table row, writeArgument() is then called for each field
 * of its request in order, and describeReply() decodes the answer by the transaction code. Request
 * layouts live in the table but reply layouts live in the switch of describeReply(), so a new
 * operation may need both. The parcels carry no field names or types of their own here, so the
 * order of reads and writes is the whole format.
 */
#include "tools/kwctl/Operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/ipc/Binder.h"
#include "tools/kwctl/EventListener.h"

namespace kwctl {
namespace {

using F = Field;

// Base 0 lets the prefix choose the notation: 16, 0x10 and 020 all give sixteen. The empty text is
// refused first, since strtoll would leave end at the terminator and return 0 as if it had read a
// number.
bool parseNumber(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno and does not clear it on success, so an old
    // value would look like a failure.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno || *end) return false;
    *out = v;
    return true;
}

bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Empty items are dropped, so "a=1,,b=2" gives two. There is no escape for the comma, so a value
// in a list cannot contain one.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

bool openDescriptor(const std::string& arg, platform::Parcel* data, std::string* error) {
    if (arg.size() < 2 || arg[0] != '@') {
        *error = "expected @file for a descriptor: " + arg;
        return false;
    }
    // The path starts after the at sign; the size check above guarantees at least one character
    // there.
    int fd = ::open(arg.c_str() + 1, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = arg.substr(1) + ": " + std::strerror(errno);
        return false;
    }
    data->writeFileDescriptor(fd, true);
    return true;
}

bool writeBytes(const std::string& arg, platform::Parcel* data, std::string* error) {
    // Without a leading at sign the argument's own characters are the bytes. With one, readFile()
    // replaces them by the file's content, so a literal text cannot begin with that sign.
    std::string bytes = arg;
    if (!arg.empty() && arg[0] == '@' && !readFile(arg.substr(1), &bytes)) {
        *error = arg.substr(1) + ": " + std::strerror(errno);
        return false;
    }
    // The length goes first even when it is 0, and then no bytes follow.
    data->writeInt32(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) data->write(bytes.data(), bytes.size());
    return true;
}

}  // namespace

// The order of the fields in a row is both the order of the command line arguments and the order
// in the parcel. A suffix after a colon tells apart forms that share a public name, and
// findOperation() has to know these full names. The table is a function static, so pointers to its
// rows stay valid until the program ends.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = {
        {"allocateUniqueId", 1, {F::Int32}, "NATIVE_FLAG"},
        {"releaseUniqueId", 2, {F::Int32}, "UNIQUE_ID"},
        {"attachClient", 3, {F::Int32}, "UNIQUE_ID"},
        {"detachClient", 4, {F::Int32}, "UNIQUE_ID"},
        {"setEventListener", 5, {F::Int32, F::Binder}, "UNIQUE_ID null|listener"},
        {"getContentConstraints", 7, {F::Int32, F::String, F::Int32}, "UNIQUE_ID PATH ACTION"},
        {"getContentMetadata", 8, {F::Int32, F::String}, "UNIQUE_ID PATH"},
        {"canHandleContent", 9, {F::Int32, F::String, F::String}, "UNIQUE_ID PATH MIME"},
        {"processInfo",
         10,
         {F::Int32, F::Int32, F::Bytes, F::String, F::Attributes},
         "UNIQUE_ID INFO_TYPE BYTES MIME KEY=VALUE,..."},
        {"acquireInfo",
         11,
         {F::Int32, F::Int32, F::String, F::Attributes},
         "UNIQUE_ID INFO_TYPE MIME KEY=VALUE,..."},
        {"storeRights",
         12,
         {F::Int32, F::Bytes, F::String, F::String, F::String, F::String, F::String},
         "UNIQUE_ID BYTES MIME ACCOUNT_ID SUBSCRIPTION_ID RIGHTS_PATH CONTENT_PATH"},
        {"getContentMimeType", 13, {F::Int32, F::String, F::OptionalFd}, "UNIQUE_ID PATH @FILE|none"},
        {"getObjectType", 14, {F::Int32, F::String, F::String}, "UNIQUE_ID PATH MIME"},
        {"checkRights", 15, {F::Int32, F::String, F::Int32}, "UNIQUE_ID PATH ACTION"},
        {"consumeRights", 16, {F::Int32, F::Session, F::Int32, F::Int32}, "UNIQUE_ID SESSION ACTION RESERVE"},
        {"setPlaybackStatus",
         17,
         {F::Int32, F::Session, F::Int32, F::Int64},
         "UNIQUE_ID SESSION PLAYBACK_STATUS POSITION"},
        {"validateOutputAction",
         18,
         {F::Int32, F::String, F::Int32, F::Int32, F::Int32},
         "UNIQUE_ID PATH ACTION OUTPUT_TYPE CONFIGURATION"},
        {"removeContentRights", 19, {F::Int32, F::String}, "UNIQUE_ID PATH"},
        {"removeAllContentRights", 20, {F::Int32}, "UNIQUE_ID"},
        {"openConversion", 21, {F::Int32, F::String}, "UNIQUE_ID MIME"},
        {"convertData", 22, {F::Int32, F::Int32, F::Bytes}, "UNIQUE_ID CONVERSION_ID BYTES"},
        {"closeConversion", 23, {F::Int32, F::Int32}, "UNIQUE_ID CONVERSION_ID"},
        {"listSupportInfo", 24, {F::Int32}, "UNIQUE_ID"},
        {"openDecryptSession:file",
         25,
         {F::Int32, F::Fd, F::Int64, F::Int64, F::String},
         "UNIQUE_ID @FILE OFFSET LENGTH MIME"},
        {"openDecryptSession:uri", 26, {F::Int32, F::String, F::String}, "UNIQUE_ID URI MIME"},
        {"openDecryptSession:buffer", 27, {F::Int32, F::Bytes, F::String}, "UNIQUE_ID @FILE MIME"},
        {"closeDecryptSession", 28, {F::Int32, F::Session}, "UNIQUE_ID SESSION"},
        {"initializeDecryptUnit",
         29,
         {F::Int32, F::Session, F::Int32, F::Bytes},
         "UNIQUE_ID SESSION UNIT_ID BYTES"},
        {"decrypt",
         30,
         {F::Int32, F::Session, F::Int32, F::Int32, F::Bytes, F::OptionalIv},
         "UNIQUE_ID SESSION UNIT_ID OUTPUT_CAPACITY BYTES [IV]"},
        {"finalizeDecryptUnit", 31, {F::Int32, F::Session, F::Int32}, "UNIQUE_ID SESSION UNIT_ID"},
        {"pread", 32, {F::Int32, F::Session, F::Int32, F::Int64}, "UNIQUE_ID SESSION COUNT OFFSET"},
    };
    return all;
}

const Operation* findOperation(const std::string& name, const std::vector<std::string>& args) {
    // A two-argument openDecryptSession falls through to the uri form, whose count check in the
    // caller then rejects it.
    std::string wanted = name;
    if (name == "openDecryptSession") {
        // Five arguments: a descriptor and its range; three with an @file
        // second: a stream buffer read from the file; otherwise a URI.
        if (args.size() == 5)
            wanted = "openDecryptSession:file";
        else if (args.size() == 3 && !args[1].empty() && args[1][0] == '@')
            wanted = "openDecryptSession:buffer";
        else
            wanted = "openDecryptSession:uri";
    }
    int64_t code = 0;
    // Numbers are matched against the code, so 25, 0x19 and openDecryptSession:file all find the
    // same row. A numeric name skips the choice by argument shape above. The numeric flag is
    // needed because code stays 0 for a name that is not a number.
    bool numeric = parseNumber(name, &code);
    for (const auto& op : operations())
        if (wanted == op.name || (numeric && code == op.code)) return &op;
    return nullptr;
}

// On failure the parcel may already hold part of the argument, such as a count or a flag, so the
// caller must drop the whole request.
bool writeArgument(Field field, const std::string& arg, platform::Parcel* data, std::string* error) {
    int64_t number = 0;
    switch (field) {
        case F::Int32:
        case F::Int64:
            if (!parseNumber(arg, &number)) {
                *error = "not a number: " + arg;
                return false;
            }
            if (field == F::Int32)
                data->writeInt32(static_cast<int32_t>(number));
            else
                data->writeInt64(number);
            return true;
        case F::String:
            data->writeString8(arg);
            return true;
        case F::Bytes:
        case F::OptionalIv:
            // An IV has the same layout as other bytes. When it is not given, this is not called
            // for it, and the request simply ends earlier.
            return writeBytes(arg, data, error);
        case F::Attributes: {
            auto items = splitList(arg);
            // The count has to precede the pairs, which is why the list is split before anything
            // is written.
            data->writeInt32(static_cast<int32_t>(items.size()));
            for (const auto& item : items) {
                // Only the first equals sign splits, so "a=b=c" is key a with value "b=c". Without
                // one the whole item is the key, with an empty value.
                auto eq = item.find('=');
                std::string key = item.substr(0, eq);
                std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
                data->writeString8(key);
                // For this key a value with an at sign puts a descriptor object where the string
                // would be; any other value is sent as text.
                if (key == "FileDescriptorKey" && !value.empty() && value[0] == '@') {
                    if (!openDescriptor(value, data, error)) return false;
                } else {
                    data->writeString8(value);
                }
            }
            return true;
        }
        case F::Session: {
            // Fields may come in any order and are collected first, then written in the fixed
            // order of the record. Those left out keep -1, or an empty MIME type.
            // "session=3,api=1" is sent as 3, "", 1, -1, then 0, 0, -1 for the empty tail.
            int64_t id = -1, api = -1, status = -1;
            std::string mime;
            bool sawId = false;
            for (const auto& item : splitList(arg)) {
                auto eq = item.find('=');
                std::string key = item.substr(0, eq);
                std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
                bool ok = true;
                if (key == "session")
                    ok = sawId = parseNumber(value, &id);
                else if (key == "mime")
                    mime = value;
                else if (key == "api")
                    ok = parseNumber(value, &api);
                else if (key == "status")
                    ok = parseNumber(value, &status);
                else
                    ok = false;
                if (!ok) {
                    *error = "bad session field: " + item;
                    return false;
                }
            }
            // The id has no usable default, so leaving it out is an error, unlike the other
            // fields.
            if (!sawId) {
                *error = "a session needs session=N: " + arg;
                return false;
            }
            // This is the same order in which describeReply() reads the session record for codes
            // 25 to 27.
            data->writeInt32(static_cast<int32_t>(id));
            data->writeString8(mime);
            data->writeInt32(static_cast<int32_t>(api));
            data->writeInt32(static_cast<int32_t>(status));
            data->writeInt32(0);   // no integer entries
            data->writeInt32(0);   // no text entries
            data->writeInt32(-1);  // no buffer entry
            return true;
        }
        case F::Fd:
            return openDescriptor(arg, data, error);
        case F::OptionalFd:
            if (arg == "none" || arg == "-") {
                data->writeInt32(0);
                return true;
            }
            // The flag says that a descriptor follows, so it must be written before it.
            data->writeInt32(1);
            return openDescriptor(arg, data, error);
        case F::Binder:
            if (arg == "null") return data->writeStrongBinder(nullptr) == platform::OK;
            if (arg == "listener")
                return data->writeStrongBinder(std::make_shared<EventListener>()) == platform::OK;
            *error = "a listener is \"null\" or \"listener\": " + arg;
            return false;
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return false;
}

std::string toHex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

namespace {

// Reads reply fields while they are there; a reply cut short ends the list.
class ReplyReader {
  public:
    // Every successful read also writes a JSON item, so the output keeps the order of the parcel,
    // counts and lengths included. A false result tells the caller to stop; items already written
    // stay. Both objects are held by reference and must outlive the reader.
    ReplyReader(platform::Parcel& p, tools::JsonWriter& j) : mParcel(p), mJson(j) {}
    bool more() const { return mParcel.dataAvail() > 0; }
    bool i32(int32_t* out = nullptr) {
        int32_t v;
        if (mParcel.dataAvail() < 4 || mParcel.readInt32(&v) != platform::OK) return false;
        mJson.value(static_cast<int64_t>(v));
        if (out) *out = v;
        return true;
    }
    bool i64() {
        int64_t v;
        if (mParcel.readInt64(&v) != platform::OK) return false;
        mJson.value(v);
        return true;
    }
    bool str() {
        std::string s;
        if (mParcel.readString8(&s) != platform::OK) return false;
        mJson.value(s);
        return true;
    }
    bool hex(int32_t n) {
        // An empty or negative length adds no item and still counts as success, so the fields
        // after it can be read.
        if (n <= 0) return true;
        auto* p = static_cast<const uint8_t*>(mParcel.readInplace(static_cast<size_t>(n)));
        if (!p) return false;
        mJson.value(toHex(p, static_cast<size_t>(n)));
        return true;
    }
    // The length is an item too: the two bytes 0a 1b come out as 2, "0a1b".
    bool sizedHex() {
        int32_t n;
        return i32(&n) && hex(n);
    }
    bool strings() {
        int32_t n;
        if (!i32(&n)) return false;
        // A count larger than the data does no harm to the loop, because the first missing string
        // ends it.
        for (int32_t i = 0; i < n; ++i)
            if (!str()) return false;
        return true;
    }

  private:
    platform::Parcel& mParcel;
    tools::JsonWriter& mJson;
};

}  // namespace

void describeReply(uint32_t code, platform::Parcel& reply, tools::JsonWriter& json) {
    // The cases chain reads with || and &&, whose left to right order and early stop are what keep
    // the reads in sequence and end them at the first missing field.
    ReplyReader r(reply, json);
    if (!r.more()) return;
    int32_t n = 0;
    switch (code) {
        case 7:
        case 8:
            if (!r.i32(&n)) return;
            // Each entry is a key string followed by a sized run of bytes.
            for (int32_t i = 0; i < n; ++i)
                if (!r.str() || !r.sizedHex()) return;
            return;
        case 10:
            // The byte run is optional here, so more() is asked before trying to read its length.
            if (r.i32() && r.i32() && r.str() && r.more()) r.sizedHex();
            return;
        case 11:
            if (!r.i32() || !r.sizedHex() || !r.str() || !r.i32(&n)) return;
            for (int32_t i = 0; i < n; ++i)
                if (!r.str() || !r.str()) return;
            return;
        case 13:
            r.str();
            return;
        case 22:
        case 23:
            if (r.i32() && r.i64() && r.more()) r.sizedHex();
            return;
        case 24:
            if (!r.i32(&n)) return;
            // Each entry has two string lists and one string; a single integer follows the last
            // entry.
            for (int32_t i = 0; i < n; ++i)
                if (!r.strings() || !r.strings() || !r.str()) return;
            r.i32();
            return;
        case 25:
        case 26:
        case 27: {
            // The record is an integer, a string and two integers, then a counted list of integer
            // pairs, a counted list of string pairs and a last integer.
            if (!r.i32() || !r.str() || !r.i32() || !r.i32() || !r.i32(&n)) return;
            for (int32_t i = 0; i < n; ++i)
                if (!r.i32() || !r.i32()) return;
            if (!r.i32(&n)) return;
            for (int32_t i = 0; i < n; ++i)
                if (!r.str() || !r.str()) return;
            r.i32();
            return;
        }
        case 30:
            if (r.i32() && r.more()) r.sizedHex();
            return;
        case 32:
            // The first integer is both the result and the length of the bytes after it: 3 gives
            // 3, "616263", while -1 gives only -1.
            if (r.i32(&n)) r.hex(n);
            return;
        default:
            // A single int32 answer (or trailing words of an unknown layout).
            while (r.more() && r.i32()) {
            }
            return;
    }
}

}  // namespace kwctl
