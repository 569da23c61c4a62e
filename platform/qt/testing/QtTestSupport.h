// Helpers for tests that run widgets or the Qt event loop offscreen.
#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

namespace platform::qttest
{

// Runs the Qt event loop until `done` returns true or `bound` of real time has passed; returns
// done(). The loop wakes at least every 10 ms, so predicates on other threads' work are seen.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

// Runs the events queued now (posted events, deferred deletes), without waiting.
void Flush();

// Where a test writes pictures for a reviewer: $LAND_TEST_OUT/<sub>, created; empty when
// LAND_TEST_OUT is not set.
[[nodiscard]] QString OutputFolder(const QString& sub);

// Renders `widget` (shown or not) into "<OutputFolder(sub)>/<name>.png"; true when written.
bool SaveScreenshot(QWidget& widget, const QString& sub, const QString& name);

} // namespace platform::qttest
