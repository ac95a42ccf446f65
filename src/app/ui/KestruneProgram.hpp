#pragma once

class QGuiApplication;

namespace kestrune {

// The program after the application object exists: the command line, the single instance on the
// session bus, the windows, or the first-frame screenshot. Returns the exit code.
int runKestrune(QGuiApplication& application);

}  // namespace kestrune
