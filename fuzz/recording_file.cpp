// A recording file as the view, the replay and the corpus read it: any
// bytes. Whatever parses must write back to a file that parses to the same
// header and records, and no record may be longer than the format allows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/invariant.h"
#include "recording/recording_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace rec = wb::recording;
  const rec::ParsedRecording parsed = rec::ParseRecording(std::span<const uint8_t>(data, size));
  if (!parsed.recording) {
    if (parsed.error.empty()) wb::fuzz::InvariantBroken();
    return 0;
  }
  std::string again = rec::FormatHeader(parsed.recording->header);
  for (const rec::Record& record : parsed.recording->records) {
    if (record.bytes.size() > rec::kMaxRecordBytes) wb::fuzz::InvariantBroken();
    again += rec::FormatRecord(record);
  }
  const rec::ParsedRecording reparsed = rec::ParseRecording(again);
  if (!reparsed.recording || reparsed.recording->truncated ||
      !(reparsed.recording->header == parsed.recording->header) ||
      reparsed.recording->records != parsed.recording->records) {
    wb::fuzz::InvariantBroken();
  }
  return 0;
}
