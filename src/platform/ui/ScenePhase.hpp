#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

namespace ScenePhases {
Q_NAMESPACE
QML_ELEMENT

// Where a window stands: active while it is the active window, background while it is minimised
// or hidden, inactive otherwise. The window publishes it; views of any floor follow it without
// reaching up to the window.
enum class ScenePhase { active, inactive, background };
Q_ENUM_NS(ScenePhase)

}  // namespace ScenePhases

using ScenePhase = ScenePhases::ScenePhase;

}  // namespace kestrune
