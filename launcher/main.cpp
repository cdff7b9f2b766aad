// The installed `kvtquelt`: answers `--status [--json]` itself, with
// libdbus alone, and loads the program's module for everything else. A
// status bar asks every few seconds; mapping Qt and the program's fifty
// libraries took several times longer than the question.
#include "launcher/accountstatus.h"
#include "launcher/appentry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {
// The module's place relative to this executable's folder: the installed
// layout, which the build tree mirrors.
constexpr char kModulePath[] = KVT_APP_MODULE_PATH;

int RunProgram(int argc, char **argv)
{
    char path[PATH_MAX + sizeof kModulePath];
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) {
        std::perror("kvtquelt: /proc/self/exe");
        return 1;
    }
    path[n] = '\0';
    std::memcpy(std::strrchr(path, '/') + 1, kModulePath, sizeof kModulePath);
    // Lazy binding, as when the program was linked into this executable; its
    // symbols stay its own.
    void *module = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    const auto entry = module ? reinterpret_cast<decltype(&KvtQueltMain)>(dlsym(module, AppEntryName)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "kvtquelt: %s\n", dlerror());
        return 1;
    }
    return entry(argc, argv);
}
} // namespace

int main(int argc, char *argv[])
{
    bool json = false;
    if (IsStatusCommandLine(argc, argv, &json))
        return PrintRunningAccountStatus(json);
    return RunProgram(argc, argv);
}
