/*
 * Routes client calls to the loaded DRM engines, chosen by MIME type, by file suffix plus the
 * engine's own answer, or by the id of an open session. mLock guards the engine list, the support
 * map and the unique ids, and is held during calls routed by type or path. Conversions and decrypt
 * sessions have their own maps and locks, so work on an open session does not wait for mLock.
 * Where these locks nest, the order is mLock, mConvertLock, mDecryptLock. Engine events come back
 * through onInfo, which finds the client's listener and queues the event for it.
 */
#include "keywarden/DrmManager.h"

#include <ctime>

#include "platform/ipc/CallingIdentity.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"

namespace velto {
namespace {

constexpr const char* kTag = "keywarden";

// The extension with its leading dot, or "" when the last path element has none.
std::string extensionOf(const std::string& path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "/a.b/c" gives "", while "/a/b.tar.dm"
    // gives ".dm".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

}  // namespace

// The dispatcher's callback captures this, so the dispatcher must not outlive the manager.
DrmManager::DrmManager()
    : mRandom(static_cast<unsigned>(std::time(nullptr))),
      mEvents(std::make_unique<EventDispatcher>([this](const auto& listener) { dropListener(listener); })) {}

DrmManager::~DrmManager() {
    // No event may reach a listener, or the manager, past this point.
    mEvents.reset();
    unloadPlugIns();
}

void DrmManager::loadPlugIns() {
    loadPlugIns(platform::devicePath("/vendor/lib/drm"));
    loadPlugIns(platform::devicePath("/system/lib/drm"));
}

void DrmManager::loadPlugIns(const std::string& hostDir) {
    std::lock_guard<std::mutex> lock(mLock);
    mPlugInManager.loadPlugIns(hostDir);
    for (const auto& id : mPlugInManager.getPlugInIdList()) {
        std::unique_ptr<DrmSupportInfo> info = mPlugInManager.getPlugIn(id)->getSupportInfo(0);
        // An entry that is already registered keeps its engine id. The vendor directory is loaded
        // before the system one, so the vendor engine wins when both report equal support info.
        if (info && !mSupportInfoToPlugInId.count(*info)) mSupportInfoToPlugInId.emplace(*info, id);
    }
}

// Both session maps hold plain engine pointers, so they are emptied before the engines are
// unloaded. Engines are not asked to close these sessions.
void DrmManager::unloadPlugIns() {
    std::lock_guard<std::mutex> lock(mLock);
    {
        std::lock_guard<std::mutex> c(mConvertLock);
        mConvertSessions.clear();
    }
    {
        std::lock_guard<std::mutex> d(mDecryptLock);
        mDecryptSessions.clear();
    }
    mPlugInManager.unloadPlugIns();
    mSupportInfoToPlugInId.clear();
}

// Starts at a random slot and probes upwards until a free one is found, so the search ends after
// kMaxUniqueIds tries with -1 if all are taken. The mask wraps the probe: from r = 0x1FFF it tries
// slot 0xFFF, then 0x000. A native id is the same slot number with kNativeIdBit set, so both kinds
// share one pool.
int DrmManager::allocateUniqueId(bool native) {
    std::lock_guard<std::mutex> lock(mLock);
    unsigned r = static_cast<unsigned>(mRandom());
    for (int i = 0; i < kMaxUniqueIds; ++i) {
        int slot = static_cast<int>((r + static_cast<unsigned>(i)) & 0xFFF);
        if (!mUniqueIdFlags[slot]) {
            mUniqueIdFlags[slot] = 1;
            return native ? slot | kNativeIdBit : slot;
        }
    }
    return -1;
}

void DrmManager::releaseUniqueId(int uniqueId) {
    std::lock_guard<std::mutex> lock(mLock);
    int slot = uniqueId & ~kNativeIdBit;
    // Any process can send any number: only real slots are touched.
    if (slot >= 0 && slot < kMaxUniqueIds) mUniqueIdFlags[slot] = 0;
}

// Starts the client on every listed engine and registers the manager itself as the event listener,
// so events reach onInfo and are matched to the client there. Nothing is started while no engine
// has registered support info.
void DrmManager::attachClient(int uniqueId) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mSupportInfoToPlugInId.empty()) return;
    for (const auto& id : mPlugInManager.getPlugInIdList()) {
        IDrmEngine* engine = mPlugInManager.getPlugIn(id);
        engine->startClient(uniqueId);
        engine->setEventListener(uniqueId, this);
    }
}

