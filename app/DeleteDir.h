#pragma once
// Removes a folder and everything under it, on the device root.
namespace velto {

// 0 when the folder is gone, -1 at the first entry that cannot be removed
// (what was removed stays removed). A symbolic link is removed itself, never
// followed, so nothing outside the folder is touched; paths of any length
// are handled because the walk works relative to open folder descriptors.
int delete_dir(const char* path);

}  // namespace velto
