/*
 * Deletes a folder tree depth first: delete_dir opens the top folder, emptyFolder clears it by
 * calling itself for each subfolder, and the emptied folder is removed last.
 */
#include "app/DeleteDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {

namespace {

// Empties the open folder `fd` (taken over and closed).
int emptyFolder(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        // fdopendir takes over the descriptor only on success, so it is closed by hand here; later
        // closedir does it.
        close(fd);
        return -1;
    }
    int result = 0;
    // A read error ends the loop just like the end of the folder. Entries left behind then make
    // the caller's removal of this folder fail.
    while (dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = -1;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            int child = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The order matters: a folder can be removed only once it is empty. The nested call
            // closes child whatever its result.
            if (child < 0 || emptyFolder(child) != 0 || unlinkat(dirfd(dir), e->d_name, AT_REMOVEDIR) != 0) {
                result = -1;
                break;
            }
        } else {
            VLOGD("%s is file", e->d_name);
            if (unlinkat(dirfd(dir), e->d_name, 0) != 0) {
                result = -1;
                break;
            }
        }
    }
    closedir(dir);
    return result;
}

}  // namespace

int delete_dir(const char* path) {
    if (!path || !*path) return -1;
    VLOGI("delete_dir====%s", path);
    std::string host = platform::devicePath(path);
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing folder or a plain file fails here, before anything is removed.
    if (fd < 0) return -1;
    if (emptyFolder(fd) != 0) return -1;
    return rmdir(host.c_str()) == 0 ? 0 : -1;
}

}  // namespace velto
