#pragma once
// The device root a tool runs on: the one named by --root (which must
// exist: a typo must not build a tree somewhere), or a fresh temporary one
// that is removed when the tool ends.
#include <string>

namespace tools {

class ToolRoot {
  public:
    ToolRoot() = default;
    ~ToolRoot();
    ToolRoot(const ToolRoot&) = delete;
    ToolRoot& operator=(const ToolRoot&) = delete;

    // Names the root; false with the reason when it is not a directory.
    bool name(const std::string& dir, std::string& error);

    // Creates the temporary root when none was named, makes the folders the
    // firmware expects (/data, /data/velto, /data/.album_img, /system/velto)
    // and links the built device image data in when it exists. Sets the
    // platform's device root. False with the reason when that fails.
    bool prepare(std::string& error);

    bool named() const { return !mNamed.empty(); }
    const std::string& hostPath() const { return mPath; }

  private:
    std::string mNamed;
    std::string mPath;
    bool mTemporary = false;
};

// The reason of the last failed call, as the C library words it.
std::string lastError();

}  // namespace tools
