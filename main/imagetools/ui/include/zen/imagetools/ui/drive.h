// Driving the tools' widgets by their names, for the demo and the tests, and
// a picture of all visible windows.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace zen::imagetools {

// The first widget named `name` under any of the application's top-level
// windows (hidden ones too).
QWidget* FindControl(const QString& name);
// Clicks a button (a speed button toggles).
bool PressControl(const QString& name, QString* error = nullptr);
// Sets a spin box, slider, line edit (then leaves it), combo box (index or
// text), check box (0/1) or a radio group (index).
bool SetControl(const QString& name, const QString& value, QString* error = nullptr);
// The visible top-level windows painted at their places onto a picture of
// the primary screen's size (works with the offscreen platform too), each
// owned window over its owner, the modal dialog that is up over the others
// and stay-on-top windows over all.
QImage GrabScreen();

}  // namespace zen::imagetools
