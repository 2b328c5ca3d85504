/*
 * Turns the parcels of incoming binder calls into calls on the DrmManager it owns, and writes the
 * results into the reply. onTransact reads the arguments in the order the caller wrote them, since
 * a parcel carries no field names. The decrypt-session calls go through this class's own methods,
 * which check the caller's uid and SELinux permission first; the other calls go straight to the
 * manager. The constructor sets the uid list and the service's own context that those checks read.
 * Where the manager returns an object, a null result leaves the reply empty.
 */
#include "keywarden/DrmManagerService.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keywarden/DrmServiceListenerProxy.h"
#include "platform/ipc/CallingIdentity.h"
#include "platform/ipc/Permissions.h"
#include "platform/os/LogSink.h"

namespace velto {

using platform::OK;
using platform::Parcel;
using platform::status_t;

namespace {

constexpr const char* kTag = "keywarden";
// Stands for a missing string on the wire; fromNullText and toNullText translate between this word
// and the empty string.
constexpr const char* kNullText = "NULL";
// The attribute whose value travels as a file descriptor instead of a string; kAcquireInfo has to
// treat it apart.
constexpr const char* kFileDescriptorKey = "FileDescriptorKey";

// Indexed by the permission number given to isProtectedCallAllowed, so the order must match the
// kPerm constants. A label moved here without its constant would make a call be checked against
// another call's permission.
const char* const kPermissionLabels[] = {
    "consumeRights",         "setPlaybackStatus", "openDecryptSession",  "closeDecryptSession",
    "initializeDecryptUnit", "decrypt",           "finalizeDecryptUnit", "pread",
};

// Takes formats with exactly one int conversion. Text beyond 255 characters is cut by snprintf,
// not overrun.
void logf(int priority, const char* fmt, int value) {
    char line[256];
    std::snprintf(line, sizeof line, fmt, value);
    platform::logWrite(priority, kTag, line);
}

// An attribute or path that really reads "NULL" also comes out empty: the two cases cannot be told
// apart on the wire.
std::string fromNullText(std::string text) {
    return text == kNullText ? std::string() : text;
}
// The result refers either to the argument or to the static word, so it must not be kept longer
// than the argument lives.
const std::string& toNullText(const std::string& text) {
    static const std::string null = kNullText;
    return text.empty() ? null : text;
}

// A length, count or capacity from the caller that the data cannot back: a
// negative one is as unusable as one beyond what remains.
bool exceedsRemaining(int32_t n, const Parcel& data) {
    // A length equal to what remains is accepted: with 12 bytes left, 12 passes and 13 does not.
    // Zero passes too and gives an empty buffer.
    return n < 0 || static_cast<size_t>(n) > data.dataAvail();
}

// Copies a run in place into the buffer the engine sees. n was checked.
DrmBuffer readBuffer(Parcel& data, int32_t n) {
    // The buffer keeps the pointer into the parcel and nothing here frees it, so it is good only
    // while the parcel lives. Handlers that need the bytes in a vector assign them to one.
    DrmBuffer b;
    if (n > 0) {
        b.data = static_cast<const uint8_t*>(data.readInplace(static_cast<size_t>(n)));
        // Pointer and length stay in step: if the read yields null the length is 0, and callers
        // that build a range from data to data + length get an empty one.
        b.length = b.data ? n : 0;
    }
    return b;
}

// Reads the fields in exactly the order writeDecryptSessionRecord writes them; change both
// together. The record sits in the middle of most requests, so reading one field too many or too
// few shifts every argument after it.
void readDecryptSessionRecord(Parcel& data, DecryptSessionRecord* record) {
    // A parcel that ends here carries no record: the defaults stand.
    if (data.dataAvail() == 0) return;
    record->decryptId = data.readInt32();
    record->mimeType = data.readString8();
    record->decryptApiType = data.readInt32();
    record->status = data.readInt32();
    int32_t n = data.readInt32();
    // The count comes from the caller, so the remaining data bounds the loop as well. A count of
    // 1000000 with 16 bytes left ends after two pairs of 8 bytes, and a negative count runs no
    // round at all.
    for (int32_t i = 0; i < n && data.dataAvail() > 0; ++i) {
        // The key needs a statement of its own: in a single assignment C++17 evaluates the right
        // side first, which would read the value before the key. A repeated key keeps its last
        // value.
        int32_t key = data.readInt32();
        record->copyControlVector[key] = data.readInt32();
    }
    int32_t m = data.readInt32();
    for (int32_t i = 0; i < m && data.dataAvail() > 0; ++i) {
        // Read ahead of the value for the same reason as the integer key above.
        std::string key = data.readString8();
        record->extendedData[key] = data.readString8();
    }
    if (data.dataAvail() > 0) {
        // A negative length, which the writer sends for an unset one, leaves bufferLength unset.
        // Zero is kept as a real length.
        int32_t length = data.readInt32();
        if (length >= 0) record->bufferLength = length;
    }
}

// Each map goes out as its count followed by its pairs, so an empty map still costs one integer.
// The reader relies on that count being there.
void writeDecryptSessionRecord(Parcel* reply, const DecryptSessionRecord& record) {
    reply->writeInt32(record.decryptId);
    reply->writeString8(record.mimeType);
    reply->writeInt32(record.decryptApiType);
    reply->writeInt32(record.status);
    reply->writeInt32(static_cast<int32_t>(record.copyControlVector.size()));
    for (const auto& [key, value] : record.copyControlVector) {
        reply->writeInt32(key);
        reply->writeInt32(value);
    }
    reply->writeInt32(static_cast<int32_t>(record.extendedData.size()));
    for (const auto& [key, value] : record.extendedData) {
        reply->writeString8(key);
        reply->writeString8(value);
    }
    // Always written, even when unset. The reader takes the next integer as this field whenever
    // data remains, so leaving it out would make it swallow whatever follows the record.
    reply->writeInt32(record.bufferLength ? *record.bufferLength : -1);
}

// Writes a count, then for each entry the key, a byte length and the bytes. The length tells a
// missing value from an empty one: missing is 0, empty is 1 for its NUL, and "abc" is 4.
void writeValueMap(Parcel* reply, const DrmValueMap& values) {
    reply->writeInt32(static_cast<int32_t>(values.size()));
    for (const auto& [key, value] : values) {
        reply->writeString8(key);
        if (value) {
            // The terminating NUL travels with the text.
            reply->writeInt32(static_cast<int32_t>(value->size() + 1));
            reply->write(value->c_str(), value->size() + 1);
        } else {
            reply->writeInt32(0);
        }
    }
}

// Absent data writes nothing at all, while empty data writes a length of 0. The missing length is
// the sole sign of absence, so this must stay the last item of a reply.
void writeOptionalData(Parcel* reply, const std::optional<std::vector<uint8_t>>& data) {
    if (!data) return;
    reply->writeInt32(static_cast<int32_t>(data->size()));
    // data() of an empty vector may be null, so the write is skipped and the zero length stands
    // alone.
    if (!data->empty()) reply->write(data->data(), data->size());
}

// A null status leaves the reply empty, which sets "no answer from the manager" apart from a
// status that carries an error code.
void writeConvertedStatus(Parcel* reply, const DrmConvertedStatus* status) {
    if (!status) return;
    reply->writeInt32(status->statusCode);
    reply->writeInt64(status->offset);
    writeOptionalData(reply, status->data);
}

}  // namespace

// The policy is moved into mPolicy before the body runs, so the body must use the member and not
// the parameter. With loadPlugIns false the manager starts with no engines loaded.
DrmManagerService::DrmManagerService(std::unique_ptr<platform::AccessPolicy> policy, bool loadPlugIns)
    : mPolicy(std::move(policy)), mDrmManager(std::make_unique<DrmManager>()) {
    if (loadPlugIns) mDrmManager->loadPlugIns();
    // The media uid is the fallback when no list has been set; an empty list would refuse every
    // protected call.
    if (mTrustedUids.empty()) mTrustedUids.push_back(kMediaUid);
    // Asked once and kept: isProtectedCallAllowed goes by this value, so a later change in the
    // policy's state is not seen by this object.
    mSelinuxEnabled = mPolicy->enabled();
    if (mSelinuxEnabled) {
        // The own context is the target of each later access check. Without it no check could be
        // made, so the process ends here instead of serving calls.
        if (!mPolicy->ownContext(&mOwnContext)) {
            platform::logWrite(
                platform::LOG_PRIO_ERROR, kTag,
                "SELinux: DrmManagerService failed to get context for DrmManagerService. Aborting.\n");
            std::abort();
        }
    }
    mPolicy->installLogCallback();
}

DrmManagerService::~DrmManagerService() = default;

// Built once on first use, so the returned reference stays valid after the service object is gone.
const std::string& DrmManagerService::descriptor() const {
    static const std::string name = kDescriptor;
    return name;
}

// Decides in two stages: the caller's uid must be on the list, then, with SELinux on, the policy
// must grant the label for this call. It reads the identity of the current binder call, so it has
// to run on the thread that handles that call.
bool DrmManagerService::isProtectedCallAllowed(int permission) {
    uid_t uid = platform::callingUid();
    pid_t pid = platform::callingPid();
    // The list comes first and is final: a uid outside it is refused whatever the SELinux policy
    // would say.
    if (std::find(mTrustedUids.begin(), mTrustedUids.end(), uid) == mTrustedUids.end()) return false;
    if (!mSelinuxEnabled) return true;
    // The number comes from the methods below and not from the caller, so one out of range is a
    // programming error and ends the process. With eight labels, 0 to 7 are valid and 8 aborts.
    if (permission < 0 || permission >= static_cast<int>(std::size(kPermissionLabels))) {
        logf(platform::LOG_PRIO_ERROR, "SELinux: Failed to retrieve permission label(perm=%d).\n",
             permission);
        std::abort();
    }
    std::string callerContext;
    // A caller whose context cannot be read is refused: there is nothing to hand to the policy as
    // the source of the access.
    if (!mPolicy->pidContext(pid, &callerContext)) {
        logf(platform::LOG_PRIO_ERROR, "SELinux: getpidcon(pid=%d) failed.\n", pid);
        return false;
    }
    // The caller's context is the source and the service's own the target; the label names the
    // permission within the drmservice class.
    return mPolicy->checkAccess(callerContext, mOwnContext, "drmservice", kPermissionLabels[permission]);
}

// Pattern of the protected calls that follow: check first, and on refusal return without touching
// the manager. onTransact must call these methods and not mDrmManager directly, or the check is
// skipped.
int DrmManagerService::consumeRights(int uniqueId, DecryptSessionRecord& session, int action, bool reserve) {
    if (!isProtectedCallAllowed(kPermConsumeRights)) return DRM_ERROR_NO_PERMISSION;
    return mDrmManager->consumeRights(uniqueId, session, action, reserve);
}

int DrmManagerService::setPlaybackStatus(int uniqueId, DecryptSessionRecord& session, int playbackStatus,
                                         int64_t position) {
    if (!isProtectedCallAllowed(kPermSetPlaybackStatus)) return DRM_ERROR_NO_PERMISSION;
    return mDrmManager->setPlaybackStatus(uniqueId, session, playbackStatus, position);
}

// A refusal returns null, just as a manager that opens no session does. In both cases onTransact
// sends an empty reply, so the caller cannot tell one from the other.
std::unique_ptr<DecryptSessionRecord> DrmManagerService::openDecryptSession(int uniqueId, int fd,
                                                                            int64_t offset, int64_t length,
                                                                            const std::string& mime) {
    if (!isProtectedCallAllowed(kPermOpenDecryptSession)) return nullptr;
    return mDrmManager->openDecryptSession(uniqueId, fd, offset, length, mime);
}

std::unique_ptr<DecryptSessionRecord> DrmManagerService::openDecryptSession(int uniqueId, const char* uri,
                                                                            const char* mime) {
    if (!isProtectedCallAllowed(kPermOpenDecryptSession)) return nullptr;
    return mDrmManager->openDecryptSession(uniqueId, uri, mime);
}

std::unique_ptr<DecryptSessionRecord> DrmManagerService::openDecryptSession(int uniqueId,
                                                                            const DrmBuffer& buffer,
                                                                            const std::string& mime) {
    if (!isProtectedCallAllowed(kPermOpenDecryptSession)) return nullptr;
    return mDrmManager->openDecryptSession(uniqueId, buffer, mime);
}

// On refusal the record is destroyed with the pointer, but the manager is never asked, so the
// session it names stays in the manager's table.
int DrmManagerService::closeDecryptSession(int uniqueId, std::unique_ptr<DecryptSessionRecord> session) {
    if (!isProtectedCallAllowed(kPermCloseDecryptSession)) return DRM_ERROR_NO_PERMISSION;
    return mDrmManager->closeDecryptSession(uniqueId, std::move(session));
}

int DrmManagerService::initializeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId,
                                             const DrmBuffer& header) {
    if (!isProtectedCallAllowed(kPermInitializeDecryptUnit)) return DRM_ERROR_NO_PERMISSION;
    return mDrmManager->initializeDecryptUnit(uniqueId, session, unitId, header);
}

