#pragma once
// A parcel: the flat byte layout every request and reply travels in.
//
// Layout (little-endian, everything aligned to 4 bytes):
//   int32, int64         plain values
//   String8              int32 length, the bytes, a NUL, zero padding to 4
//   String16             int32 length in UTF-16 units, the units, a NUL unit, padding
//   raw run              the bytes, zero padding to 4 (the reader knows the length)
//   flat object          24 bytes: uint32 type, uint32 flags, uint64 handle, uint64 cookie;
//                        used for file descriptors and binder objects, whose descriptors
//                        travel beside the data (SCM_RIGHTS) and are renumbered on arrival
//   interface token      int32 strict-mode policy, String16 descriptor
//
// Every read checks the bytes remaining. A read past the end yields zero, an
// empty string or a null pointer and leaves the position at the end, so a
// short or malformed parcel can never be read beyond its data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/Bytes.h"
#include "platform/ipc/Status.h"

namespace platform {

class IBinder;

namespace flat {
constexpr uint32_t packChars(char a, char b, char c, uint8_t d) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | d;
}
constexpr uint32_t kTypeBinder = packChars('s', 'b', '*', 0x85);  // local object; only null crosses
constexpr uint32_t kTypeHandle = packChars('s', 'h', '*', 0x85);  // a channel to a remote object
constexpr uint32_t kTypeFd = packChars('f', 'd', '*', 0x85);
constexpr uint32_t kFlags = 0x17f;
constexpr size_t kObjectSize = 24;
}  // namespace flat

class Parcel {
  public:
    Parcel() = default;
    ~Parcel();
    Parcel(Parcel&& other) noexcept;
    Parcel& operator=(Parcel&& other) noexcept;
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    const uint8_t* data() const { return mData.data(); }
    size_t dataSize() const { return mData.size(); }
    size_t dataPosition() const { return mPos; }
    size_t dataAvail() const { return mPos < mData.size() ? mData.size() - mPos : 0; }
    void setDataPosition(size_t pos) { mPos = pos < mData.size() ? pos : mData.size(); }
    // Replaces the contents with plain bytes (no objects) and rewinds.
    void setData(const uint8_t* bytes, size_t size);
    void freeData();

    status_t writeInt32(int32_t value);
    status_t writeUint32(uint32_t value) { return writeInt32(static_cast<int32_t>(value)); }
    status_t writeInt64(int64_t value);
    status_t writeString8(std::string_view text);
    status_t writeString16(std::u16string_view text);
    // A raw run: the bytes and padding to 4; no length is written.
    status_t write(const void* bytes, size_t size);
    // Room for a raw run of size bytes that the caller fills in place (the
    // bytes are not cleared). Valid until the next write.
    uint8_t* writeInplace(size_t size);
    // Ends the run begun at offset with its first used bytes and their
    // padding: whatever was reserved beyond them is dropped.
    void finishInplace(size_t offset, size_t used);
    // Overwrites an int32 written earlier at offset.
    void replaceInt32(size_t offset, int32_t value);
    status_t writeInterfaceToken(std::string_view descriptor);
    // The parcel refers to fd; with takeOwnership it also closes it.
    status_t writeFileDescriptor(int fd, bool takeOwnership = false);
    // Writes a duplicate that the parcel owns.
    status_t writeDupFileDescriptor(int fd);
    // Null writes a null object. A local object is offered through a fresh
    // channel served by the process's IPC threads; a proxy cannot be passed on.
    status_t writeStrongBinder(const std::shared_ptr<IBinder>& binder);

    int32_t readInt32();
    status_t readInt32(int32_t* out);
    uint32_t readUint32() { return static_cast<uint32_t>(readInt32()); }
    int64_t readInt64();
    status_t readInt64(int64_t* out);
    std::string readString8();
    status_t readString8(std::string* out);
    std::u16string readString16();
    status_t readString16(std::u16string* out);
    // Points at size bytes in place and steps over them and their padding;
    // null when fewer than size bytes remain.
    const void* readInplace(size_t size);
    // True when the token names descriptor.
    bool enforceInterface(std::string_view descriptor);
    // The descriptor of an fd object at the position (owned by the parcel),
    // or -1 when none is there.
    int readFileDescriptor();
    // Null for a null object or when no binder object is at the position.
    std::shared_ptr<IBinder> readStrongBinder();

    // Transport side: the offsets of the flat objects and the descriptors
    // that go with them (in offset order).
    const std::vector<uint32_t>& objects() const { return mObjects; }
    std::vector<int> objectFds() const;
    // Installs a received message: the objects are validated and their
    // handles renumbered to the received descriptors, which the parcel owns.
    // Fails with BAD_VALUE (closing fds) when the layout is inconsistent.
    status_t adoptReceived(Bytes bytes, std::vector<uint32_t> objects, std::vector<int> fds);
    status_t adoptReceived(const std::vector<uint8_t>& bytes, std::vector<uint32_t> objects,
                           std::vector<int> fds) {
        return adoptReceived(Bytes(bytes.begin(), bytes.end()), std::move(objects), std::move(fds));
    }

  private:
    uint8_t* grow(size_t size);
    const uint8_t* take(size_t size);
    status_t writeObject(uint32_t type, uint64_t handle);
    const uint8_t* readObject(uint32_t* type, uint64_t* handle);
    void ownFd(int fd) { mOwnedFds.push_back(fd); }

    Bytes mData;
    size_t mPos = 0;
    std::vector<uint32_t> mObjects;
    std::vector<int> mOwnedFds;
};

inline size_t padSize(size_t size) {
    return (size + 3) & ~static_cast<size_t>(3);
}

}  // namespace platform
