#pragma once
// The listener kwctl registers with "setEventListener ID listener": it
// prints every event it receives as one JSON line.
#include "platform/ipc/Binder.h"

namespace kwctl {

class EventListener : public platform::Binder {
  public:
    const std::string& descriptor() const override;
    platform::status_t onTransact(uint32_t code, const platform::Parcel& data, platform::Parcel* reply,
                                  uint32_t flags) override;
};

}  // namespace kwctl
