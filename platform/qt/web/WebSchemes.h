// The private link schemes of the platform's web pages, for every process that shows web views.
#pragma once

class QWebEngineProfile;

namespace platform
{

// The schemes the platform's pages use to drive the lobby and the room.
inline constexpr const char* kPrivateSchemes[] = {"cvgame", "webgame"};

// Call once in main(), before the QApplication exists. Registers "cvgame" and "webgame" with
// the web engine (path syntax, not local), so that page links, script navigations and clicks of
// these schemes all reach the pages' navigation check instead of being dropped. As root, it
// also switches the engine's sandbox off (QTWEBENGINE_DISABLE_SANDBOX=1), which cannot run
// there, and it shares the drawing contexts the engine needs (Qt::AA_ShareOpenGLContexts).
void RegisterWebSchemes();

// Installs on `profile` a handler for each private scheme that fails every request: these
// links are commands for the program, never something to load. Called by whoever makes the
// profile (the web container does for its own).
void InstallWebSchemeHandlers(QWebEngineProfile* profile);

} // namespace platform
