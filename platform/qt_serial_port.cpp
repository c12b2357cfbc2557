/*
 * Drives a serial port through QSerialPort without an event loop. Open resolves the COM number
 * and, like OpenNode, goes through OpenAt, which closes the port, clears the error state and sets
 * 8 data bits, no parity, one stop bit and no flow control. Each operation then passes Qt's error
 * to CheckError. CheckError sets the sticky Failed flag with the first message, and while Failed
 * is set, Waiting, WaitForBytes, WriteByte and Drain give nothing until the next open.
 */
#include "platform/qt_serial_port.h"

#include <QDeadlineTimer>

#include "platform/paths.h"

namespace {
QString OpenFailureText(const QString& name, const QString& node,
                        QSerialPort::SerialPortError error, const QString& errorString) {
  // When the port was opened by its node, the name is left out. Otherwise COM3 on /dev/ttyS2 gives
  // "COM3 (/dev/ttyS2): " followed by Qt's text.
  QString text = name == node ? QStringLiteral("%1: %2").arg(node, errorString)
                              : QStringLiteral("%1 (%2): %3").arg(name, node, errorString);
#ifndef Q_OS_WIN
  // On Linux serial ports belong to the group dialout; the user cannot fix
  // "Permission denied" without being told so.
  if (error == QSerialPort::PermissionError)
    text += QStringLiteral(
        ". To use serial ports, add yourself to the group dialout and log in again "
        "(sudo usermod -aG dialout $USER).");
#else
  Q_UNUSED(error);
#endif
  return text;
}
}  // namespace

QString SerialOpenFailureText(int comNumber, const QString& node,
                              QSerialPort::SerialPortError error, const QString& errorString) {
  return OpenFailureText(QStringLiteral("COM%1").arg(comNumber), node, error, errorString);
}

bool TQtSerialPort::Open(int comNumber, int baudRate) {
  const QString node = ResolveComPort(comNumber);
  if (node.isEmpty()) {
    // The state is reset as in OpenAt, so the failure below becomes the recorded error.
    Close();
    Failed = false;
    Error.clear();
    Fail(QStringLiteral("COM%1 names no serial port").arg(comNumber));
    return false;
  }
  return OpenAt(node, QStringLiteral("COM%1").arg(comNumber), baudRate);
}

bool TQtSerialPort::OpenNode(const QString& node, int baudRate) {
  return OpenAt(node, node, baudRate);
}

bool TQtSerialPort::OpenAt(const QString& node, const QString& name, int baudRate) {
  Close();
  Failed = false;
  Error.clear();
  Port.setPortName(node);
  if (!Port.open(QIODevice::ReadWrite)) {
    Fail(OpenFailureText(name, node, Port.error(), Port.errorString()));
    return false;
  }
  const bool configured = Port.setBaudRate(baudRate) && Port.setDataBits(QSerialPort::Data8) &&
                          Port.setParity(QSerialPort::NoParity) &&
                          Port.setStopBits(QSerialPort::OneStop) &&
                          Port.setFlowControl(QSerialPort::NoFlowControl);
  // The chain stops at the first setting that is refused, and CheckError records Qt's reason.
  if (!configured) CheckError();
  return !Failed;
}

void TQtSerialPort::SetDtr(bool on) {
  if (!Port.isOpen()) return;
  Port.setDataTerminalReady(on);
  CheckError();
}

void TQtSerialPort::SetRts(bool on) {
  if (!Port.isOpen()) return;
  Port.setRequestToSend(on);
  CheckError();
}

void TQtSerialPort::Purge() {
  if (!Port.isOpen()) return;
  // Take in what the driver holds first, so clear() discards it too.
  Port.waitForReadyRead(0);
  Port.clear(QSerialPort::AllDirections);
  Port.readAll();
  CheckError();
}

int TQtSerialPort::Waiting() {
  if (!Port.isOpen() || Failed) return 0;
  // Without an event loop Qt only fetches bytes when asked to wait.
  Port.waitForReadyRead(0);
  CheckError();
  return static_cast<int>(Port.bytesAvailable());
}

bool TQtSerialPort::WaitForBytes(int ms) {
  if (!Port.isOpen() || Failed) return false;
  if (Waiting() > 0) return true;
  const QDeadlineTimer deadline(ms);
  // Each wait gets only what is left of ms, so the whole call takes at most about ms.
  while (!Failed && !deadline.hasExpired()) {
    Port.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    CheckError();
    if (Port.bytesAvailable() > 0) return true;
  }
  return false;
}

QByteArray TQtSerialPort::Read(int maxBytes) {
  // This method does not check Failed, so bytes already taken in can still be read after a
  // failure.
  if (!Port.isOpen() || maxBytes <= 0) return {};
  const QByteArray bytes = Port.read(maxBytes);
  CheckError();
  return bytes;
}

bool TQtSerialPort::WriteByte(char byte) {
  if (!Port.isOpen() || Failed) return false;
  const bool written = Port.write(&byte, 1) == 1;
  // flush hands the buffered byte to the driver at once, since no event loop would write it.
  Port.flush();
  CheckError();
  return written && !Failed;
}

bool TQtSerialPort::Drain(int ms) {
  if (!Port.isOpen() || Failed) return false;
  const QDeadlineTimer deadline(ms);
  while (Port.bytesToWrite() > 0 && !Failed && !deadline.hasExpired()) {
    Port.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    CheckError();
  }
  return Port.bytesToWrite() == 0 && !Failed;
}

void TQtSerialPort::Close() {
  if (Port.isOpen()) Port.close();
  Port.clearError();
}

void TQtSerialPort::CheckError() {
  switch (Port.error()) {
    case QSerialPort::NoError:
    // A zero-length wait that finds nothing sets TimeoutError. Neither a timeout nor an
    // unsupported operation is treated as a port failure.
    case QSerialPort::TimeoutError:
    case QSerialPort::UnsupportedOperationError:
      Port.clearError();
      return;
    default:
      Fail(Port.errorString());
      Port.clearError();
  }
}

void TQtSerialPort::Fail(const QString& message) {
  // Only the first message is kept, and Failed stays set until OpenAt or Open clears it.
  if (!Failed) Error = message;
  Failed = true;
}
