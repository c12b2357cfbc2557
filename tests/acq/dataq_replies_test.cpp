// What a DI-149 or DI-155 says in command mode, taken apart.
#include "acq/dataq_replies.h"

#include <gtest/gtest.h>

namespace {

TEST(DataqLineReader, CutsLinesAtCrWhateverTheChunksAndDropsOverlongOnes) {
  TDataqLineReader reader;
  // "stop" and "1490" are each split across feeds. Lines end at CR whatever the chunking, and the
  // bytes after the last CR stay unread in Rest.
  for (const char* chunk : {"sto", "p\rinfo 1 14", "90\r", "start\r\x01\x03"}) reader.Feed(chunk);
  EXPECT_EQ(reader.NextLine(), QByteArray("stop"));
  EXPECT_EQ(reader.NextLine(), QByteArray("info 1 1490"));
  EXPECT_EQ(reader.NextLine(), QByteArray("start"));
  EXPECT_EQ(reader.NextLine(), std::nullopt);
  EXPECT_EQ(reader.Rest(), QByteArray("\x01\x03"));

  reader.Clear();
  // A run longer than MaxLineBytes is dropped and counted, and the line after it still comes out.
  reader.Feed(QByteArray(TDataqLineReader::MaxLineBytes + 5, 'x') + "\rbin\r");
  EXPECT_EQ(reader.NextLine(), QByteArray("bin")) << "the overlong line is not a reply";
  EXPECT_EQ(reader.OverlongLines(), 1);
}

TEST(DataqReplies, InfoValuesSerialNumbersAndRevisions) {
  struct TCase {
    QByteArray Line;
    int N;
    std::optional<QString> Value;
  };
  // A value comes out only for the number asked, with exactly one value after the echo. A wrong
  // number, no value, a trailing space, 11 where 1 was asked, two tokens, non-text bytes and a
  // 33-character value all give nothing.
  const std::vector<TCase> cases = {
      {"info 1 1490", 1, "1490"},
      {"info 6 6112345601", 6, "6112345601"},
      {"info 1 1490", 6, std::nullopt},  // another question's answer
      {"info 1", 1, std::nullopt},       // the echo alone
      {"info 1 ", 1, std::nullopt},
      {"info 11 1490", 1, std::nullopt},
      {"info 1 14 90", 1, std::nullopt},
      {QByteArray("info 1 \x01\xff", 9), 1, std::nullopt},
      {"info 2 " + QByteArray(33, '7'), 2, std::nullopt},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ParseDataqInfoReply(c.Line, c.N), c.Value) << c.Line.data();

  EXPECT_TRUE(IsDataqSerialNumber("6112345601"));
  // A serial number here must be exactly ten digits; nine digits, eleven digits, a letter or an
  // empty string are refused.
  for (const char* bad : {"611234560", "61123456011", "61123456a1", ""})
    EXPECT_FALSE(IsDataqSerialNumber(bad)) << bad;

  struct TRevision {
    const char* Text;
    int Value;
  };
  // Revisions read as hexadecimal with or without 0x, so "65" is 101 and "0X0a" is 10. Three
  // digits, a sign, a bare prefix, a non-hex digit or nothing give -1.
  for (const TRevision& r : std::vector<TRevision>{{"65", 101},
                                                   {"0x65", 101},
                                                   {"0X0a", 10},
                                                   {"6", 6},
                                                   {"", -1},
                                                   {"0x", -1},
                                                   {"651", -1},
                                                   {"-1", -1},
                                                   {"+f", -1},
                                                   {"6g", -1}})
    EXPECT_EQ(ParseDataqRevision(r.Text), r.Value) << r.Text;
}

}  // namespace
