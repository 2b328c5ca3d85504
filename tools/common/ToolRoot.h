#pragma once
// The device root a tool runs on: the one named by --root, or a fresh
// temporary one that is removed when the tool ends.
#include <string>
#include <vector>

namespace tools {

class ToolRoot {
  public:
    ToolRoot() = default;
    ~ToolRoot();
    ToolRoot(const ToolRoot&) = delete;
    ToolRoot& operator=(const ToolRoot&) = delete;

    // Takes "--root DIR" out of args when present. Returns false (with a
    // message on stderr) when the option has no value.
    bool takeOption(std::vector<std::string>& args);

    // Creates the temporary root when none was named, makes the folders the
    // firmware expects (/data, /data/velto, /data/.album_img, /system/velto)
    // and copies the built device image data in when it exists. Sets the
    // platform's device root. Returns false when the root cannot be made.
    bool prepare();

    bool named() const { return !mNamed.empty(); }
    const std::string& hostPath() const { return mPath; }

  private:
    std::string mNamed;
    std::string mPath;
    bool mTemporary = false;
};

// Removes "--name VALUE" from args; returns true and VALUE when present.
bool takeValueOption(std::vector<std::string>& args, const std::string& name, std::string& value);
// Removes "--name" from args; returns whether it was present.
bool takeFlag(std::vector<std::string>& args, const std::string& name);

}  // namespace tools
