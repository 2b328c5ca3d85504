/*
 * Receives events from the service as incoming transactions and prints them as JSON lines.
 */
#include "tools/kwctl/EventListener.h"

#include "tools/common/Json.h"

namespace kwctl {

const std::string& EventListener::descriptor() const {
    static const std::string name = "drm.IDrmServiceListener";
    return name;
}

platform::status_t EventListener::onTransact(uint32_t code, const platform::Parcel& constData,
                                             platform::Parcel* reply, uint32_t flags) {
    // Code 1 is the one event call; the base class answers the rest.
    if (code != 1) return platform::Binder::onTransact(code, constData, reply, flags);
    auto& data = const_cast<platform::Parcel&>(constData);
    if (!data.enforceInterface(descriptor())) return platform::PERMISSION_DENIED;
    // The fields must be read in the order they were sent: two integers, then the text.
    // printLine() flushes, so an event shows up at once even through a pipe.
    int32_t uniqueId = data.readInt32();
    int32_t infoType = data.readInt32();
    std::string message = data.readString8();
    tools::JsonWriter json;
    json.beginObject().key("event").beginObject();
    json.field("unique_id", uniqueId).field("info_type", infoType).field("message", message);
    json.endObject().endObject().printLine();
    std::fflush(stdout);
    reply->writeInt32(0);
    return platform::OK;
}

}  // namespace kwctl
