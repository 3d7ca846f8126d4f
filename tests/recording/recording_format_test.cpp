// The recording format: a full header and every record kind survive the
// round trip, a file may be appended to and cut anywhere, later versions'
// keys and kinds are passed over, and what is not a recording says where.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/recording_format.h"

namespace wb::recording {
namespace {

// Every field gets a non-default value: identification bytes are i × 7 cut to a byte (63 × 7 = 441
// becomes 185), and calibration counts down from 255, so a field dropped or swapped in the round
// trip shows.
Header FullHeader() {
  Header header;
  header.driver = "ZelvoHID";
  header.started = "2024-05-02 14:03:07";
  header.link = LinkKind::kUsb;
  header.usb = {0x2246, 0x0001, 0x0100};
  header.typeReply = std::array<uint8_t, 4>{0x41, 0x10, 0xBE, 0xEF};
  std::array<uint8_t, 64> identification{};
  for (size_t i = 0; i < identification.size(); ++i) identification[i] = static_cast<uint8_t>(i * 7);
  header.identification = identification;
  std::array<uint8_t, 256> calibration{};
  for (size_t i = 0; i < calibration.size(); ++i) calibration[i] = static_cast<uint8_t>(255 - i);
  header.calibration = calibration;
  header.screenWidth = 1920;
  header.screenHeight = 1080;
  header.uNodeCount = 342;
  header.uNodeStep = 3;
  header.vNodeCount = 600;
  header.vNodeStep = 1;
  header.preMode = 9;
  return header;
}

// One record of each kind, including a payload of the largest allowed size and an empty one, with
// times that fall and then jump to 200,000,000.
std::vector<Record> EveryKind() {
  return {
      {RecordKind::kOutput, 0, {0, 1, 'r', 0, 0, 0, 0, 0, 0}},
      {RecordKind::kInput, 12, {0, 0xFE, 1, 2, 3, 4, 5, 6, 0}},
      // Times need not rise: two rings merge into one file.
      {RecordKind::kInput, 11, {0, 0xFF, 0, 0, 0, 0, 0, 1, 0}},
      {RecordKind::kCalibrationRequest, 300, {4, 3, 5}},
      PointerRecord(301, {0x8001, 65535, 0}),
      PointerRecord(302, {0x0002, 1, 1}),
      Int32Record(RecordKind::kMissed, 400, 17),
      Int32Record(RecordKind::kPreMode, 500, -1),
      {RecordKind::kInput, 200'000'000, std::vector<uint8_t>(kMaxRecordBytes, 0xAB)},
      {RecordKind::kLinkLost, 200'000'001, {}},
  };
}

// A file is the header followed by records formatted one after another, so appending records to a
// file gives another valid file.
std::string Write(const Header& header, const std::vector<Record>& records) {
  std::string file = FormatHeader(header);
  for (const Record& record : records) file += FormatRecord(record);
  return file;
}

TEST(RecordingFormat, HeaderAndEveryRecordKindSurviveTheRoundTrip) {
  const ParsedRecording parsed = ParseRecording(Write(FullHeader(), EveryKind()));
  ASSERT_TRUE(parsed.recording) << parsed.error;
  EXPECT_EQ(parsed.recording->header, FullHeader());
  EXPECT_EQ(parsed.recording->records, EveryKind());
  EXPECT_FALSE(parsed.recording->truncated);
  // PointerOf and Int32Of decode the payloads the helper constructors built; -1 checks that a
  // negative value survives.
  EXPECT_EQ(PointerOf(parsed.recording->records[4]), (PointerCall{0x8001, 65535, 0}));
  EXPECT_EQ(Int32Of(parsed.recording->records[7]), -1);

  Header serial;
  serial.link = LinkKind::kSerial;
  serial.serialPort = 12;
  // A header with only link and port set must parse back equal, so the other fields' defaults
  // round-trip too.
  const ParsedRecording serialParsed = ParseRecording(FormatHeader(serial));
  ASSERT_TRUE(serialParsed.recording) << serialParsed.error;
  EXPECT_EQ(serialParsed.recording->header, serial);
}

TEST(RecordingFormat, TheHeaderIsTextAScriptCanRead) {
  const std::string text = FormatHeader(FullHeader());
  // The header is text: a version line, then keys with hex or decimal values, ending at "data",
  // after which binary records follow.
  EXPECT_EQ(text.substr(0, 8), "WBREC 1\n");
  EXPECT_NE(text.find("\nlink usb 2246 0001 0100\n"), std::string::npos);
  EXPECT_NE(text.find("\ntype-reply 41 10 be ef\n"), std::string::npos);
  EXPECT_NE(text.find("\nscreen 1920 1080\ngrid 342 3 600 1\npremode 9\ndata\n"), std::string::npos);
}

TEST(RecordingFormat, AFileCutAnywhereKeepsTheRecordsBeforeTheCut) {
  const std::string header = FormatHeader(FullHeader());
  const std::vector<Record> records = EveryKind();
  std::string file = header;
  // boundaries[k] is the file size after k records, with boundaries[0] being the header alone.
  std::vector<size_t> boundaries{file.size()};
  for (const Record& record : records) {
    file += FormatRecord(record);
    boundaries.push_back(file.size());
  }
  size_t whole = 0;  // records wholly before the cut
  // Every cut from the header's end to the file's end is tried, and whole counts the records
  // ending at or before the cut. A cut one byte past the first record keeps one record and is
  // marked truncated; a cut exactly on a boundary is not marked.
  for (size_t cut = header.size(); cut <= file.size(); ++cut) {
    while (whole + 1 < boundaries.size() && boundaries[whole + 1] <= cut) ++whole;
    const ParsedRecording parsed = ParseRecording(std::string_view(file).substr(0, cut));
    ASSERT_TRUE(parsed.recording) << "cut at " << cut << ": " << parsed.error;
    EXPECT_EQ(parsed.recording->records, std::vector<Record>(records.begin(), records.begin() + whole))
        << "cut at " << cut;
    EXPECT_EQ(parsed.recording->truncated, cut != boundaries[whole]) << "cut at " << cut;
  }
}

TEST(RecordingFormat, LaterVersionsKeysAndKindsArePassedOver) {
  // CRLF line ends, an unknown key, and a type-reply partly written without spaces are all
  // accepted; the record of kind 42 is stepped over whole, and the input record after it is kept.
  std::string file = "WBREC 1\r\nfuture-key 1 2 3\r\nscreen 800 600\r\ntype-reply 41 10beef\r\ndata\r\n";
  file += FormatRecord({static_cast<RecordKind>(42), 5, {1, 2, 3}});
  file += FormatRecord({RecordKind::kInput, 6, {9}});
  const ParsedRecording parsed = ParseRecording(file);
  ASSERT_TRUE(parsed.recording) << parsed.error;
  EXPECT_EQ(parsed.recording->header.screenWidth, 800);
  EXPECT_EQ(parsed.recording->header.typeReply, (std::array<uint8_t, 4>{0x41, 0x10, 0xBE, 0xEF}));
  EXPECT_EQ(parsed.recording->records, (std::vector<Record>{{RecordKind::kInput, 6, {9}}}));
}

TEST(RecordingFormat, WhatIsNotARecordingSaysWhere) {
  // A payload one byte over kMaxRecordBytes still formats, but reading must refuse it. Header
  // errors name a 1-based line, where a missing data line is reported on the line after the last;
  // record errors name a byte offset, where 13 is the length of "WBREC 1\ndata\n".
  const std::string over(kMaxRecordBytes + 1, 'x');
  std::string overlong = "WBREC 1\ndata\n";
  overlong += FormatRecord({RecordKind::kInput, 0, std::vector<uint8_t>(kMaxRecordBytes + 1)});
  // The last case is built with its length of 20 so that its trailing zero byte is kept; FF FF FF
  // FF 7F as a base-128 varint carries 35 bits.
  struct Case {
    const char* name;
    std::string file;
    const char* error;
  } cases[] = {
      {"another file", "hello\n", "line 1: not a recording (expected \"WBREC 1\")"},
      {"empty", "", "line 1: the header ends without \"data\""},
      {"a newer version", "WBREC 2\ndata\n", "line 1: format version 2 is newer than this reader's (1)"},
      {"no data line", "WBREC 1\nscreen 1 1\n", "line 3: the header ends without \"data\""},
      {"short calibration", "WBREC 1\ncalibration 0102\ndata\n", "line 2: malformed value"},
      {"not hex", "WBREC 1\ntype-reply 41 10 be eg\ndata\n", "line 2: malformed value"},
      {"no screen", "WBREC 1\nscreen 0 768\ndata\n", "line 2: malformed value"},
      {"odd link", "WBREC 1\nlink bluetooth 1\ndata\n", "line 2: malformed value"},
      {"overlong line", "WBREC 1\n" + over + "\ndata\n", "line 2: longer than 1024 bytes"},
      {"overlong record", overlong, "byte 13: malformed record"},
      {"varint beyond 32 bits", std::string("WBREC 1\ndata\n\x01\xFF\xFF\xFF\xFF\x7F\x00", 20),
       "byte 13: malformed record"},
  };
  for (const Case& c : cases) {
    const ParsedRecording parsed = ParseRecording(c.file);
    // Each case must fail with exactly its quoted message.
    EXPECT_FALSE(parsed.recording) << c.name;
    EXPECT_EQ(parsed.error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace wb::recording
