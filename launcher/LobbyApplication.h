#pragma once
#include <memory>
#include <string>

class QApplication;

/// The lobby's application object. When Qt finds no display to open the
/// dialog on, it would abort the program after several lines of its own; the
/// program ends here instead, with code 1 and one line on standard error
/// (NoDisplayMessage). Qt's other messages of the start are kept and written
/// as Qt writes them once the application is up.
std::unique_ptr<QApplication> OpenLobbyApplication(int& argc, char** argv);

/// The line that says why the lobby cannot be shown, naming the display
/// settings that were tried.
std::string NoDisplayMessage();
