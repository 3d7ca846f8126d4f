/*
 * Gives checked, whole-field atomic access to the shared block, names the status values and writes
 * the tray's start-up values. Every accessor goes through CheckField, so a field that runs past
 * the block's end or is off its natural alignment aborts the process. Stores use release order and
 * loads use acquire order, so a reader that sees a value also sees the stores the same writer made
 * before it.
 */
#include "shared/shared_block.h"

#include <cassert>
#include <cstdlib>

namespace wb::shared {
namespace {

// A field outside the block or misaligned is a programming error in this
// process, never data from another process: stop loudly.
void CheckField(size_t byteOffset, size_t size) {
  // A word at 0x4000 is aligned but ends past the 0x4000-byte block, and a word at 0x126 is inside
  // the block but misaligned (0x126 % 4 == 2); both abort.
  if (byteOffset + size > kBlockSize || byteOffset % size != 0) std::abort();
}

}  // namespace

const char* PreModeName(int32_t value) {
  switch (value) {
    case -1: return "stopped";
    case 1: return "block attached";
    case 2: return "link open";
    case 3: return "board accepted";
    case 4: return "loading calibration";
    case 5: return "calibrating";
    case 9: return "running";
    default: return "unused";
  }
}

SharedBlock::SharedBlock(std::span<std::byte> memory) : memory_(memory) {
  // The whole layout must fit and the base must be 4-byte aligned, so every offset that passes
  // CheckField is also aligned in memory.
  if (memory_.size() < kBlockSize || reinterpret_cast<uintptr_t>(memory_.data()) % 4 != 0) std::abort();
}

int32_t SharedBlock::ReadWord(size_t byteOffset) const {
  CheckField(byteOffset, 4);
  auto* word = reinterpret_cast<int32_t*>(memory_.data() + byteOffset);
  return std::atomic_ref<int32_t>(*word).load(std::memory_order_acquire);
}

void SharedBlock::WriteWord(size_t byteOffset, int32_t value) {
  CheckField(byteOffset, 4);
  auto* word = reinterpret_cast<int32_t*>(memory_.data() + byteOffset);
  std::atomic_ref<int32_t>(*word).store(value, std::memory_order_release);
}

uint8_t SharedBlock::ReadByte(size_t byteOffset) const {
  CheckField(byteOffset, 1);
  auto* byte = reinterpret_cast<uint8_t*>(memory_.data() + byteOffset);
  return std::atomic_ref<uint8_t>(*byte).load(std::memory_order_acquire);
}

void SharedBlock::WriteByte(size_t byteOffset, uint8_t value) {
  CheckField(byteOffset, 1);
  auto* byte = reinterpret_cast<uint8_t*>(memory_.data() + byteOffset);
  std::atomic_ref<uint8_t>(*byte).store(value, std::memory_order_release);
}

void SharedBlock::SetGrid(int32_t refNx, int32_t refNy, int32_t sideSpace) {
  WriteWord(offset::kRefNx, refNx);
  WriteWord(offset::kRefNy, refNy);
  WriteWord(offset::kSideSpace, sideSpace);
}

void SharedBlock::SetBoardIdBytes(std::span<const uint8_t, kBoardIdByteCount> bytes) {
  for (size_t i = 0; i < kBoardIdByteCount; ++i) WriteByte(offset::kBoardIdBytes + i, bytes[i]);
}

void SharedBlock::WriteTrayInitialValues() {
  // The words go first, then the single byte at 0x7C; preMode is among the words and becomes -1
  // (stopped).
  for (const InitialWord& word : kTrayInitialWords) WriteWord(word.offset, word.value);
  WriteByte(kTrayInitialByteOffset, 0);
}

PrivateBlock::PrivateBlock() : storage_(std::make_unique<Storage>()) {}

}  // namespace wb::shared
