/*
 * Answers whether a uid holds a permission, from a map of permission names to sets of uids. The
 * process's table starts from built-in grants, which the device's file replaces when it can be
 * opened.
 */
#include "platform/ipc/Permissions.h"

#include <fstream>
#include <sstream>

#include "platform/ipc/CallingIdentity.h"
#include "platform/os/DeviceRoot.h"

namespace platform {

PermissionTable PermissionTable::defaults() {
    PermissionTable t;
    t.grant("android.permission.DUMP", 0);
    t.grant("android.permission.DUMP", 1000);
    return t;
}

bool PermissionTable::load(const std::string& hostPath) {
    std::ifstream in(hostPath);
    if (!in) return false;
    // Filled aside and moved in whole, so the file's grants replace the earlier ones instead of
    // adding to them.
    std::map<std::string, std::set<uid_t>> table;
    std::string line;
    while (std::getline(in, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string permission;
        if (!(words >> permission)) continue;
        // A repeated permission adds to the same set; one without uids is held by nobody.
        auto& holders = table[permission];
        long uid;
        // Stops at the first word that is not a number: "X 0 abc 1000" grants X to 0 only.
        while (words >> uid)
            if (uid >= 0) holders.insert(static_cast<uid_t>(uid));
    }
    mTable = std::move(table);
    return true;
}

bool PermissionTable::holds(uid_t uid, const std::string& permission) const {
    auto it = mTable.find(permission);
    return it != mTable.end() && it->second.count(uid) != 0;
}

const PermissionTable& processPermissions() {
    // Built once, on first use; later edits to the file are not seen by this process.
    static const PermissionTable table = [] {
        PermissionTable t = PermissionTable::defaults();
        t.load(devicePath("/system/etc/ipc_permissions"));
        return t;
    }();
    return table;
}

bool checkCallingPermission(const std::string& permission) {
    return processPermissions().holds(callingUid(), permission);
}

}  // namespace platform
