#pragma once
// Which uids hold which platform permission. The table is a setting: the
// file /system/etc/ipc_permissions of the device, one permission per line
// followed by the uids that hold it ("android.permission.DUMP 0 1000"),
// '#' starting a comment. Without the file the built-in defaults apply:
// root (0) and the system uid (1000) hold the dump permission.
#include <sys/types.h>

#include <map>
#include <set>
#include <string>

namespace platform {

class PermissionTable {
  public:
    static PermissionTable defaults();
    // Reads the table from a host file; false (and the table unchanged)
    // when it cannot be read.
    bool load(const std::string& hostPath);
    bool holds(uid_t uid, const std::string& permission) const;
    void grant(const std::string& permission, uid_t uid) { mTable[permission].insert(uid); }

  private:
    std::map<std::string, std::set<uid_t>> mTable;
};

// The process's table: the device's setting file or the defaults.
const PermissionTable& processPermissions();

// Whether the caller of the current transaction holds permission.
bool checkCallingPermission(const std::string& permission);

}  // namespace platform
