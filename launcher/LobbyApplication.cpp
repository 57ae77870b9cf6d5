#include "launcher/LobbyApplication.h"

#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct HeldMessage
{
    QtMsgType type;
    std::string category;
    QString text;
};

std::vector<HeldMessage>* held_messages = nullptr;

// While the application is made, the one fatal message Qt gives is that no
// platform could be started, that is no display; Qt would abort after it, and
// its message handler cannot throw (Qt calls it from noexcept code), so the
// program ends here.
void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg)
    {
        std::fprintf(stderr, "launcher: %s\n", NoDisplayMessage().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    held_messages->push_back({type, context.category ? context.category : "", text});
}
} // namespace

std::unique_ptr<QApplication> OpenLobbyApplication(int& argc, char** argv)
{
    std::vector<HeldMessage> messages;
    held_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(HoldOrEnd);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    held_messages = nullptr;
    for (const HeldMessage& message : messages)
        previous(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.c_str()), message.text);
    return application;
}

std::string NoDisplayMessage()
{
    const auto setting = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value ? std::string(variable) + "=" + value : std::string();
    };
    std::string tried;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const std::string set = setting(variable); !set.empty())
            tried += (tried.empty() ? "" : ", ") + set;
    std::string why = tried.empty() ? "DISPLAY and WAYLAND_DISPLAY are not set" : "none answers at " + tried;
    // A platform asked for by name is part of what was tried.
    if (const std::string platform = setting("QT_QPA_PLATFORM"); !platform.empty())
        why += "; " + platform;
    return "no display to open the lobby on (" + why + ")";
}
