/*
 * Decides from the environment and the file system whether a session bus can be reached and, if
 * not, overwrites the bus address so that later clients fail at once.
 */
#include "platform/KySessionBus.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace KySessionBus {

bool configured()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A non-empty address decides alone; the socket is looked for only without one.
    if (address && *address) return std::strcmp(address, kDisabledAddress) != 0;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st;
    const std::string bus = std::string(runtime) + "/bus";
    return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool keepOffWhenAbsent()
{
    if (configured()) return false;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kDisabledAddress, 1);
    return true;
}

} // namespace KySessionBus
