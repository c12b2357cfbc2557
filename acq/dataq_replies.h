#pragma once
// What a DI-149 or DI-155 says in command mode: every command echoed up to its
// CR, "info n" answered as "info n VALUE" and CR. Pure: bytes in, lines and
// values out; whatever arrives, lines stay short and values printable.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Cuts a byte stream into CR-ended lines. A line longer than MaxLineBytes is
// not a reply: it is dropped up to its CR and counted.
class TDataqLineReader {
public:
  static constexpr int MaxLineBytes = 80;

  void Feed(QByteArrayView bytes);
  // The next whole line without its CR; empty when none is complete.
  std::optional<QByteArray> NextLine();
  // Bytes after the last CR, kept for the next line (the start of a stream after "start").
  QByteArray Rest() const { return Partial; }
  void Clear();
  int OverlongLines() const { return Overlong; }

private:
  QByteArray Buffer;   // complete lines not yet taken
  QByteArray Partial;  // the line being received
  bool Skipping = false;
  int Overlong = 0;
};

// The value of an "info n" reply line, or none when the line is not one: the
// echo "info n", one space, then 1..32 printable ASCII characters.
std::optional<QString> ParseDataqInfoReply(QByteArrayView line, int n);

// "info 6": ten digits, the serial number proper and two internal ones.
bool IsDataqSerialNumber(const QString& value);
// "info 2": the firmware revision as two hex digits (an optional "0x" before
// them), read as a number (65 -> 101 for revision 1.01); -1 otherwise.
int ParseDataqRevision(const QString& value);