// On refusal the output buffer is left untouched; onTransact then drops the room it had set aside
// for it.
int DrmManagerService::decrypt(int uniqueId, DecryptSessionRecord& session, int unitId,
                               const DrmBuffer& encrypted, DrmOutputBuffer* decrypted, const DrmBuffer* iv) {
    if (!isProtectedCallAllowed(kPermDecrypt)) return DRM_ERROR_NO_PERMISSION;
    return mDrmManager->decrypt(uniqueId, session, unitId, encrypted, decrypted, iv);
}

int DrmManagerService::finalizeDecryptUnit(int uniqueId, DecryptSessionRecord& session, int unitId) {
    if (!isProtectedCallAllowed(kPermFinalizeDecryptUnit)) return DRM_ERROR_NO_PERMISSION;
    return mDrmManager->finalizeDecryptUnit(uniqueId, session, unitId);
}

// Byte counts and error codes share the return value, so the caller has to look at it before using
// the buffer.
int DrmManagerService::pread(int uniqueId, DecryptSessionRecord& session, void* buffer, int count,
                             int64_t offset) {
    if (!isProtectedCallAllowed(kPermPread)) return DRM_ERROR_NO_PERMISSION;
    return mDrmManager->pread(uniqueId, session, buffer, count, offset);
}

