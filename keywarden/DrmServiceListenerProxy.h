#pragma once
// A client's IDrmServiceListener reached over IPC: transaction 1 of
// "drm.IDrmServiceListener" with the unique id, info type and message.
#include <atomic>
#include <memory>

#include "keywarden/IDrmServiceListener.h"
#include "platform/ipc/Binder.h"

namespace velto {

class DrmServiceListenerProxy : public IDrmServiceListener {
  public:
    static constexpr const char* kDescriptor = "drm.IDrmServiceListener";
    static constexpr uint32_t kNotify = 1;
    // A listener has this long to take an event and answer.
    static constexpr int kCallTimeoutMs = 1000;

    explicit DrmServiceListenerProxy(std::shared_ptr<platform::IBinder> remote);
    int notify(const DrmInfoEvent& event) override;
    bool reachable() const override { return mReachable; }

  private:
    std::shared_ptr<platform::IBinder> mRemote;
    std::atomic<bool> mReachable{true};
};

}  // namespace velto
