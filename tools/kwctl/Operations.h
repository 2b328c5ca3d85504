#pragma once
// The transactions kwctl knows by name: the request fields each one takes
// after the interface token, and how to lay its reply out as JSON.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ipc/Parcel.h"
#include "tools/common/Json.h"

namespace kwctl {

enum class Field {
    Int32,
    Int64,
    String,
    Bytes,       // int32 n, then the run: "@file" or the text itself
    Attributes,  // int32 count, pairs: "key=value,key=value"; "@file" values of FileDescriptorKey send a
                 // descriptor
    Session,     // a decrypt session record: "session=N[,mime=..,api=..,status=..]"
    Fd,          // a descriptor object: "@file"
    OptionalFd,  // int32 flag, then a descriptor when the flag is set: "@file", or "none"
    Binder,      // "null", or "listener" for a listener that prints the events it gets
    OptionalIv,  // when given: int32 m, bytes(m)
};

struct Operation {
    const char* name;
    uint32_t code;
    std::vector<Field> request;
    const char* arguments;  // the argument names, for --help
};

const std::vector<Operation>& operations();

// Finds the operation by name or code number; for the three forms of
// openDecryptSession the argument count and shape choose. Null when unknown.
const Operation* findOperation(const std::string& name, const std::vector<std::string>& args);

// Appends one argument to the request. Returns false with a reason.
bool writeArgument(Field field, const std::string& arg, platform::Parcel* data, std::string* error);

// Writes the reply fields of code, in order, as JSON array items.
void describeReply(uint32_t code, platform::Parcel& reply, tools::JsonWriter& json);

std::string toHex(const uint8_t* bytes, size_t size);

}  // namespace kwctl