void DrmManagerService::onChannelClosed(uint64_t channel) {
    mDrmManager->onChannelClosed(channel);
}

// A refusal is told as text on fd, not through the return value, which is OK either way.
status_t DrmManagerService::dump(int fd, const std::vector<std::string>&) {
    if (!platform::checkCallingPermission("android.permission.DUMP")) {
        char text[256];
        int n = std::snprintf(text, sizeof text,
                              "Permission Denial: can't dump DrmManagerService from pid=%d, uid=%d\n",
                              platform::callingPid(), static_cast<int>(platform::callingUid()));
        // snprintf returns the length the text needs, not what was stored. The fixed wording plus
        // two integers of at most 11 characters each stays below 100, so n cannot run past the
        // array; a negative n means formatting failed.
        if (n > 0) {
            [[maybe_unused]] ssize_t written = ::write(fd, text, static_cast<size_t>(n));
        }
    }
    return OK;
}

// Returns OK once a reply has been made, even if the operation failed: its own status then travels
// inside the reply. Other return values mean that the request itself was not accepted.
status_t DrmManagerService::onTransact(uint32_t code, const Parcel& constData, Parcel* reply,
                                       uint32_t flags) {
    // Codes that are not ours, and the retired number inside our range, go to the base class
    // before anything is read, so it gets the parcel from its start.
    if (code < kAllocateUniqueId || code > kPread || code == kRetiredCode)
        return platform::Binder::onTransact(code, constData, reply, flags);
    // Reading moves the parcel's position, which needs a non-const reference.
    Parcel& data = const_cast<Parcel&>(constData);
    // The interface token stands ahead of the arguments, so it must be read exactly once before
    // any case reads its own.
    if (!data.enforceInterface(kDescriptor)) return platform::PERMISSION_DENIED;

    switch (code) {
        case kAllocateUniqueId: {
            bool native = data.readInt32() != 0;
            reply->writeInt32(mDrmManager->allocateUniqueId(native));
            return OK;
        }
        case kReleaseUniqueId:
            mDrmManager->releaseUniqueId(data.readInt32());
            return OK;
        case kAttachClient:
            mDrmManager->attachClient(data.readInt32());
            return OK;
        case kDetachClient:
            mDrmManager->detachClient(data.readInt32());
            return OK;
        case kSetEventListener: {
            int uniqueId = data.readInt32();
            std::shared_ptr<platform::IBinder> binder = data.readStrongBinder();
            std::shared_ptr<IDrmServiceListener> listener;
            // The proxy lets the manager treat a remote client as a plain listener. A null binder
            // gives a null listener, which is passed on as it is.
            if (binder) listener = std::make_shared<DrmServiceListenerProxy>(std::move(binder));
            reply->writeInt32(mDrmManager->setEventListener(uniqueId, std::move(listener)));
            return OK;
        }
        case kGetContentConstraints: {
            int uniqueId = data.readInt32();
            std::string path = data.readString8();
            int action = data.readInt32();
            auto constraints = mDrmManager->getContentConstraints(uniqueId, path, action);
            // Null leaves the reply empty, whereas constraints without entries still write a count
            // of 0.
            if (constraints) writeValueMap(reply, constraints->values);
            return OK;
        }
        case kGetContentMetadata: {
            int uniqueId = data.readInt32();
            std::string path = data.readString8();
            auto metadata = mDrmManager->getContentMetadata(uniqueId, path);
            if (metadata) writeValueMap(reply, metadata->values);
            return OK;
        }
        case kCanHandleContent: {
            int uniqueId = data.readInt32();
            std::string path = data.readString8();
            std::string mime = data.readString8();
            reply->writeInt32(mDrmManager->canHandleContent(uniqueId, path, mime) ? 1 : 0);
            return OK;
        }
        case kProcessInfo: {
            int uniqueId = data.readInt32();
            DrmInfo info;
            info.infoType = data.readInt32();
            int32_t n = data.readInt32();
            // Refused before the bytes are read and with nothing in the reply; the caller sees the
            // transaction itself fail.
            if (exceedsRemaining(n, data)) return platform::BAD_VALUE;
            DrmBuffer run = readBuffer(data, n);
            // The bytes are copied into the info's own vector, so it does not depend on the
            // parcel's memory.
            info.data.assign(run.data, run.data + run.length);
            info.mimeType = data.readString8();
            int32_t count = data.readInt32();
            // Bounded by the data as well as by the count, as in readDecryptSessionRecord.
            for (int32_t i = 0; i < count && data.dataAvail() > 0; ++i) {
                std::string key = data.readString8();
                info.attributes[key] = fromNullText(data.readString8());
            }
            auto status = mDrmManager->processInfo(uniqueId, info);
            if (status) {
                reply->writeInt32(status->statusCode);
                reply->writeInt32(status->infoType);
                reply->writeString8(status->mimeType);
                writeOptionalData(reply, status->data);
            }
            return OK;
        }
        case kAcquireInfo: {
            int uniqueId = data.readInt32();
            DrmInfoRequest request;
            request.infoType = data.readInt32();
            request.mimeType = data.readString8();
            int32_t count = data.readInt32();
            for (int32_t i = 0; i < count && data.dataAvail() > 0; ++i) {
                std::string key = data.readString8();
                // This value lies in the parcel as a descriptor, so reading it as a string would
                // put the entries after it out of step.
                if (key == kFileDescriptorKey) {
                    int fd = data.readFileDescriptor();
                    // The engine gets the number; it stays open for this call.
                    char text[16];
                    // Descriptor 7 becomes the text "7", and a failed read becomes "-1". The
                    // largest int has 10 digits, so 16 characters are enough.
                    if (fd >= 0)
                        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(fd));
                    else
                        std::snprintf(text, sizeof text, "-1");
                    request.attributes[key] = text;
                } else {
                    request.attributes[key] = data.readString8();
                }
            }
            auto info = mDrmManager->acquireInfo(uniqueId, request);
            if (info) {
                reply->writeInt32(info->infoType);
                reply->writeInt32(static_cast<int32_t>(info->data.size()));
                if (!info->data.empty()) reply->write(info->data.data(), info->data.size());
                reply->writeString8(info->mimeType);
                reply->writeInt32(static_cast<int32_t>(info->attributes.size()));
                for (const auto& [key, value] : info->attributes) {
                    reply->writeString8(key);
                    // Empty values go out as the word NULL, which the kProcessInfo case turns back
                    // into empty ones when the attributes return.
                    reply->writeString8(toNullText(value));
                }
            }
            return OK;
        }
        case kStoreRights: {
            int uniqueId = data.readInt32();
            int32_t n = data.readInt32();
            // Here the error goes into the reply and the transaction succeeds, because the caller
            // expects an integer status for this call.
            if (exceedsRemaining(n, data)) {
                reply->writeInt32(platform::BAD_VALUE);
                return OK;
            }
            DrmBuffer run = readBuffer(data, n);
            DrmRights rights;
            rights.data.assign(run.data, run.data + run.length);
            // One statement per string keeps the order of reading fixed; as arguments of a single
            // call they could be read in any order.
            rights.mimeType = fromNullText(data.readString8());
            rights.accountId = fromNullText(data.readString8());
            rights.subscriptionId = fromNullText(data.readString8());
            std::string rightsPath = fromNullText(data.readString8());
            std::string contentPath = fromNullText(data.readString8());
            reply->writeInt32(mDrmManager->storeRights(uniqueId, rights, rightsPath, contentPath));
            return OK;
        }
        case kGetContentMimeType: {
            int uniqueId = data.readInt32();
            std::string path = data.readString8();
            int fd = -1;
            // The flag says whether a descriptor follows. If it is 0 there is none to read, and
            // the manager gets -1.
            if (data.readInt32() != 0) fd = data.readFileDescriptor();
            reply->writeString8(mDrmManager->getContentMimeType(uniqueId, path, fd));
            return OK;
        }
        case kGetObjectType: {
            int uniqueId = data.readInt32();
            std::string path = data.readString8();
            std::string mime = data.readString8();
            reply->writeInt32(mDrmManager->getObjectType(uniqueId, path, mime));
            return OK;
        }
        case kCheckRights: {
            int uniqueId = data.readInt32();
            std::string path = data.readString8();
            int action = data.readInt32();
            reply->writeInt32(mDrmManager->checkRights(uniqueId, path, action));
            return OK;
        }
        case kConsumeRights: {
            int uniqueId = data.readInt32();
            DecryptSessionRecord session;
            // The record must carry its buffer length, -1 if unset: the reader takes the next
            // integer for it while data remains, and would otherwise use up the action.
            readDecryptSessionRecord(data, &session);
            int action = data.readInt32();
            bool reserve = data.readInt32() != 0;
            reply->writeInt32(consumeRights(uniqueId, session, action, reserve));
            return OK;
        }
        case kSetPlaybackStatus: {
            int uniqueId = data.readInt32();
            DecryptSessionRecord session;
            readDecryptSessionRecord(data, &session);
            int playbackStatus = data.readInt32();
            int64_t position = data.readInt64();
            reply->writeInt32(setPlaybackStatus(uniqueId, session, playbackStatus, position));
            return OK;
        }
        case kValidateOutputAction: {
            int uniqueId = data.readInt32();
            std::string path = data.readString8();
            int action = data.readInt32();
            DrmOutputAction description;
            description.outputType = data.readInt32();
            description.configuration = data.readInt32();
            reply->writeInt32(mDrmManager->validateOutputAction(uniqueId, path, action, description) ? 1 : 0);
            return OK;
        }
        case kRemoveContentRights: {
            int uniqueId = data.readInt32();
            std::string path = data.readString8();
            reply->writeInt32(mDrmManager->removeContentRights(uniqueId, path));
            return OK;
        }
        case kRemoveAllContentRights:
            reply->writeInt32(mDrmManager->removeAllContentRights(data.readInt32()));
            return OK;
        case kOpenConversion: {
            int uniqueId = data.readInt32();
            std::string mime = data.readString8();
            reply->writeInt32(mDrmManager->openConversion(uniqueId, mime));
            return OK;
        }
        case kConvertData: {
            int uniqueId = data.readInt32();
            int conversionId = data.readInt32();
            int32_t n = data.readInt32();
            if (exceedsRemaining(n, data)) return platform::BAD_VALUE;
            DrmBuffer input = readBuffer(data, n);
            auto status = mDrmManager->convertData(uniqueId, conversionId, input);
            // Status code and offset come first and the optional data last, so a reply that ends
            // after the offset means no converted data.
            writeConvertedStatus(reply, status.get());
            return OK;
        }
        case kCloseConversion: {
            int uniqueId = data.readInt32();
            int conversionId = data.readInt32();
            auto status = mDrmManager->closeConversion(uniqueId, conversionId);
            writeConvertedStatus(reply, status.get());
            return OK;
        }
        case kListSupportInfo: {
            data.readInt32();  // the caller's id: engines are asked as client 0
            std::vector<DrmSupportInfo> all = mDrmManager->listSupportInfo(0);
            // For each entry come the suffix count and suffixes, the type count and types, then
            // the description.
            reply->writeInt32(static_cast<int32_t>(all.size()));
            for (const auto& info : all) {
                reply->writeInt32(static_cast<int32_t>(info.fileSuffixes.size()));
                for (const auto& s : info.fileSuffixes) reply->writeString8(s);
                reply->writeInt32(static_cast<int32_t>(info.mimeTypes.size()));
                for (const auto& m : info.mimeTypes) reply->writeString8(m);
                reply->writeString8(info.description);
            }
            // The status closes the list, so it is found only after reading all entries. An empty
            // list sends 0 and then this.
            reply->writeInt32(DRM_NO_ERROR);
            return OK;
        }
        case kOpenDecryptSessionFile: {
            int uniqueId = data.readInt32();
            int fd = data.readFileDescriptor();
            int64_t offset = data.readInt64();
            int64_t length = data.readInt64();
            std::string mime = data.readString8();
            auto session = openDecryptSession(uniqueId, fd, offset, length, mime);
            // Without a session nothing is written, which readDecryptSessionRecord would take as a
            // record with its defaults.
            if (session) writeDecryptSessionRecord(reply, *session);
            return OK;
        }
        case kOpenDecryptSessionUri: {
            int uniqueId = data.readInt32();
            std::string uri = data.readString8();
            std::string mime = data.readString8();
            // The pointers belong to the two local strings and are good only until this case ends.
            auto session = openDecryptSession(uniqueId, uri.c_str(), mime.c_str());
            if (session) writeDecryptSessionRecord(reply, *session);
            return OK;
        }
        case kOpenDecryptSessionBuffer: {
            int uniqueId = data.readInt32();
            int32_t n = data.readInt32();
            if (exceedsRemaining(n, data)) return platform::BAD_VALUE;
            DrmBuffer buffer = readBuffer(data, n);
            std::string mime = data.readString8();
            auto session = openDecryptSession(uniqueId, buffer, mime);
            if (session) writeDecryptSessionRecord(reply, *session);
            return OK;
        }
        case kCloseDecryptSession: {
            int uniqueId = data.readInt32();
            // Held by a unique_ptr because closing takes ownership of the record.
            auto session = std::make_unique<DecryptSessionRecord>();
            readDecryptSessionRecord(data, session.get());
            reply->writeInt32(closeDecryptSession(uniqueId, std::move(session)));
            return OK;
        }
        case kInitializeDecryptUnit: {
            int uniqueId = data.readInt32();
            DecryptSessionRecord session;
            readDecryptSessionRecord(data, &session);
            int unitId = data.readInt32();
            int32_t n = data.readInt32();
            // Answered in the reply like a failed unit, so the caller reads one status integer in
            // either case.
            if (exceedsRemaining(n, data)) {
                reply->writeInt32(platform::BAD_VALUE);
                return OK;
            }
            DrmBuffer header = readBuffer(data, n);
            reply->writeInt32(initializeDecryptUnit(uniqueId, session, unitId, header));
            return OK;
        }
        case kDecrypt: {
            int uniqueId = data.readInt32();
            DecryptSessionRecord session;
            readDecryptSessionRecord(data, &session);
            int unitId = data.readInt32();
            int32_t capacity = data.readInt32();
            int32_t n = data.readInt32();
            // The capacity asks for room in the reply and is not backed by sent bytes, so it has a
            // fixed upper limit instead of being compared with the data.
            if (exceedsRemaining(n, data) || capacity < 0 || capacity > kMaxTransferBytes) {
                reply->writeInt32(platform::BAD_VALUE);
                reply->writeInt32(0);
                return OK;
            }
            DrmBuffer encrypted = readBuffer(data, n);
            DrmBuffer ivRun;
            // Stays null unless the request has a usable IV after the encrypted bytes. An IV of
            // length 0 is not the same: it gives a non-null pointer to an empty buffer.
            const DrmBuffer* iv = nullptr;
            if (data.dataAvail() > 0) {
                int32_t m = data.readInt32();
                if (!exceedsRemaining(m, data)) {
                    ivRun = readBuffer(data, m);
                    iv = &ivRun;
                }
            }
            // The engine decrypts straight into the reply: status and length
            // are filled in once it is done, and the unused room dropped.
            size_t at = reply->dataSize();
            reply->writeInt32(0);
            reply->writeInt32(0);
            // The output starts 8 bytes after the status: with the status at 0, the length is at 4
            // and the data at 8.
            size_t run = reply->dataSize();
            // Nothing may be appended to the reply between here and finishInplace, as the engine
            // writes through this pointer; status and length are therefore patched into their
            // places.
            uint8_t* out = reply->writeInplace(static_cast<size_t>(capacity));
            // What a decrypt is not expected to write is cleared, so an
            // engine claiming more than it wrote shows nothing left over.
            if (capacity > encrypted.length)
                std::memset(out + encrypted.length, 0, static_cast<size_t>(capacity - encrypted.length));
            // The length goes in as the room available and is read back as the number of bytes
            // produced.
            DrmOutputBuffer decrypted{out, capacity};
            // This is the member above with its permission check, so a refusal arrives here as an
            // ordinary error status.
            int status = decrypt(uniqueId, session, unitId, encrypted, &decrypted, iv);
            reply->replaceInt32(at, status);
            if (status == DRM_NO_ERROR) {
                // Never trust the engine's length beyond the buffer it was given.
                int32_t k = std::clamp(decrypted.length, 0, capacity);
                // With a capacity of 16, a reported 20 is sent as 16 and a reported -1 as 0.
                reply->replaceInt32(at + 4, k);
                reply->finishInplace(run, static_cast<size_t>(k));
            } else {
                // Cuts the reply back to right after the status, so a failed decrypt sends neither
                // a length nor output bytes.
                reply->finishInplace(at + 4, 0);
            }
            return OK;
        }
        case kFinalizeDecryptUnit: {
            int uniqueId = data.readInt32();
            DecryptSessionRecord session;
            readDecryptSessionRecord(data, &session);
            int unitId = data.readInt32();
            reply->writeInt32(finalizeDecryptUnit(uniqueId, session, unitId));
            return OK;
        }
        case kPread: {
            int uniqueId = data.readInt32();
            DecryptSessionRecord session;
            readDecryptSessionRecord(data, &session);
            int32_t count = data.readInt32();
            int64_t offset = data.readInt64();
            // The count sizes the reply, not the request, so it is held to the same limit as a
            // decrypt's capacity.
            if (count < 0 || count > kMaxTransferBytes) {
                reply->writeInt32(platform::BAD_VALUE);
                return OK;
            }
            size_t at = reply->dataSize();
            reply->writeInt32(0);
            size_t run = reply->dataSize();
            uint8_t* buffer = reply->writeInplace(static_cast<size_t>(count));
            int result = pread(uniqueId, session, buffer, count, offset);
            // Keeps the reported count within the room given: for a count of 32, a result of 40 is
            // sent as 32.
            if (result > count) result = count;
            reply->replaceInt32(at, result);
            // A negative result is sent as the code alone with no bytes; a result of 10 for a
            // count of 32 keeps 10 bytes and drops the other 22.
            reply->finishInplace(run, result > 0 ? static_cast<size_t>(result) : 0);
            return OK;
        }
        // Catches a code that passes the range check but has no case of its own.
        default:
            return platform::Binder::onTransact(code, constData, reply, flags);
    }
}

}  // namespace velto