void DrmManager::detachClient(int uniqueId) {
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& id : mPlugInManager.getPlugInIdList()) mPlugInManager.getPlugIn(id)->endClient(uniqueId);
}

// A null listener removes the entry and counts as success even if there was none. Otherwise the
// listener is stored with the caller's channel, which lets onChannelClosed find it later.
int DrmManager::setEventListener(int uniqueId, std::shared_ptr<IDrmServiceListener> listener) {
    uint64_t channel = platform::callingChannel();
    std::shared_ptr<IDrmServiceListener> replaced;  // let go after the lock
    std::lock_guard<std::mutex> lock(mListenerLock);
    auto it = mListeners.find(uniqueId);
    if (!listener) {
        if (it != mListeners.end()) {
            replaced = std::move(it->second.listener);
            mListeners.erase(it);
        }
        return DRM_NO_ERROR;
    }
    if (channel != 0) {
        size_t held = 0;
        // The id being set is left out of the count, so a connection already at its limit can
        // still replace a listener it holds. Channel 0 has no limit.
        for (const auto& [id, entry] : mListeners) held += entry.channel == channel && id != uniqueId;
        if (held >= kMaxListenersPerChannel) {
            platform::logWrite(platform::LOG_PRIO_WARN, kTag,
                               "too many listeners on one connection; refused");
            return DRM_ERROR_UNKNOWN;
        }
    }
    if (it != mListeners.end()) replaced = std::move(it->second.listener);
    mListeners[uniqueId] = ListenerEntry{std::move(listener), channel};
    return DRM_NO_ERROR;
}

void DrmManager::dropListener(const std::shared_ptr<IDrmServiceListener>& listener) {
    // Declared before the lock guard and so destroyed after it: if this is the last reference, the
    // listener's destructor runs without mListenerLock held.
    std::shared_ptr<IDrmServiceListener> dropped;
    std::lock_guard<std::mutex> lock(mListenerLock);
    for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
        if (it->second.listener == listener) {
            dropped = std::move(it->second.listener);
            mListeners.erase(it);
            return;
        }
    }
}

// May run while an engine call holds mLock or mDecryptLock, so it must take neither. The listener
// is copied under mListenerLock, which keeps it alive if its entry is removed before the event is
// posted. An event for an id without a listener is dropped silently.
void DrmManager::onInfo(const DrmInfoEvent& event) {
    std::shared_ptr<IDrmServiceListener> listener;
    {
        std::lock_guard<std::mutex> lock(mListenerLock);
        auto it = mListeners.find(event.uniqueId);
        if (it != mListeners.end()) listener = it->second.listener;
    }
    // Engines raise events inside their calls, under the routing locks: the
    // client is called later, from the event thread.
    if (listener && mEvents && !mEvents->post(std::move(listener), event))
        platform::logWrite(platform::LOG_PRIO_WARN, kTag, "event queue full; event dropped");
}

