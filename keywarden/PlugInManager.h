#pragma once
// Loads plug-in libraries of one kind from folders and keeps them, keyed by
// the full path of the library, in the order they were loaded.
#include <dirent.h>
#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velto {

template <typename Engine>
class TPlugInManager {
  public:
    using Create = Engine* (*)();
    using Destroy = void (*)(Engine*);

    struct PlugInContainer {
        std::string path;
        void* handle = nullptr;
        Create create = nullptr;
        Destroy destroy = nullptr;
        Engine* instance = nullptr;
    };

    TPlugInManager() = default;
    ~TPlugInManager() { unloadPlugIns(); }
    TPlugInManager(const TPlugInManager&) = delete;
    TPlugInManager& operator=(const TPlugInManager&) = delete;

    // Loads every "*.so" of hostDir in directory order. Libraries that fail
    // to open or lack an entry point are dropped without a word, as an
    // unusable plug-in must not stop the others.
    void loadPlugIns(const std::string& hostDir) {
        for (const auto& path : listPlugIns(hostDir)) loadPlugIn(path);
    }

    void loadPlugIn(const std::string& path) {
        if (mPlugIns.count(path)) return;
        void* handle = ::dlopen(path.c_str(), RTLD_LAZY);
        if (!handle) return;
        auto create = reinterpret_cast<Create>(::dlsym(handle, "create"));
        auto destroy = reinterpret_cast<Destroy>(::dlsym(handle, "destroy"));
        if (!create || !destroy) {
            ::dlclose(handle);
            return;
        }
        Engine* instance = create();
        if (!instance) {
            ::dlclose(handle);
            return;
        }
        auto container = std::make_unique<PlugInContainer>();
        container->path = path;
        container->handle = handle;
        container->create = create;
        container->destroy = destroy;
        container->instance = instance;
        mPlugIns.emplace(path, std::move(container));
        mOrder.push_back(path);
    }

    void unloadPlugIns() {
        for (const auto& id : mOrder) {
            auto it = mPlugIns.find(id);
            if (it == mPlugIns.end()) continue;
            it->second->destroy(it->second->instance);
            ::dlclose(it->second->handle);
            mPlugIns.erase(it);
        }
        mOrder.clear();
        mPlugIns.clear();
    }

    Engine* getPlugIn(const std::string& id) const {
        auto it = mPlugIns.find(id);
        return it == mPlugIns.end() ? nullptr : it->second->instance;
    }
    const std::vector<std::string>& getPlugInIdList() const { return mOrder; }

  private:
    static std::vector<std::string> listPlugIns(const std::string& dir) {
        std::vector<std::string> paths;
        DIR* d = ::opendir(dir.c_str());
        if (!d) return paths;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            auto dot = name.rfind('.');
            if (dot != std::string::npos && name.compare(dot, std::string::npos, ".so") == 0)
                paths.push_back(dir + "/" + name);
        }
        ::closedir(d);
        return paths;
    }

    std::map<std::string, std::unique_ptr<PlugInContainer>> mPlugIns;
    std::vector<std::string> mOrder;
};

}  // namespace velto
