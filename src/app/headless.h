#pragma once

#include "commandline.h"

#include <QCoro/QCoroTask>
#include <QStringList>

class AppRoot;

// The program started with a command: no window, no tray, no QML engine,
// only the application core and the credential vault.
namespace Headless {

// Whether argv asks for a command rather than the window. Decided before
// any application object exists, since the window needs a display and a
// command must not; the arguments themselves are read later, by Qt, in
// the platform's own encoding.
bool wanted(int argc, char *argv[]);

// The whole life of a command-line start; returns its exit status.
int run(int argc, char *argv[]);

// A command handed over to the window program: carried out on its holders
// once they have loaded, so the run shows in the window and its logs.
QCoro::Task<CommandLine::Answer> answerInWindow(AppRoot *root, QStringList arguments);

} // namespace Headless
