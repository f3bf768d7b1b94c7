#pragma once
// Whether a D-Bus session bus can be reached, and keeping the process off one
// that cannot.  With no bus address and no per-user bus socket, libdbus
// "autolaunches" a bus: it forks this (by then threaded) process and runs
// dbus-launch, and a fork of a threaded process that allocates before exec
// can deadlock.  The keyring and Qt's accessibility bridge both ask for the
// session bus, so the address is set to one that fails at once instead.
namespace KySessionBus {

// The address that makes every D-Bus client fail at once ("unknown address
// type"), without a fork.
inline constexpr char kDisabledAddress[] = "disabled:";

// True when DBUS_SESSION_BUS_ADDRESS names a bus (not the disabled one), or
// $XDG_RUNTIME_DIR/bus is a socket.
bool configured();

// Before any thread starts: when no bus is configured, sets the disabled
// address for this process (and the programs it starts).  True when it did.
bool keepOffWhenAbsent();

} // namespace KySessionBus
