#pragma once
// A client's IDrmServiceListener reached over IPC: transaction 1 of
// "drm.IDrmServiceListener" with the unique id, info type and message.
#include <memory>

#include "keywarden/IDrmServiceListener.h"
#include "platform/ipc/Binder.h"

namespace velto {

class DrmServiceListenerProxy : public IDrmServiceListener {
  public:
    static constexpr const char* kDescriptor = "drm.IDrmServiceListener";
    static constexpr uint32_t kNotify = 1;

    explicit DrmServiceListenerProxy(std::shared_ptr<platform::IBinder> remote)
        : mRemote(std::move(remote)) {}
    int notify(const DrmInfoEvent& event) override;

  private:
    std::shared_ptr<platform::IBinder> mRemote;
};

}  // namespace velto
