#pragma once
// The core of keywarden: loads the engine plug-ins, routes each request to
// the engine that supports the content, hands out client unique ids, keeps
// the listeners and the decrypt and conversion session tables.
//
// What a client keeps here is tied to the channel it was made on (the
// connection of the calling process): listeners and decrypt sessions of a
// channel end when it closes, and one channel may only hold so many.
// Engine events are queued and delivered on a thread of their own.
//
// Locks (never more than one held, except the listener lock taken briefly
// inside an engine call under the main or decrypt lock):
//   main       unique ids, clients, routing and every routed engine call
//   listener   the listener table
//   decrypt    the decrypt session table and every per-session call
//   conversion the conversion table and every conversion call
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "keywarden/EventDispatcher.h"
#include "keywarden/IDrmEngine.h"
#include "keywarden/IDrmServiceListener.h"
#include "keywarden/PlugInManager.h"

namespace velto {

class DrmManager : public IDrmEngine::OnInfoListener {
  public:
    static constexpr int kMaxUniqueIds = 4096;
    static constexpr int kNativeIdBit = 0x1000;
    // Each holds a descriptor: a listener its channel back to the client,
    // a session (usually) the content file.
    static constexpr size_t kMaxListenersPerChannel = 8;
    static constexpr size_t kMaxSessionsPerChannel = 32;

    DrmManager();
    ~DrmManager() override;
    DrmManager(const DrmManager&) = delete;
    DrmManager& operator=(const DrmManager&) = delete;

    // Loads the plug-ins of the device's /vendor/lib/drm, then /system/lib/drm.
    void loadPlugIns();
    // Loads one folder (a host path) and learns what its engines support.
    void loadPlugIns(const std::string& hostDir);
    void unloadPlugIns();

    int allocateUniqueId(bool native);
    void releaseUniqueId(int uniqueId);
    void attachClient(int uniqueId);
    void detachClient(int uniqueId);
    int setEventListener(int uniqueId, std::shared_ptr<IDrmServiceListener> listener);

    std::unique_ptr<DrmConstraints> getContentConstraints(int uniqueId, const std::string& path, int action);
    std::unique_ptr<DrmMetadata> getContentMetadata(int uniqueId, const std::string& path);
    bool canHandleContent(int uniqueId, const std::string& path, const std::string& mimeType);
    std::unique_ptr<DrmInfoStatus> processInfo(int uniqueId, const DrmInfo& info);
    std::unique_ptr<DrmInfo> acquireInfo(int uniqueId, const DrmInfoRequest& request);
    int storeRights(int uniqueId, const DrmRights& rights, const std::string& rightsPath,
                    const std::string& contentPath);
    std::string getContentMimeType(int uniqueId, const std::string& path, int fd);
    int getObjectType(int uniqueId, const std::string& path, const std::string& mimeType);
    int checkRights(int uniqueId, const std::string& path, int action);
    bool validateOutputAction(int uniqueId, const std::string& path, int action,
                              const DrmOutputAction& description);
    int removeContentRights(int uniqueId, const std::string& path);
    int removeAllContentRights(int uniqueId);

    int openConversion(int uniqueId, const std::string& mimeType);
    std::unique_ptr<DrmConvertedStatus> convertData(int uniqueId, int conversionId, const DrmBuffer& input);
    std::unique_ptr<DrmConvertedStatus> closeConversion(int uniqueId, int conversionId);

    std::vector<DrmSupportInfo> listSupportInfo(int uniqueId);

    std::unique_ptr<DecryptSessionRecord> openDecryptSession(int uniqueId, int fd, int64_t offset,
                                                             int64_t length, const std::string& mimeType);
    std::unique_ptr<DecryptSessionRecord> openDecryptSession(int uniqueId, const char* uri,
                                                             const char* mimeType);
    std::unique_ptr<DecryptSessionRecord> openDecryptSession(int uniqueId, const DrmBuffer& buffer,
                                                             const std::string& mimeType);
    int closeDecryptSession(int uniqueId, std::unique_ptr<DecryptSessionRecord> session);
    int consumeRights(int uniqueId, DecryptSessionRecord& session, int action, bool reserve);
    int setPlaybackStatus(int uniqueId, DecryptSessionRecord& session, int playbackStatus, int64_t position);
    int initializeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId,
                              const DrmBuffer& header);
    int decrypt(int uniqueId, DecryptSessionRecord& session, int unitId, const DrmBuffer& encrypted,
                DrmOutputBuffer* decrypted, const DrmBuffer* iv);
    int finalizeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId);
    int pread(int uniqueId, DecryptSessionRecord& session, void* buffer, int count, int64_t offset);

    // Engines report events here; they go to the client's listener.
    void onInfo(const DrmInfoEvent& event) override;

    // The channel's listeners are dropped and its decrypt sessions closed.
    void onChannelClosed(uint64_t channel);

  private:
    IDrmEngine* engineByMimeLocked(const std::string& mimeType);
    IDrmEngine* engineByPathLocked(int uniqueId, const std::string& path);
    IDrmEngine* sessionEngineLocked(int decryptId);
    template <typename Open>
    std::unique_ptr<DecryptSessionRecord> openSession(int uniqueId, Open open);

    struct DescriptionOrder {
        bool operator()(const DrmSupportInfo& a, const DrmSupportInfo& b) const {
            return a.description < b.description;
        }
    };

    std::mutex mLock;
    std::mutex mListenerLock;
    std::mutex mDecryptLock;
    std::mutex mConvertLock;

    std::vector<uint8_t> mUniqueIdFlags = std::vector<uint8_t>(kMaxUniqueIds, 0);
    std::minstd_rand mRandom;
    int mDecryptSessionId = 0;
    int mConvertId = 0;
    TPlugInManager<IDrmEngine> mPlugInManager;
    struct ListenerEntry {
        std::shared_ptr<IDrmServiceListener> listener;
        uint64_t channel = 0;
    };
    struct SessionEntry {
        IDrmEngine* engine = nullptr;
        uint64_t channel = 0;
        int uniqueId = 0;
    };
    void dropListener(const std::shared_ptr<IDrmServiceListener>& listener);

    std::map<int, ListenerEntry> mListeners;
    std::map<DrmSupportInfo, std::string, DescriptionOrder> mSupportInfoToPlugInId;
    std::map<int, IDrmEngine*> mConvertSessions;
    std::map<int, SessionEntry> mDecryptSessions;
    // Last: it stops before the tables it reads go.
    std::unique_ptr<EventDispatcher> mEvents;
};

}  // namespace velto
