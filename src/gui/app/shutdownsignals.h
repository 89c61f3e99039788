// The desktop ending the program (a logout, a closed terminal, Ctrl+C in
// it): SIGTERM, SIGHUP and SIGINT become a request to close the window,
// delivered through the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    // One per process: it owns the signal handlers.
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;

    // How many requests arrived so far.
    int count() const { return count_; }

    // Each request closes `window` as its close button would; when that
    // close is refused and the request is not the first, the program ends.
    void closeOnRequest(QWidget* window);

signals:
    void requested();

private:
    QSocketNotifier* notifier_ = nullptr;
    int count_ = 0;
};
