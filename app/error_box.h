#pragma once

#include <QString>

class QWidget;

// The title of the application: the program file's name without its folder
// and without everything from its first "." on, every character after the
// first in lower case.
QString ApplicationTitle(const QString& programPath);

// The message as the error box shows it: a full stop is appended unless the
// message is empty or ends in "." or in a character below it (control
// characters, the space and the punctuation from "!" to "-").
QString ErrorBoxText(const QString& message);

// The modal error box: stop icon, one OK button, the application's title.
// It blocks until closed; the focus then returns where it was.
void ShowErrorBox(QWidget* parent, const QString& message);
