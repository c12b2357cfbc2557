#pragma once
// Lines typed on (or piped into) standard input while the event loop runs,
// without blocking it: a headless run takes them as marks.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class TStdinLines : public QObject {
  Q_OBJECT

public:
  explicit TStdinLines(std::function<void(const QString&)> onLine, int fd = 0);
  ~TStdinLines() override;
  // False once the input has ended or cannot be read.
  bool Open() const { return Notifier && Notifier->isEnabled(); }

private:
  void ReadAvailable();

  int Fd;
  int SavedFlags = -1;  // the descriptor is shared with the shell: put back as found
  std::function<void(const QString&)> OnLine;
  std::unique_ptr<QSocketNotifier> Notifier;
  QByteArray Pending;
};
