// The application object: Qt's, with every event delivered so that an
// exception escaping a handler is shown and the program goes on.
#pragma once

#include <QApplication>

namespace lumora {

class TLumoraApplication : public QApplication {
public:
    TLumoraApplication(int& argc, char** argv) : QApplication(argc, argv) { }
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace lumora
