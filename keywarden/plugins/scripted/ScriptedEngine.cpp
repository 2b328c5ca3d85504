// An engine whose answers come from a configuration file beside the library
// (the library's path with ".so" replaced by ".conf"), so one build can play
// several differently-behaving engines. Every call is appended to the log
// file the configuration names, so a caller can see what reached the engine.
//
// Configuration, one "key=value" per line:
//   description, suffixes, mimes      what getSupportInfo declares (lists: commas)
//   handle       path fragments canHandleContent says yes to; "*" for any
//   constraints, metadata             "k=v;k2;k3=" (k2 has no value, k3 an empty one)
//   mimetype objecttype rights store consume playback validate remove removeall
//   initunit finalunit close processstatus   the answers of those operations
//   open         forms of openDecryptSession accepted: file,uri,buffer
//   conversion   0 accepts conversions
//   overreport   bytes decrypt and pread claim beyond what they were given
//   log          host path of the call log
//   slowms       each call takes this long; a call that starts while another
//                is running logs "OVERLAP" (engines expect one call at a time)
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "keywarden/IDrmEngine.h"

namespace velto {
namespace {

// Empty pieces are dropped: "a,,b," gives "a" and "b", and an empty text gives an empty list.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Each byte gives two lowercase digits, high half first, so 0x3f becomes "3f". A length of 0 or
// less gives an empty string without reading data.
std::string hex(const uint8_t* data, int length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Most operations follow one pattern: record writes the call to the log, then get or number takes
// the answer from mConfig, with a fallback for a key that is absent. The configuration is filled
// in the constructor and only read afterwards, which is why those reads take no lock.
class ScriptedEngine : public IDrmEngine {
  public:
    ScriptedEngine() {
        Dl_info self{};
        // dladdr maps an address back to the library that contains it. hex is used only as an
        // address known to lie inside this library.
        if (::dladdr(reinterpret_cast<void*>(&hex), &self) && self.dli_fname) {
            std::string path = self.dli_fname;
            // "/x/a.so" is cut to "/x/a" and then read as "/x/a.conf". The size test also keeps
            // the start position given to compare from wrapping below zero.
            if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) path.resize(path.size() - 3);
            std::ifstream in(path + ".conf");
            std::string line;
            while (std::getline(in, line)) {
                auto eq = line.find('=');
                // The cut is at the first '=', so a value may contain more of them:
                // "constraints=k=v;k2" stores "k=v;k2" under "constraints". A line without '=' is
                // ignored, and a repeated key keeps its last value.
                if (eq != std::string::npos) mConfig[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        // Append mode keeps what earlier instances wrote. With no log key, or when the file cannot
        // be opened, mLog stays null and record writes nothing.
        if (!get("log").empty()) mLog = std::fopen(get("log").c_str(), "a");
    }
    ~ScriptedEngine() override {
        if (mLog) std::fclose(mLog);
    }

    // The comma operator runs record, which has no result of its own, and then yields 0 as the
    // return value.
    int startClient(int uid) override { return record("startClient", uid, ""), 0; }
    // The pointer is stored without taking ownership, so the listener has to stay alive for as
    // long as processInfo may report to this uid. A second call for the same uid replaces the
    // first, and a null listener simply turns events off in emit.
    int setEventListener(int uid, OnInfoListener* listener) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mListeners[uid] = listener;
        return 0;
    }
    int endClient(int uid) override { return record("endClient", uid, ""), 0; }

    std::unique_ptr<DrmConstraints> getContentConstraints(int uid, const std::string& path,
                                                          int action) override {
        record("getContentConstraints", uid, path + " action=" + std::to_string(action));
        // Presence of the key decides, not its value: "constraints=" gives an object with an empty
        // map, while a missing key gives null.
        if (!mConfig.count("constraints")) return nullptr;
        auto c = std::make_unique<DrmConstraints>();
        c->values = valueMap(get("constraints"));
        return c;
    }
    std::unique_ptr<DrmMetadata> getContentMetadata(int uid, const std::string& path) override {
        record("getContentMetadata", uid, path);
        if (!mConfig.count("metadata")) return nullptr;
        auto m = std::make_unique<DrmMetadata>();
        m->values = valueMap(get("metadata"));
        return m;
    }
    bool canHandleContent(int uid, const std::string& path) override {
        record("canHandleContent", uid, path);
        // A missing key means any path, but a present and empty "handle=" splits into no fragments
        // and so refuses every path. Fragments are case-sensitive and may match anywhere in the
        // path.
        std::string handle = mConfig.count("handle") ? get("handle") : "*";
        for (const auto& fragment : split(handle, ','))
            if (fragment == "*" || path.find(fragment) != std::string::npos) return true;
        return false;
    }
    std::unique_ptr<DrmInfoStatus> processInfo(int uid, const DrmInfo& info) override {
        // The echo is the raw data, a '|', then the attributes in order. Data "ab" with attribute
        // x=1 gives "ab|x=1;". The same text goes to the log and back to the caller in the status.
        std::string echo(info.data.begin(), info.data.end());
        echo += "|";
        for (const auto& [k, v] : info.attributes) echo += k + "=" + v + ";";
        record("processInfo", uid, echo);
        auto event = info.attributes.find("event");
        // The listener runs on this thread, before the status is returned, so the caller sees the
        // event ahead of the result.
        if (event != info.attributes.end()) emit(uid, info.infoType, event->second);
        auto status = std::make_unique<DrmInfoStatus>();
        status->statusCode = number("processstatus", 1);
        status->infoType = info.infoType;
        status->mimeType = info.mimeType;
        // The mere presence of "nodata" leaves the data unset, whatever value it carries.
        if (!info.attributes.count("nodata")) status->data = std::vector<uint8_t>(echo.begin(), echo.end());
        return status;
    }
    std::unique_ptr<DrmInfo> acquireInfo(int uid, const DrmInfoRequest& request) override {
        record("acquireInfo", uid, request.mimeType);
        auto info = std::make_unique<DrmInfo>();
        info->infoType = request.infoType;
        std::string body = "acquired";
        info->data.assign(body.begin(), body.end());
        info->mimeType = request.mimeType;
        info->attributes = request.attributes;
        // The attribute holds a descriptor number as decimal text. pread at offset 0 leaves the
        // descriptor's file position alone, and at most 63 bytes are taken. A read error and an
        // empty file both show up as an empty "fdcontent".
        auto fd = request.attributes.find("FileDescriptorKey");
        if (fd != request.attributes.end()) {
            char text[64] = {};
            ssize_t n = ::pread(std::atoi(fd->second.c_str()), text, sizeof text - 1, 0);
            info->attributes["fdcontent"] = n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
        }
        return info;
    }
    int storeRights(int uid, const DrmRights& rights, const std::string& rightsPath,
                    const std::string& contentPath) override {
        // The rights data is written as hex because it may hold bytes, such as a newline, that
        // would break the one-line-per-call log.
        record("storeRights", uid,
               "data=" + hex(rights.data.data(), static_cast<int>(rights.data.size())) +
                   " mime=" + rights.mimeType + " account=" + rights.accountId + " subscription=" +
                   rights.subscriptionId + " rights=" + rightsPath + " content=" + contentPath);
        return number("store", 0);
    }
    std::string getContentMimeType(int uid, const std::string& path, int fd) override {
        record("getContentMimeType", uid, path + (fd >= 0 ? " fd" : " nofd"));
        return get("mimetype");
    }
    int getObjectType(int uid, const std::string& path, const std::string& mime) override {
        record("getObjectType", uid, path + " " + mime);
        return number("objecttype", 0);
    }
    int checkRights(int uid, const std::string& path, int action) override {
        record("checkRights", uid, path);
        return number("rights", 0);
    }
    int consumeRights(int uid, DecryptSessionRecord& s, int action, bool reserve) override {
        record("consumeRights", uid,
               "session=" + std::to_string(s.decryptId) + " action=" + std::to_string(action) +
                   (reserve ? " reserve" : ""));
        return number("consume", 0);
    }
    int setPlaybackStatus(int uid, DecryptSessionRecord& s, int status, int64_t position) override {
        record("setPlaybackStatus", uid,
               "session=" + std::to_string(s.decryptId) + " status=" + std::to_string(status) +
                   " position=" + std::to_string(position));
        return number("playback", 0);
    }
    bool validateOutputAction(int uid, const std::string& path, int action,
                              const DrmOutputAction& d) override {
        record("validateOutputAction", uid,
               path + " " + std::to_string(action) + " " + std::to_string(d.outputType) + " " +
                   std::to_string(d.configuration));
        // The fallback of 1 allows the action unless the configuration says otherwise; 0 refuses
        // it.
        return number("validate", 1) != 0;
    }
    int removeContentRights(int uid, const std::string& path) override {
        record("removeContentRights", uid, path);
        return number("remove", 0);
    }
    int removeAllContentRights(int uid) override {
        record("removeAllContentRights", uid, "");
        return number("removeall", 0);
    }
    int openConversion(int uid, int conversionId) override {
        record("openConversion", uid, std::to_string(conversionId));
        return number("conversion", 0);
    }
    // ASCII lowercase letters become uppercase, so 'a' (97) turns into 'A' (65), and other bytes
    // pass unchanged. The length therefore stays the same, which lets mConverted count input and
    // output alike.
    std::unique_ptr<DrmConvertedStatus> convertData(int uid, int conversionId,
                                                    const DrmBuffer& input) override {
        record("convertData", uid, std::to_string(conversionId));
        auto status = std::make_unique<DrmConvertedStatus>();
        status->statusCode = 1;
        std::vector<uint8_t> out(input.data, input.data + input.length);
        for (auto& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
        // The offset is the total before this chunk. On a new engine, chunks of 10 and 5 bytes
        // report offsets 0 and 10, and closeConversion then reports 15.
        status->offset = mConverted;
        mConverted += input.length;
        status->data = std::move(out);
        return status;
    }
    std::unique_ptr<DrmConvertedStatus> closeConversion(int uid, int conversionId) override {
        record("closeConversion", uid, std::to_string(conversionId));
        auto status = std::make_unique<DrmConvertedStatus>();
        status->statusCode = 1;
        status->offset = mConverted;
        return status;
    }
    std::unique_ptr<DrmSupportInfo> getSupportInfo(int uid) override {
        // Without a description the engine declares no support information at all, even if
        // suffixes or mimes are configured.
        if (!mConfig.count("description")) return nullptr;
        auto info = std::make_unique<DrmSupportInfo>();
        info->description = get("description");
        info->fileSuffixes = split(get("suffixes"), ',');
        info->mimeTypes = split(get("mimes"), ',');
        return info;
    }
    // The three overloads differ in the form name and the number they hand to accept, which stores
    // that number in the session as decryptApiType. The offset and length given here affect
    // neither the log nor the answer.
    int openDecryptSession(int uid, DecryptSessionRecord& s, int fd, int64_t offset, int64_t length,
                           const char* mime) override {
        record("openDecryptSession", uid, "file " + std::string(mime) + (fd >= 0 ? " fd" : " nofd"));
        return accept("file", s, 1, mime);
    }
    int openDecryptSession(int uid, DecryptSessionRecord& s, const char* uri, const char* mime) override {
        record("openDecryptSession", uid, "uri " + std::string(uri) + " " + mime);
        return accept("uri", s, 2, mime);
    }
    int openDecryptSession(int uid, DecryptSessionRecord& s, const DrmBuffer& buffer,
                           const std::string& mime) override {
        record("openDecryptSession", uid, "buffer " + hex(buffer.data, buffer.length) + " " + mime);
        return accept("buffer", s, 3, mime);
    }
    // The record arrives by value, so this method owns it and the session is freed on return,
    // whatever answer is configured.
    int closeDecryptSession(int uid, std::unique_ptr<DecryptSessionRecord> s) override {
        record("closeDecryptSession", uid, "session=" + std::to_string(s->decryptId));
        return number("close", 0);
    }
    int initializeDecryptUnit(int uid, DecryptSessionRecord& s, int unit, const DrmBuffer& header) override {
        record("initializeDecryptUnit", uid,
               "session=" + std::to_string(s.decryptId) + " unit=" + std::to_string(unit) +
                   " header=" + hex(header.data, header.length));
        return number("initunit", 0);
    }
    // Each byte is inverted, so applying the operation twice restores the input. out->length has
    // two roles: on entry it is the capacity, on return the claimed byte count, which is why it is
    // logged before it is overwritten.
    int decrypt(int uid, DecryptSessionRecord& s, int unit, const DrmBuffer& in, DrmOutputBuffer* out,
                const DrmBuffer* iv) override {
        record("decrypt", uid,
               "session=" + std::to_string(s.decryptId) + " unit=" + std::to_string(unit) +
                   " n=" + std::to_string(in.length) + " capacity=" + std::to_string(out->length) +
                   (iv ? " iv=" + hex(iv->data, iv->length) : " noiv"));
        // Copying stops at the smaller of input and capacity. With 10 bytes in, a capacity of 8
        // and overreport=4, 8 bytes are written and 12 are reported.
        int n = std::min(in.length, out->length);
        for (int i = 0; i < n; ++i) out->data[i] = static_cast<uint8_t>(in.data[i] ^ 0xff);
        out->length = n + number("overreport", 0);
        return 0;
    }
    int finalizeDecryptUnit(int uid, DecryptSessionRecord& s, int unit) override {
        record("finalizeDecryptUnit", uid,
               "session=" + std::to_string(s.decryptId) + " unit=" + std::to_string(unit));
        return number("finalunit", 0);
    }
    // Each byte is the low 8 bits of its own position, so a reader can check that it got the range
    // it asked for. Offset 254 with count 4 gives 254, 255, 0, 1. As in decrypt, overreport raises
    // only the returned count, not the bytes written.
    int pread(int uid, DecryptSessionRecord& s, void* buffer, int count, int64_t offset) override {
        record("pread", uid,
               "session=" + std::to_string(s.decryptId) + " count=" + std::to_string(count) +
                   " offset=" + std::to_string(offset));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((offset + i) & 0xff);
        return count + number("overreport", 0);
    }

  private:
    // A missing key and an empty value look the same here; callers that must tell them apart ask
    // mConfig.count first.
    std::string get(const std::string& key) const {
        auto it = mConfig.find(key);
        return it == mConfig.end() ? "" : it->second;
    }
    // The fallback applies only when the key is absent. A value that does not start with a number
    // is read by atoi as 0, so "validate=" refuses although its fallback is 1.
    int number(const std::string& key, int fallback) const {
        auto it = mConfig.find(key);
        return it == mConfig.end() ? fallback : std::atoi(it->second.c_str());
    }
    // Only the first '=' of an entry separates, so "a=b=c" maps "a" to "b=c". When a key occurs
    // twice, the later entry wins.
    static DrmValueMap valueMap(const std::string& text) {
        DrmValueMap values;
        for (const auto& entry : split(text, ';')) {
            auto eq = entry.find('=');
            if (eq == std::string::npos)
                values[entry] = std::nullopt;
            else
                values[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        return values;
    }
    // Without an "open" key all three forms are accepted; "open=" accepts none. The session is
    // filled in only on a match, so a refusal leaves it as the caller passed it.
    int accept(const std::string& form, DecryptSessionRecord& s, int api, const std::string& mime) {
        std::string forms = mConfig.count("open") ? get("open") : "file,uri,buffer";
        for (const auto& f : split(forms, ','))
            if (f == form) {
                s.mimeType = mime;
                s.decryptApiType = api;
                s.status = 1;
                s.copyControlVector[1] = 2;
                // The description is left in the session so that a caller can tell which
                // configured engine accepted it.
                s.extendedData["engine"] = get("description");
                return 0;
            }
        return DRM_ERROR_CANNOT_HANDLE;
    }
    // The lock covers the lookup only and is released before the callback. std::mutex is not
    // recursive, so a listener that called setEventListener from onInfo would otherwise deadlock.
    void emit(int uid, int type, const std::string& message) {
        OnInfoListener* listener = nullptr;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mListeners.find(uid);
            if (it != mListeners.end()) listener = it->second;
        }
        if (listener) listener->onInfo(DrmInfoEvent{uid, type, message});
    }
    void record(const char* op, int uid, const std::string& detail) {
        int slow = number("slowms", 0);
        // fetch_add returns the count before the addition, so a result above 0 means another call
        // is still in its delay. With slowms=50, a call starting 10 ms after the first sees 1 and
        // is marked, while the first is not. When slowms is 0 the counter is left alone, matching
        // the condition on the decrement below.
        bool overlap = slow > 0 && mInCall.fetch_add(1) > 0;
        if (slow > 0) {
            ::usleep(static_cast<useconds_t>(slow) * 1000);
            mInCall.fetch_sub(1);
        }
        // The check comes after the delay, so slowms also works without a log.
        if (!mLog) return;
        // The lock is taken after the delay; taking it earlier would make the slow calls queue up
        // here.
        std::lock_guard<std::mutex> lock(mLogMutex);
        std::fprintf(mLog, "%s %s uid=%d %s%s\n", get("description").c_str(), op, uid, detail.c_str(),
                     overlap ? " OVERLAP" : "");
        // Flushing each line lets another process read it at once and keeps it if this process
        // dies later.
        std::fflush(mLog);
    }

    std::map<std::string, std::string> mConfig;
    // Guards mListeners.
    std::mutex mMutex;
    // Borrowed listeners by uid; the engine does not delete them.
    std::map<int, OnInfoListener*> mListeners;
    FILE* mLog = nullptr;
    std::mutex mLogMutex;
    // Number of calls currently inside the slowms delay.
    std::atomic<int> mInCall{0};
    // Bytes passed through convertData so far, reported as the offset.
    int64_t mConverted = 0;
};

}  // namespace
}  // namespace velto

// C linkage keeps the symbol name unmangled and default visibility exports it, so a loader can
// find it by name with dlsym. The caller owns the engine and gives it back through destroy.
extern "C" __attribute__((visibility("default"))) velto::IDrmEngine* create() {
    return new velto::ScriptedEngine();
}
// Deleting here pairs new and delete within the same library. The virtual destructor of the
// interface makes the delete reach ScriptedEngine, which closes its log.
extern "C" __attribute__((visibility("default"))) void destroy(velto::IDrmEngine* engine) {
    delete engine;
}
