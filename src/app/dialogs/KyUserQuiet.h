#pragma once
// When a box that nobody asked for may come up: a start-up box (the welcome,
// the tips) or a one-time tip shows only once the user has been quiet for a
// moment (no key, click or wheel) and no validation runs, so that it never
// takes keys typed for the document nor covers a command just given.  The
// application's input is watched from watchApplication() on.  UI thread only.
#include <QObject>

#include <cstdint>
#include <functional>

namespace KyUserQuiet {

// How long the user must have left the keyboard and mouse alone.
constexpr int kQuietMs = 2000;
// How often a waiting box looks again.
constexpr int kPollMs = 250;

// Watches the application's key, mouse and wheel input.  Once per application.
void watchApplication();
// Milliseconds since the user's last input; very large before the first.
int64_t msSinceInput();
// No input for kQuietMs, no validation running, no menu or modal window up.
bool quiet();
// Calls show once quiet() holds (at once when it does now); nothing when
// context goes first or the program ends meanwhile.
void whenQuiet(QObject *context, std::function<void()> show);
// For tests: the clock (milliseconds) input times and waits are read on.
void setClock(std::function<int64_t()> clock);

} // namespace KyUserQuiet