// Releases what a connection left behind: first its listeners, then its decrypt sessions. The two
// locks are taken one after the other, never together. Channel 0 marks entries tied to no
// connection, which must stay.
void DrmManager::onChannelClosed(uint64_t channel) {
    if (channel == 0) return;
    std::vector<std::shared_ptr<IDrmServiceListener>> dropped;  // closed after the lock
    {
        std::lock_guard<std::mutex> lock(mListenerLock);
        for (auto it = mListeners.begin(); it != mListeners.end();) {
            if (it->second.channel == channel) {
                dropped.push_back(std::move(it->second.listener));
                it = mListeners.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::lock_guard<std::mutex> lock(mDecryptLock);
    for (auto it = mDecryptSessions.begin(); it != mDecryptSessions.end();) {
        if (it->second.channel != channel) {
            ++it;
            continue;
        }
        // Nobody can use the session any more; the engine is told so and
        // the id goes whatever it answers.
        auto record = std::make_unique<DecryptSessionRecord>();
        record->decryptId = it->first;
        // The client's own record is not at hand here, so the engine gets a fresh one carrying
        // just the decrypt id, along with the unique id saved when the session was opened.
        it->second.engine->closeDecryptSession(it->second.uniqueId, std::move(record));
        it = mDecryptSessions.erase(it);
    }
}

// The caller must hold mLock. The first match in map order wins, and an empty type matches no
// engine.
IDrmEngine* DrmManager::engineByMimeLocked(const std::string& mimeType) {
    if (mimeType.empty()) return nullptr;
    for (const auto& [info, id] : mSupportInfoToPlugInId)
        if (info.isSupportedMimeType(mimeType)) return mPlugInManager.getPlugIn(id);
    return nullptr;
}

// The caller must hold mLock. The suffix only narrows the candidates; the engine itself decides by
// canHandleContent, and if it declines, the search goes on to the next match. A path without an
// extension is looked up with the suffix "".
IDrmEngine* DrmManager::engineByPathLocked(int uniqueId, const std::string& path) {
    std::string extension = extensionOf(path);
    for (const auto& [info, id] : mSupportInfoToPlugInId) {
        if (!info.isSupportedFileSuffix(extension)) continue;
        IDrmEngine* engine = mPlugInManager.getPlugIn(id);
        if (engine->canHandleContent(uniqueId, path)) return engine;
    }
    return nullptr;
}

std::unique_ptr<DrmConstraints> DrmManager::getContentConstraints(int uniqueId, const std::string& path,
                                                                  int action) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByPathLocked(uniqueId, path);
    return engine ? engine->getContentConstraints(uniqueId, path, action) : nullptr;
}

std::unique_ptr<DrmMetadata> DrmManager::getContentMetadata(int uniqueId, const std::string& path) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByPathLocked(uniqueId, path);
    return engine ? engine->getContentMetadata(uniqueId, path) : nullptr;
}

// With an empty path the MIME type alone decides. With both, the engine found by type has the last
// word, and its refusal is not put to other engines. If no engine matches the type, all are asked
// in turn until one accepts, but only when the path has an extension: "/a/b" gives false without
// asking.
bool DrmManager::canHandleContent(int uniqueId, const std::string& path, const std::string& mimeType) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByMimeLocked(mimeType);
    bool result = engine != nullptr;
    if (!path.empty()) {
        if (engine) {
            result = engine->canHandleContent(uniqueId, path);
        } else if (!extensionOf(path).empty()) {
            for (const auto& id : mPlugInManager.getPlugInIdList()) {
                if (mPlugInManager.getPlugIn(id)->canHandleContent(uniqueId, path)) {
                    result = true;
                    break;
                }
            }
        }
    }
    return result;
}

std::unique_ptr<DrmInfoStatus> DrmManager::processInfo(int uniqueId, const DrmInfo& info) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByMimeLocked(info.mimeType);
    return engine ? engine->processInfo(uniqueId, info) : nullptr;
}

std::unique_ptr<DrmInfo> DrmManager::acquireInfo(int uniqueId, const DrmInfoRequest& request) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByMimeLocked(request.mimeType);
    return engine ? engine->acquireInfo(uniqueId, request) : nullptr;
}

int DrmManager::storeRights(int uniqueId, const DrmRights& rights, const std::string& rightsPath,
                            const std::string& contentPath) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByMimeLocked(rights.mimeType);
    return engine ? engine->storeRights(uniqueId, rights, rightsPath, contentPath) : DRM_ERROR_UNKNOWN;
}

std::string DrmManager::getContentMimeType(int uniqueId, const std::string& path, int fd) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByPathLocked(uniqueId, path);
    return engine ? engine->getContentMimeType(uniqueId, path, fd) : std::string();
}

int DrmManager::getObjectType(int uniqueId, const std::string& path, const std::string& mimeType) {
    std::lock_guard<std::mutex> lock(mLock);
    // The path picks the engine only when no MIME type is given; a type that matches nothing does
    // not fall back to the path.
    IDrmEngine* engine = mimeType.empty() ? engineByPathLocked(uniqueId, path) : engineByMimeLocked(mimeType);
    return engine ? engine->getObjectType(uniqueId, path, mimeType) : 0;
}

int DrmManager::checkRights(int uniqueId, const std::string& path, int action) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByPathLocked(uniqueId, path);
    // Content that no engine claims is reported as having invalid rights, not as an error.
    return engine ? engine->checkRights(uniqueId, path, action) : RIGHTS_INVALID;
}

bool DrmManager::validateOutputAction(int uniqueId, const std::string& path, int action,
                                      const DrmOutputAction& description) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByPathLocked(uniqueId, path);
    return engine ? engine->validateOutputAction(uniqueId, path, action, description) : false;
}

int DrmManager::removeContentRights(int uniqueId, const std::string& path) {
    std::lock_guard<std::mutex> lock(mLock);
    IDrmEngine* engine = engineByPathLocked(uniqueId, path);
    return engine ? engine->removeContentRights(uniqueId, path) : DRM_ERROR_UNKNOWN;
}

