/*
 * Builds and parses the byte layout of a parcel. Writes append through grow(), which pads to 4 and
 * leaves the position at the end, so a parcel just written must be rewound before it is read.
 * Reads go through take(), which checks what remains and steps over padding. A flat object is 24
 * bytes in mData plus its offset in mObjects, and the descriptors to close are kept apart in
 * mOwnedFds. objectFds() gives the descriptors to send in offset order, and adoptReceived()
 * matches received ones to objects in that same order.
 */
#include "platform/ipc/Parcel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/ipc/Binder.h"
#include "platform/ipc/Looper.h"

namespace platform {

Parcel::~Parcel() {
    freeData();
}

Parcel::Parcel(Parcel&& other) noexcept
    : mData(std::move(other.mData)),
      mPos(other.mPos),
      mObjects(std::move(other.mObjects)),
      mOwnedFds(std::move(other.mOwnedFds)) {
    // The source ends empty and at position 0, so its destructor closes none of the descriptors
    // that now belong here.
    other.mPos = 0;
    other.mData.clear();
    other.mObjects.clear();
    other.mOwnedFds.clear();
}

Parcel& Parcel::operator=(Parcel&& other) noexcept {
    // Moving a parcel onto itself would otherwise close its own descriptors and drop its data.
    if (this != &other) {
        freeData();
        mData = std::move(other.mData);
        mPos = other.mPos;
        mObjects = std::move(other.mObjects);
        mOwnedFds = std::move(other.mOwnedFds);
        other.mPos = 0;
        other.mData.clear();
        other.mObjects.clear();
        other.mOwnedFds.clear();
    }
    return *this;
}

void Parcel::freeData() {
    // Only owned descriptors are closed; one written without takeOwnership stays open for its
    // caller.
    for (int fd : mOwnedFds) ::close(fd);
    mOwnedFds.clear();
    mObjects.clear();
    recycleBytes(std::move(mData));
    mData.clear();
    mPos = 0;
}

void Parcel::setData(const uint8_t* bytes, size_t size) {
    // The old contents go first, so bytes must not point into this parcel's own data.
    freeData();
    if (size) mData.assign(bytes, bytes + size);
}

uint8_t* Parcel::grow(size_t size) {
    // Writes always append: the position only matters to readers.
    size_t at = mData.size();
    // For size 5 this is 8: five bytes for the caller and three zero bytes after them.
    size_t padded = padSize(size);
    size_t need = at + padded;
    if (need > mData.capacity() && need >= kSmallestSpareBytes) {
        // A large parcel moves into a buffer this thread has used before,
        // whose pages are already there, instead of growing into new ones.
        Bytes spare = takeSpareBytes(need);
        // When the spare is too small, mData stays as it is and the resize below grows it.
        if (spare.capacity() >= need) {
            spare.assign(mData.begin(), mData.end());
            recycleBytes(std::move(mData));
            mData = std::move(spare);
        }
    }
    // This may move the buffer, so pointers from earlier writes or reads end here.
    mData.resize(need);
    // Only the padding is cleared: the caller writes the rest.
    for (size_t i = at + size; i < at + padded; ++i) mData[i] = 0;
    mPos = mData.size();
    return mData.data() + at;
}

uint8_t* Parcel::writeInplace(size_t size) {
    return grow(size);
}

void Parcel::finishInplace(size_t offset, size_t used) {
    // Comparing with what is left, rather than adding offset and used, keeps huge values from
    // wrapping past the check.
    if (offset > mData.size() || used > mData.size() - offset) return;
    size_t end = offset + padSize(used);
    if (end > mData.size()) return;
    for (size_t i = offset + used; i < end; ++i) mData[i] = 0;
    // Everything after end is dropped, so the run must be the last thing written. With offset 8,
    // 100 bytes reserved and 5 used, end is 16 and bytes 13 to 15 are zeroed.
    mData.resize(end);
    mPos = std::min(mPos, end);
}

void Parcel::replaceInt32(size_t offset, int32_t value) {
    // An int32 that does not fit is ignored without an error: in 8 bytes of data, offset 4 is
    // accepted and offset 5 is not.
    if (offset > mData.size() || mData.size() - offset < 4) return;
    uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) mData[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

const uint8_t* Parcel::take(size_t size) {
    if (size > dataAvail()) {
        // Moving to the end makes later reads of values fail too, so a reader may check once after
        // several reads.
        mPos = mData.size();
        return nullptr;
    }
    const uint8_t* p = mData.data() + mPos;
    // The check above counts only the bytes asked for, so a last run without its padding is still
    // readable: with 5 bytes left, take(5) stops at the end instead of 3 past it.
    mPos = std::min(mData.size(), mPos + padSize(size));
    return p;
}

status_t Parcel::writeInt32(int32_t value) {
    uint8_t* p = grow(4);
    uint32_t u = static_cast<uint32_t>(value);
    // Shifting out single bytes gives little-endian order on every host: 0x12345678 is stored as
    // 78 56 34 12.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    return OK;
}

status_t Parcel::writeInt64(int64_t value) {
    uint8_t* p = grow(8);
    uint64_t u = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    return OK;
}

status_t Parcel::writeString8(std::string_view text) {
    // The limit leaves room for the NUL within int32 range. It is checked before anything is
    // written, so a refused string leaves the parcel unchanged.
    if (text.size() > 0x7ffffffe) return BAD_VALUE;
    writeInt32(static_cast<int32_t>(text.size()));
    // The NUL counts towards the padding: "abc" takes 4 bytes after its length, "abcd" takes 8.
    uint8_t* p = grow(text.size() + 1);
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    return OK;
}

status_t Parcel::writeString16(std::u16string_view text) {
    // At this limit the units and their NUL take 0x7ffffffe bytes, still within int32.
    if (text.size() > 0x3ffffffe) return BAD_VALUE;
    writeInt32(static_cast<int32_t>(text.size()));
    uint8_t* p = grow((text.size() + 1) * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        p[2 * i] = static_cast<uint8_t>(text[i]);
        p[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    p[2 * text.size()] = p[2 * text.size() + 1] = 0;
    return OK;
}

status_t Parcel::write(const void* bytes, size_t size) {
    uint8_t* p = grow(size);
    // An empty run may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size) std::memcpy(p, bytes, size);
    return OK;
}

status_t Parcel::writeInterfaceToken(std::string_view descriptor) {
    writeInt32(0);  // strict-mode policy: none
    // Each byte becomes one UTF-16 unit, with no UTF-8 decoding; enforceInterface() compares unit
    // by unit, so ASCII names match.
    std::u16string wide(descriptor.begin(), descriptor.end());
    return writeString16(wide);
}

status_t Parcel::writeObject(uint32_t type, uint64_t handle) {
    size_t at = mData.size();
    uint8_t* p = grow(flat::kObjectSize);
    auto put32 = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, type);
    put32(4, flat::kFlags);
    for (int i = 0; i < 8; ++i) p[8 + i] = static_cast<uint8_t>(handle >> (8 * i));
    std::memset(p + 16, 0, 8);  // cookie
    // Writes only append, so the offsets stay in ascending order, which the binary search in
    // readObject() needs.
    mObjects.push_back(static_cast<uint32_t>(at));
    return OK;
}

status_t Parcel::writeFileDescriptor(int fd, bool takeOwnership) {
    if (fd < 0) return BAD_VALUE;
    // Without ownership the caller must keep fd open for as long as the parcel refers to it.
    if (takeOwnership) ownFd(fd);
    return writeObject(flat::kTypeFd, static_cast<uint64_t>(fd));
}

status_t Parcel::writeDupFileDescriptor(int fd) {
    // The parcel's copy has its own number and lifetime, so the caller may close fd at once.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -errno;
    return writeFileDescriptor(copy, true);
}

status_t Parcel::writeStrongBinder(const std::shared_ptr<IBinder>& binder) {
    // This type with a zero handle is the one form of local object that adoptReceived() accepts.
    if (!binder) return writeObject(flat::kTypeBinder, 0);
    Binder* local = binder->localBinder();
    if (!local) return BAD_TYPE;  // a proxy's channel belongs to its owner
    int fd = -1;
    status_t st = processLooper().offerChannel(std::static_pointer_cast<Binder>(binder), &fd);
    if (st != OK) return st;
    // The peer end closes with the parcel, sent or not. Each write opens a new channel, even for
    // an object written before.
    ownFd(fd);
    return writeObject(flat::kTypeHandle, static_cast<uint64_t>(fd));
}

int32_t Parcel::readInt32() {
    int32_t v = 0;
    // The status is dropped here, so a failed read looks like a stored 0; use the other overload
    // to tell them apart.
    readInt32(&v);
    return v;
}

status_t Parcel::readInt32(int32_t* out) {
    const uint8_t* p = take(4);
    if (!p) {
        *out = 0;
        return BAD_VALUE;
    }
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    *out = static_cast<int32_t>(u);
    return OK;
}

int64_t Parcel::readInt64() {
    int64_t v = 0;
    readInt64(&v);
    return v;
}

status_t Parcel::readInt64(int64_t* out) {
    const uint8_t* p = take(8);
    if (!p) {
        *out = 0;
        return BAD_VALUE;
    }
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
    *out = static_cast<int64_t>(u);
    return OK;
}

std::string Parcel::readString8() {
    std::string s;
    readString8(&s);
    return s;
}

status_t Parcel::readString8(std::string* out) {
    out->clear();
    int32_t len = 0;
    if (readInt32(&len) != OK) return BAD_VALUE;
    // The NUL must fit as well: with 4 bytes left, length 3 passes and 4 does not. The range tests
    // come first because they keep the index into mData in bounds.
    if (len < 0 || static_cast<size_t>(len) >= dataAvail() || mData[mPos + len] != 0) {
        // A negative length, a run past the end or a missing NUL: malformed.
        mPos = mData.size();
        return BAD_VALUE;
    }
    const uint8_t* p = take(static_cast<size_t>(len) + 1);
    out->assign(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
    return OK;
}

std::u16string Parcel::readString16() {
    std::u16string s;
    readString16(&s);
    return s;
}

status_t Parcel::readString16(std::u16string* out) {
    out->clear();
    int32_t len = 0;
    if (readInt32(&len) != OK) return BAD_VALUE;
    // Counting in whole units avoids doubling a length that is not yet checked: 8 bytes hold 4
    // units, so length 3 plus the NUL fits and length 4 does not.
    if (len < 0 || static_cast<size_t>(len) + 1 > dataAvail() / 2) {
        mPos = mData.size();
        return BAD_VALUE;
    }
    const uint8_t* p = take((static_cast<size_t>(len) + 1) * 2);
    out->resize(static_cast<size_t>(len));
    for (size_t i = 0; i < static_cast<size_t>(len); ++i)
        (*out)[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return OK;
}

const void* Parcel::readInplace(size_t size) {
    return take(size);
}

bool Parcel::enforceInterface(std::string_view descriptor) {
    int32_t policy = 0;
    // The policy value is read only to step over it. The token is consumed even when the name then
    // differs.
    if (readInt32(&policy) != OK) return false;
    std::u16string name;
    if (readString16(&name) != OK) return false;
    if (name.size() != descriptor.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] != static_cast<unsigned char>(descriptor[i])) return false;
    return true;
}

const uint8_t* Parcel::readObject(uint32_t* type, uint64_t* handle) {
    // Objects are registered by where they start, so the position is kept before take() moves it.
    // A refused object has still been stepped over.
    size_t at = mPos;
    const uint8_t* p = take(flat::kObjectSize);
    if (!p) return nullptr;
    // Only bytes the transport registered as an object count as one: a
    // client cannot forge a descriptor reference inside plain data.
    if (!std::binary_search(mObjects.begin(), mObjects.end(), static_cast<uint32_t>(at))) return nullptr;
    uint32_t t = 0;
    for (int i = 0; i < 4; ++i) t |= static_cast<uint32_t>(p[i]) << (8 * i);
    uint64_t h = 0;
    for (int i = 0; i < 8; ++i) h |= static_cast<uint64_t>(p[8 + i]) << (8 * i);
    *type = t;
    *handle = h;
    return p;
}

int Parcel::readFileDescriptor() {
    uint32_t type = 0;
    uint64_t handle = 0;
    if (!readObject(&type, &handle) || type != flat::kTypeFd) return -1;
    return static_cast<int>(handle);
}

std::shared_ptr<IBinder> Parcel::readStrongBinder() {
    uint32_t type = 0;
    uint64_t handle = 0;
    if (!readObject(&type, &handle) || type != flat::kTypeHandle) return nullptr;
    // The proxy gets its own descriptor: the parcel closes the one it holds.
    int copy = ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    return std::make_shared<BinderProxy>(copy);
}

std::vector<int> Parcel::objectFds() const {
    std::vector<int> fds;
    for (uint32_t at : mObjects) {
        const uint8_t* p = mData.data() + at;
        uint32_t t = 0;
        for (int i = 0; i < 4; ++i) t |= static_cast<uint32_t>(p[i]) << (8 * i);
        // A null binder object has no descriptor and is skipped, so objects fd 5, null and handle
        // 7 give {5, 7}. The numbers are not duplicated; the parcel keeps its ownership.
        if (t != flat::kTypeFd && t != flat::kTypeHandle) continue;
        uint64_t h = 0;
        for (int i = 0; i < 8; ++i) h |= static_cast<uint64_t>(p[8 + i]) << (8 * i);
        fds.push_back(static_cast<int>(h));
    }
    return fds;
}

status_t Parcel::adoptReceived(Bytes bytes, std::vector<uint32_t> objects, std::vector<int> fds) {
    // The old contents go even if the new message is then refused, which leaves the parcel empty.
    freeData();
    auto fail = [&] {
        // Nothing is in mOwnedFds until every check has passed, so each received descriptor is
        // closed exactly once.
        for (int fd : fds) ::close(fd);
        return BAD_VALUE;
    };
    size_t fdIndex = 0;
    size_t nextFree = 0;
    for (uint32_t at : objects) {
        // Offsets must ascend without overlap: after an object at 0, the next may start at 24 but
        // not at 20. This also gives readObject() its sorted list.
        if (at % 4 != 0 || at < nextFree || static_cast<size_t>(at) + flat::kObjectSize > bytes.size())
            return fail();
        nextFree = static_cast<size_t>(at) + flat::kObjectSize;
        uint8_t* p = bytes.data() + at;
        uint32_t t = 0;
        for (int i = 0; i < 4; ++i) t |= static_cast<uint32_t>(p[i]) << (8 * i);
        if (t == flat::kTypeBinder) {
            for (int i = 8; i < 24; ++i)
                if (p[i] != 0) return fail();  // only a null local object can cross
            continue;
        }
        if (t != flat::kTypeFd && t != flat::kTypeHandle) return fail();
        if (fdIndex >= fds.size()) return fail();
        // The sender's number means nothing in this process: a handle sent as 5 whose descriptor
        // arrived as 9 is rewritten to 9.
        uint64_t h = static_cast<uint64_t>(fds[fdIndex++]);
        for (int i = 0; i < 8; ++i) p[8 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
    // Descriptors left over belong to no object, so the message is refused as a whole.
    if (fdIndex != fds.size()) return fail();
    mData = std::move(bytes);
    mObjects = std::move(objects);
    mOwnedFds = std::move(fds);
    mPos = 0;
    return OK;
}

}  // namespace platform
