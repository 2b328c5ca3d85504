#pragma once
// The contract between keywarden and a DRM engine plug-in. A plug-in is a
// shared library exporting
//     extern "C" velto::IDrmEngine* create();
//     extern "C" void destroy(velto::IDrmEngine*);
// keywarden never deletes an engine itself; it hands it back to "destroy",
// so each library frees what it allocated. Engines must not throw.
//
// The virtual operations are declared in the order keywarden relies on;
// adding one anywhere but the end breaks every plug-in built before.
#include <memory>
#include <string>

#include "keywarden/DrmTypes.h"

namespace velto {

class IDrmEngine {
  public:
    class OnInfoListener {
      public:
        virtual ~OnInfoListener() = default;
        virtual void onInfo(const DrmInfoEvent& event) = 0;
    };

    virtual ~IDrmEngine() = default;

    virtual int startClient(int uniqueId) = 0;
    virtual int setEventListener(int uniqueId, OnInfoListener* listener) = 0;
    virtual int endClient(int uniqueId) = 0;
    virtual std::unique_ptr<DrmConstraints> getContentConstraints(int uniqueId, const std::string& path,
                                                                  int action) = 0;
    virtual std::unique_ptr<DrmMetadata> getContentMetadata(int uniqueId, const std::string& path) = 0;
    virtual bool canHandleContent(int uniqueId, const std::string& path) = 0;
    virtual std::unique_ptr<DrmInfoStatus> processInfo(int uniqueId, const DrmInfo& info) = 0;
    virtual std::unique_ptr<DrmInfo> acquireInfo(int uniqueId, const DrmInfoRequest& request) = 0;
    virtual int storeRights(int uniqueId, const DrmRights& rights, const std::string& rightsPath,
                            const std::string& contentPath) = 0;
    virtual std::string getContentMimeType(int uniqueId, const std::string& path, int fd) = 0;
    virtual int getObjectType(int uniqueId, const std::string& path, const std::string& mimeType) = 0;
    virtual int checkRights(int uniqueId, const std::string& path, int action) = 0;
    virtual int consumeRights(int uniqueId, DecryptSessionRecord& session, int action, bool reserve) = 0;
    virtual int setPlaybackStatus(int uniqueId, DecryptSessionRecord& session, int playbackStatus,
                                  int64_t position) = 0;
    virtual bool validateOutputAction(int uniqueId, const std::string& path, int action,
                                      const DrmOutputAction& description) = 0;
    virtual int removeContentRights(int uniqueId, const std::string& path) = 0;
    virtual int removeAllContentRights(int uniqueId) = 0;
    virtual int openConversion(int uniqueId, int conversionId) = 0;
    virtual std::unique_ptr<DrmConvertedStatus> convertData(int uniqueId, int conversionId,
                                                            const DrmBuffer& input) = 0;
    virtual std::unique_ptr<DrmConvertedStatus> closeConversion(int uniqueId, int conversionId) = 0;
    virtual std::unique_ptr<DrmSupportInfo> getSupportInfo(int uniqueId) = 0;
    virtual int openDecryptSession(int uniqueId, DecryptSessionRecord& session, int fd, int64_t offset,
                                   int64_t length, const char* mimeType) = 0;
    virtual int openDecryptSession(int uniqueId, DecryptSessionRecord& session, const char* uri,
                                   const char* mimeType) = 0;
    virtual int openDecryptSession(int uniqueId, DecryptSessionRecord& session, const DrmBuffer& buffer,
                                   const std::string& mimeType) = 0;
    // The engine owns the record from here on.
    virtual int closeDecryptSession(int uniqueId, std::unique_ptr<DecryptSessionRecord> session) = 0;
    virtual int initializeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId,
                                      const DrmBuffer& header) = 0;
    virtual int decrypt(int uniqueId, DecryptSessionRecord& session, int unitId, const DrmBuffer& encrypted,
                        DrmOutputBuffer* decrypted, const DrmBuffer* iv) = 0;
    virtual int finalizeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId) = 0;
    virtual int pread(int uniqueId, DecryptSessionRecord& session, void* buffer, int count,
                      int64_t offset) = 0;
};

using DrmEngineCreate = IDrmEngine* (*)();
using DrmEngineDestroy = void (*)(IDrmEngine*);

}  // namespace velto