int DrmManager::removeAllContentRights(int uniqueId) {
    // Under the main lock like every routed call: engines are written for
    // one call at a time.
    std::lock_guard<std::mutex> lock(mLock);
    const auto& ids = mPlugInManager.getPlugInIdList();
    if (ids.empty()) return DRM_ERROR_UNKNOWN;
    int result = DRM_NO_ERROR;
    for (const auto& id : ids) {
        result = mPlugInManager.getPlugIn(id)->removeAllContentRights(uniqueId);
        // Stops at the first engine that fails and returns its code. Engines before it have
        // already removed their rights, and those after it are not called.
        if (result != DRM_NO_ERROR) break;
    }
    return result;
}

int DrmManager::openConversion(int uniqueId, const std::string& mimeType) {
    IDrmEngine* engine;
    {
        std::lock_guard<std::mutex> lock(mLock);
        engine = engineByMimeLocked(mimeType);
    }
    if (!engine) return -1;
    std::lock_guard<std::mutex> lock(mConvertLock);
    // The next id is offered to the engine and only taken once it accepts. With mConvertId at 4, a
    // refusal returns -1 and the next attempt offers 5 again.
    if (engine->openConversion(uniqueId, mConvertId + 1) != DRM_NO_ERROR) return -1;
    ++mConvertId;
    mConvertSessions[mConvertId] = engine;
    return mConvertId;
}

std::unique_ptr<DrmConvertedStatus> DrmManager::convertData(int uniqueId, int conversionId,
                                                            const DrmBuffer& input) {
    std::lock_guard<std::mutex> lock(mConvertLock);
    auto it = mConvertSessions.find(conversionId);
    return it == mConvertSessions.end() ? nullptr : it->second->convertData(uniqueId, conversionId, input);
}

std::unique_ptr<DrmConvertedStatus> DrmManager::closeConversion(int uniqueId, int conversionId) {
    std::lock_guard<std::mutex> lock(mConvertLock);
    auto it = mConvertSessions.find(conversionId);
    if (it == mConvertSessions.end()) return nullptr;
    std::unique_ptr<DrmConvertedStatus> status = it->second->closeConversion(uniqueId, conversionId);
    // The conversion ends here whatever the engine returned, even a null status, so its id cannot
    // be used again.
    mConvertSessions.erase(it);
    return status;
}

// Asks the engines themselves instead of reading the support map, so two engines with equal info
// are both listed.
std::vector<DrmSupportInfo> DrmManager::listSupportInfo(int) {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<DrmSupportInfo> all;
    for (const auto& id : mPlugInManager.getPlugInIdList()) {
        std::unique_ptr<DrmSupportInfo> info = mPlugInManager.getPlugIn(id)->getSupportInfo(0);
        if (info) all.push_back(*info);
    }
    return all;
}

// Offers the content to the engines in list order until one opens it; the MIME type is not used
// for routing here. The engine list is copied under mLock, which is released before mDecryptLock
// is taken. The same record, carrying the id to be used, goes to each engine tried, and that id is
// taken only on success. Null means that no engine accepted or that the connection is at its
// session limit.
template <typename Open>
std::unique_ptr<DecryptSessionRecord> DrmManager::openSession(int uniqueId, Open open) {
    std::vector<IDrmEngine*> engines;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& id : mPlugInManager.getPlugInIdList())
            engines.push_back(mPlugInManager.getPlugIn(id));
    }
    uint64_t channel = platform::callingChannel();
    std::lock_guard<std::mutex> lock(mDecryptLock);
    if (channel != 0) {
        size_t held = 0;
        for (const auto& [id, entry] : mDecryptSessions) held += entry.channel == channel;
        if (held >= kMaxSessionsPerChannel) {
            platform::logWrite(platform::LOG_PRIO_WARN, kTag,
                               "too many decrypt sessions on one connection; refused");
            return nullptr;
        }
    }
    auto session = std::make_unique<DecryptSessionRecord>();
    session->decryptId = mDecryptSessionId + 1;
    for (IDrmEngine* engine : engines) {
        if (open(engine, *session) == DRM_NO_ERROR) {
            ++mDecryptSessionId;
            // The channel is kept for the limit and for onChannelClosed, the unique id for closing
            // the session without its client.
            mDecryptSessions[mDecryptSessionId] = SessionEntry{engine, channel, uniqueId};
            return session;
        }
    }
    return nullptr;
}

std::unique_ptr<DecryptSessionRecord> DrmManager::openDecryptSession(int uniqueId, int fd, int64_t offset,
                                                                     int64_t length,
                                                                     const std::string& mimeType) {
    // Capturing by reference works because openSession calls the lambda before it returns and does
    // not store it.
    return openSession(uniqueId, [&](IDrmEngine* e, DecryptSessionRecord& s) {
        return e->openDecryptSession(uniqueId, s, fd, offset, length, mimeType.c_str());
    });
}

