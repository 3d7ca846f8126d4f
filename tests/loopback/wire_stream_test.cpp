// The client's reading of a loopback connection: lines, and reports bounded
// as the HID class driver bounds them for a reader that fell behind.
#include "platform/loopback/wire_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wb::platform::loopback {
namespace {

// A socket whose server has sent `arrived` so far; every receive takes what
// is there (at most one chunk), as a socket with those bytes waiting does.
class FakeSocket final : public Socket {
 public:
  FakeSocket(std::string* arrived, bool* closed) : arrived_(arrived), closed_(closed) {}
  bool Connected() const override { return !*closed_; }
  bool Closed() const override { return *closed_ && arrived_->empty(); }
  bool Send(std::string_view) override { return true; }
  bool Receive(std::string& into, uint32_t) override {
    if (arrived_->empty()) return false;
    const size_t taken = std::min(arrived_->size(), kReceiveChunkBytes);
    into.append(*arrived_, 0, taken);
    arrived_->erase(0, taken);
    return true;
  }
  void ReceivePending(std::string& into) override {
    into += *arrived_;
    arrived_->clear();
  }
  void Shutdown() override {}

 private:
  std::string* arrived_;
  bool* closed_;
};

class WireStreamTest : public ::testing::Test {
 protected:
  // Report n carries n in its first data byte (and the byte after it).
  void ServerSendsReports(int first, int count) {
    for (int n = first; n < first + count; ++n) {
      HidReport report{};
      report[0] = 0x01;
      report[1] = static_cast<uint8_t>(n);
      report[2] = static_cast<uint8_t>(n >> 8);
      arrived_.append(reinterpret_cast<const char*>(report.data()), report.size());
    }
  }
  // The numbers of the reports read until none is left.
  std::vector<int> ReadAll() {
    std::vector<int> numbers;
    HidReport report{};
    while (stream_.ReadReport(report, 10) == ReportRead::kReport) numbers.push_back(report[1] | report[2] << 8);
    return numbers;
  }
  static std::vector<int> Range(int first, int count) {
    std::vector<int> numbers;
    for (int n = first; n < first + count; ++n) numbers.push_back(n);
    return numbers;
  }

  std::string arrived_;
  bool closed_ = false;
  WireStream stream_{std::make_unique<FakeSocket>(&arrived_, &closed_)};
};

TEST_F(WireStreamTest, AReaderThatKeepsUpGetsEveryReportInOrder) {
  for (int n = 0; n < 100; ++n) {
    ServerSendsReports(n, 1);
    EXPECT_EQ(ReadAll(), std::vector<int>{n});
  }
}

struct Backlog {
  int waiting;   // reports sent while the reader was away
  int expected;  // how many of the newest it then reads
};

class ReportBacklog : public WireStreamTest, public ::testing::WithParamInterface<Backlog> {};

TEST_P(ReportBacklog, AReaderThatFellBehindFindsOnlyTheNewest) {
  const Backlog backlog = GetParam();
  ServerSendsReports(0, backlog.waiting);
  EXPECT_EQ(ReadAll(), Range(backlog.waiting - backlog.expected, backlog.expected));
}

// 455 reports fill one receive exactly; 1000 need several.
INSTANTIATE_TEST_SUITE_P(Backlogs, ReportBacklog,
                         ::testing::Values(Backlog{31, 31}, Backlog{32, 32}, Backlog{33, 32}, Backlog{455, 32},
                                           Backlog{456, 32}, Backlog{1000, 32}));

TEST_F(WireStreamTest, NewReportsThatArriveWhileTheRingIsReadDropTheOldest) {
  ServerSendsReports(0, 40);  // the ring holds 8..39
  HidReport report{};
  ASSERT_EQ(stream_.ReadReport(report, 10), ReportRead::kReport);
  EXPECT_EQ(report[1], 8);
  ServerSendsReports(40, 10);  // 31 unread + 10 new: 9..17 fall out
  EXPECT_EQ(ReadAll(), Range(18, 32));
}

TEST_F(WireStreamTest, APartReportWaitsForItsRestAndKeepsTheFraming) {
  ServerSendsReports(0, 40);
  arrived_.append("\x01\x28", 2);  // the start of report 40
  std::vector<int> numbers = ReadAll();
  EXPECT_EQ(numbers, Range(8, 32));
  arrived_.append(7, '\0');
  EXPECT_EQ(ReadAll(), std::vector<int>{40});
}

TEST_F(WireStreamTest, AClosedConnectionReadsAsClosedNotAsATimeOut) {
  HidReport report{};
  EXPECT_EQ(stream_.ReadReport(report, 10), ReportRead::kTimedOut);
  closed_ = true;
  EXPECT_EQ(stream_.ReadReport(report, 10), ReportRead::kClosed);
}

TEST_F(WireStreamTest, LinesComeOneAtATimeAcrossReceives) {
  arrived_ = "HID a 1 2 3\nEN";
  EXPECT_EQ(stream_.ReadLine(10), "HID a 1 2 3");
  EXPECT_EQ(stream_.ReadLine(10), std::nullopt);
  arrived_ = "D\n";
  EXPECT_EQ(stream_.ReadLine(10), "END");
}

}  // namespace
}  // namespace wb::platform::loopback
