#pragma once
// The values keywarden and its engine plug-ins exchange. Header-only on
// purpose: a plug-in is built against this header alone and links nothing
// of keywarden.
#include <strings.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto {

// Status values of the DRM service.
enum DrmStatus : int {
    DRM_NO_ERROR = 0,
    DRM_ERROR_UNKNOWN = -2000,
    DRM_ERROR_NO_LICENSE = -2001,
    DRM_ERROR_LICENSE_EXPIRED = -2002,
    DRM_ERROR_SESSION_NOT_OPENED = -2003,
    DRM_ERROR_DECRYPT_UNIT_NOT_INITIALIZED = -2004,
    DRM_ERROR_DECRYPT = -2005,
    DRM_ERROR_CANNOT_HANDLE = -2006,
    DRM_ERROR_TAMPER_DETECTED = -2007,
    DRM_ERROR_NO_PERMISSION = -2008,
};

// Answers of checkRights.
enum RightsStatus : int { RIGHTS_VALID = 0, RIGHTS_INVALID = 1, RIGHTS_EXPIRED = 2, RIGHTS_NOT_ACQUIRED = 3 };

// A read-only run of bytes the caller keeps alive for the call.
struct DrmBuffer {
    const uint8_t* data = nullptr;
    int length = 0;
};

// A run the engine fills: length is the capacity on entry and what the
// engine wrote on return.
struct DrmOutputBuffer {
    uint8_t* data = nullptr;
    int length = 0;
};

// Key to text value; a key may have no value at all.
using DrmValueMap = std::map<std::string, std::optional<std::string>>;

struct DrmConstraints {
    DrmValueMap values;
};

struct DrmMetadata {
    DrmValueMap values;
};

struct DrmInfo {
    int infoType = 0;
    std::vector<uint8_t> data;
    std::string mimeType;
    std::map<std::string, std::string> attributes;
};

struct DrmInfoRequest {
    int infoType = 0;
    std::string mimeType;
    std::map<std::string, std::string> attributes;
};

struct DrmInfoStatus {
    int statusCode = 0;
    int infoType = 0;
    std::optional<std::vector<uint8_t>> data;
    std::string mimeType;
};

struct DrmRights {
    std::vector<uint8_t> data;
    std::string mimeType;
    std::string accountId;
    std::string subscriptionId;
};

struct DrmConvertedStatus {
    int statusCode = 0;
    int64_t offset = 0;
    std::optional<std::vector<uint8_t>> data;
};

struct DrmOutputAction {
    int outputType = 0;
    int configuration = 0;
};

struct DrmInfoEvent {
    int uniqueId = 0;
    int infoType = 0;
    std::string message;
};

inline bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

struct DrmSupportInfo {
    std::vector<std::string> fileSuffixes;  // with their leading dot
    std::vector<std::string> mimeTypes;
    std::string description;

    bool isSupportedMimeType(const std::string& mime) const {
        if (mime.empty()) return false;
        for (const auto& m : mimeTypes)
            if (equalsIgnoreCase(m, mime)) return true;
        return false;
    }
    bool isSupportedFileSuffix(const std::string& suffix) const {
        for (const auto& s : fileSuffixes)
            if (equalsIgnoreCase(s, suffix)) return true;
        return false;
    }
};

// One decrypt session as client, service and engine see it.
struct DecryptSessionRecord {
    int decryptId = -1;
    std::string mimeType;
    int decryptApiType = -1;
    int status = -1;
    std::map<int, int> copyControlVector;
    std::map<std::string, std::string> extendedData;
    std::optional<int> bufferLength;  // absent: the record has no buffer entry
};

}  // namespace velto
