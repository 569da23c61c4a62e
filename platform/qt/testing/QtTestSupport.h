// Helpers for tests that run widgets or the Qt event loop offscreen.
#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QImage;
class QWidget;

namespace platform::qttest
{

// Runs the Qt event loop until `done` returns true or `bound` of real time has passed; returns
// done(). The loop wakes at least every 10 ms, so predicates on other threads' work are seen.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

// Whether a picture holds more than one colour (every fourth pixel of every fourth row is read):
// a view before its first frame is drawn in one.
[[nodiscard]] bool HoldsMoreThanOneColour(const QImage& picture);

// Runs the events queued now (posted events, deferred deletes), without waiting.
void Flush();

// Where a test writes pictures for a reviewer: $LAND_TEST_OUT/<sub>, created; empty when
// LAND_TEST_OUT is not set.
[[nodiscard]] QString OutputFolder(const QString& sub);

// Renders `widget` (shown or not) into "<OutputFolder(sub)>/<name>.png"; true when written.
bool SaveScreenshot(QWidget& widget, const QString& sub, const QString& name);

// Waits until the threads of Qt's global thread pool have left the process, at most `bound`;
// true when none is left. Call it after the application object is gone: its destructor joins
// the pool's threads only up to the end of their work, and a thread still on its way out when
// the process exits (after Qt has dropped its per-thread key) never frees its thread data.
bool WaitForPoolThreadsToLeave(std::chrono::milliseconds bound);

} // namespace platform::qttest