std::unique_ptr<DecryptSessionRecord> DrmManager::openDecryptSession(int uniqueId, const char* uri,
                                                                     const char* mimeType) {
    return openSession(uniqueId, [&](IDrmEngine* e, DecryptSessionRecord& s) {
        return e->openDecryptSession(uniqueId, s, uri, mimeType);
    });
}

std::unique_ptr<DecryptSessionRecord> DrmManager::openDecryptSession(int uniqueId, const DrmBuffer& buffer,
                                                                     const std::string& mimeType) {
    return openSession(uniqueId, [&](IDrmEngine* e, DecryptSessionRecord& s) {
        return e->openDecryptSession(uniqueId, s, buffer, mimeType);
    });
}

// The caller must hold mDecryptLock. Null means the id was never opened or is already closed,
// which callers turn into their error value.
IDrmEngine* DrmManager::sessionEngineLocked(int decryptId) {
    auto it = mDecryptSessions.find(decryptId);
    return it == mDecryptSessions.end() ? nullptr : it->second.engine;
}

int DrmManager::closeDecryptSession(int uniqueId, std::unique_ptr<DecryptSessionRecord> session) {
    std::lock_guard<std::mutex> lock(mDecryptLock);
    // The id is copied first because the record is moved into the engine. The entry is erased only
    // if the engine reports success; after a failed close the session stays open and still counts
    // towards its channel's limit.
    int id = session->decryptId;
    IDrmEngine* engine = sessionEngineLocked(id);
    if (!engine) return DRM_ERROR_UNKNOWN;
    int result = engine->closeDecryptSession(uniqueId, std::move(session));
    if (result == DRM_NO_ERROR) mDecryptSessions.erase(id);
    return result;
}

int DrmManager::consumeRights(int uniqueId, DecryptSessionRecord& session, int action, bool reserve) {
    std::lock_guard<std::mutex> lock(mDecryptLock);
    IDrmEngine* engine = sessionEngineLocked(session.decryptId);
    return engine ? engine->consumeRights(uniqueId, session, action, reserve) : DRM_ERROR_UNKNOWN;
}

int DrmManager::setPlaybackStatus(int uniqueId, DecryptSessionRecord& session, int playbackStatus,
                                  int64_t position) {
    std::lock_guard<std::mutex> lock(mDecryptLock);
    IDrmEngine* engine = sessionEngineLocked(session.decryptId);
    return engine ? engine->setPlaybackStatus(uniqueId, session, playbackStatus, position)
                  : DRM_ERROR_UNKNOWN;
}

int DrmManager::initializeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId,
                                      const DrmBuffer& header) {
    std::lock_guard<std::mutex> lock(mDecryptLock);
    IDrmEngine* engine = sessionEngineLocked(session.decryptId);
    return engine ? engine->initializeDecryptUnit(uniqueId, session, unitId, header) : DRM_ERROR_UNKNOWN;
}

// The session is found by the record's decryptId alone. mDecryptLock is held for the whole engine
// call, so units of different sessions are decrypted one at a time, and a closing channel cannot
// remove the session midway.
int DrmManager::decrypt(int uniqueId, DecryptSessionRecord& session, int unitId, const DrmBuffer& encrypted,
                        DrmOutputBuffer* decrypted, const DrmBuffer* iv) {
    std::lock_guard<std::mutex> lock(mDecryptLock);
    IDrmEngine* engine = sessionEngineLocked(session.decryptId);
    return engine ? engine->decrypt(uniqueId, session, unitId, encrypted, decrypted, iv) : DRM_ERROR_UNKNOWN;
}

int DrmManager::finalizeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId) {
    std::lock_guard<std::mutex> lock(mDecryptLock);
    IDrmEngine* engine = sessionEngineLocked(session.decryptId);
    return engine ? engine->finalizeDecryptUnit(uniqueId, session, unitId) : DRM_ERROR_UNKNOWN;
}

int DrmManager::pread(int uniqueId, DecryptSessionRecord& session, void* buffer, int count, int64_t offset) {
    std::lock_guard<std::mutex> lock(mDecryptLock);
    IDrmEngine* engine = sessionEngineLocked(session.decryptId);
    // An unknown session gives -1 here, not DRM_ERROR_UNKNOWN as in the other session calls.
    return engine ? engine->pread(uniqueId, session, buffer, count, offset) : -1;
}

}  // namespace velto
