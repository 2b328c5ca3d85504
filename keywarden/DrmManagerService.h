/*
 * Declares the object that main publishes under kServiceName and that serves requests while the
 * looper's pool threads run. A request comes in through onTransact as a code and a Parcel; the
 * operations that use content have their own methods here, and the service owns the DrmManager
 * that stands behind them. A decrypt session travels as a DecryptSessionRecord: an open call hands
 * it out, the calls after it borrow it by reference, and closing takes it away. A unit has to be
 * initialized before decrypt and finalized after it, all between open and close.
 */
#pragma once
// The binder side of keywarden: unmarshals each transaction of
// "drm.IDrmManagerService", checks the caller where content is decrypted,
// routes the call to DrmManager and marshals the answer.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "keywarden/DrmManager.h"
#include "platform/ipc/Binder.h"
#include "platform/ipc/Selinux.h"

namespace velto {

class DrmManagerService : public platform::Binder {
  public:
    static constexpr const char* kServiceName = "drm.drmManager";
    static constexpr const char* kDescriptor = "drm.IDrmManagerService";
    static constexpr uid_t kMediaUid = 1013;
    // Largest decrypt output and pread the service allocates for a caller.
    static constexpr int32_t kMaxTransferBytes = 0xFE000;

    enum Code : uint32_t {
        // The codes are the numbers clients send, counted up from 1 by position, which makes
        // kPread 32. Inserting or removing an entry would shift each one after it and break
        // clients built against the old numbers.
        kAllocateUniqueId = 1,
        kReleaseUniqueId,
        kAttachClient,
        kDetachClient,
        kSetEventListener,
        // Holds the number 6, so that kGetContentConstraints stays 7.
        kRetiredCode,  // answered as unknown
        kGetContentConstraints,
        kGetContentMetadata,
        kCanHandleContent,
        kProcessInfo,
        kAcquireInfo,
        kStoreRights,
        kGetContentMimeType,
        kGetObjectType,
        kCheckRights,
        kConsumeRights,
        kSetPlaybackStatus,
        kValidateOutputAction,
        kRemoveContentRights,
        kRemoveAllContentRights,
        kOpenConversion,
        kConvertData,
        kCloseConversion,
        kListSupportInfo,
        kOpenDecryptSessionFile,
        kOpenDecryptSessionUri,
        kOpenDecryptSessionBuffer,
        kCloseDecryptSession,
        kInitializeDecryptUnit,
        kDecrypt,
        kFinalizeDecryptUnit,
        kPread,
    };

    // Permission indexes of the protected operations.
    enum Permission {
        // Ten methods share these eight indexes, 0 to 7, because the three ways to open a session
        // count as one operation.
        kPermConsumeRights = 0,
        kPermSetPlaybackStatus,
        kPermOpenDecryptSession,
        kPermCloseDecryptSession,
        kPermInitializeDecryptUnit,
        kPermDecrypt,
        kPermFinalizeDecryptUnit,
        kPermPread,
    };

    // Loads the plug-ins of the device root unless told not to (tests load
    // their own folder through manager()).
    explicit DrmManagerService(std::unique_ptr<platform::AccessPolicy> policy = platform::makeSelinuxPolicy(),
                               bool loadPlugIns = true);
    ~DrmManagerService() override;

    const std::string& descriptor() const override;
    platform::status_t onTransact(uint32_t code, const platform::Parcel& data, platform::Parcel* reply,
                                  uint32_t flags) override;
    platform::status_t dump(int fd, const std::vector<std::string>& args) override;
    void onChannelClosed(uint64_t channel) override;

    // The service keeps ownership, so the reference must not outlive it.
    DrmManager& manager() { return *mDrmManager; }

    // The protected operations, checked against the caller first.
    int consumeRights(int uniqueId, DecryptSessionRecord& session, int action, bool reserve);
    int setPlaybackStatus(int uniqueId, DecryptSessionRecord& session, int playbackStatus, int64_t position);
    // The returned pointer owns the record, and the caller keeps it until closeDecryptSession.
    // There is no status beside it, so a failed open can only show as a null pointer.
    std::unique_ptr<DecryptSessionRecord> openDecryptSession(int uniqueId, int fd, int64_t offset,
                                                             int64_t length, const std::string& mime);
    std::unique_ptr<DecryptSessionRecord> openDecryptSession(int uniqueId, const char* uri, const char* mime);
    std::unique_ptr<DecryptSessionRecord> openDecryptSession(int uniqueId, const DrmBuffer& buffer,
                                                             const std::string& mime);
    // Takes the record by value: the caller's pointer is empty after the move, so a closed session
    // cannot be used again through it.
    int closeDecryptSession(int uniqueId, std::unique_ptr<DecryptSessionRecord> session);
    int initializeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId,
                              const DrmBuffer& header);
    // A null iv means the caller supplies none; the clear-key engine then starts from the counter
    // in the content header.
    int decrypt(int uniqueId, DecryptSessionRecord& session, int unitId, const DrmBuffer& encrypted,
                DrmOutputBuffer* decrypted, const DrmBuffer* iv);
    int finalizeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId);
    int pread(int uniqueId, DecryptSessionRecord& session, void* buffer, int count, int64_t offset);

  private:
    bool isProtectedCallAllowed(int permission);

    std::unique_ptr<platform::AccessPolicy> mPolicy;
    std::vector<uid_t> mTrustedUids;
    bool mSelinuxEnabled = false;
    std::string mOwnContext;
    std::unique_ptr<DrmManager> mDrmManager;
};

}  // namespace velto
