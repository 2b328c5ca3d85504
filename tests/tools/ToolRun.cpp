/*
 * Starts a built binary as a child process and gathers its output and exit code for tests, with
 * helpers that parse and format such output. Standard output goes to a temporary file that is read
 * back once the child has ended. Standard error goes either to a second file or to a
 * pseudo-terminal, which the parent drains while the child runs. Both public entry points share
 * one routine and differ only in that choice.
 */
#include "tools/ToolRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace toolstest {

std::string binDir() {
    return std::string(VELTO_BINARY_DIR) + "/bin";
}

static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static ToolRun run(const std::string& tool, const std::vector<std::string>& args, bool terminal) {
    // If the terminal cannot be opened or the spawn fails, the result keeps its default exit of
    // -1.
    ToolRun r;
    int master = -1, slave = -1;
    if (terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
    char outName[] = "/tmp/toolrun-out-XXXXXX";
    char errName[] = "/tmp/toolrun-err-XXXXXX";
    int outFd = ::mkstemp(outName);
    int errFd = ::mkstemp(errName);
    std::vector<std::string> argv{binDir() + "/" + tool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    // cargs points into the strings of argv, so argv must not change from here until the spawn.
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, terminal ? slave : errFd, 2);
    if (terminal) posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = -1;
    if (posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ) == 0) {
        // The read below ends only when the slave side is closed everywhere, so the parent gives
        // up its own descriptor first. On Linux the read then fails with EIO instead of returning
        // 0, and that ends the loop too.
        if (terminal) {
            // Read as it comes, so a full terminal buffer never stalls the tool.
            ::close(slave);
            // Keeps the cleanup below from closing the same descriptor twice.
            slave = -1;
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0) r.err.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    r.out = slurp(outName);
    if (!terminal) r.err = slurp(errName);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}

ToolRun runTool(const std::string& tool, const std::vector<std::string>& args) {
    return run(tool, args, false);
}

ToolRun runToolOnTerminal(const std::string& tool, const std::vector<std::string>& args) {
    return run(tool, args, true);
}

std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> docs;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        try {
            docs.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception& e) {
            // This failure is not fatal: the loop goes on and the result is one document shorter.
            // An empty line counts as a failure too.
            ADD_FAILURE() << "not a JSON document: " << e.what() << "\n" << line;
        }
    }
    return docs;
}

std::string hexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, since a byte from 0x80 up could otherwise give a negative index. 0xAF gives 10 and
    // 15, hence "af".
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

}  // namespace toolstest
