// Edits one satellite's blocks in the epoch records of a record file, as a receiver that loses
// a signal writes them:
//   edit_tracking IN OUT SATELLITE FROM TO ACTION
// FROM and TO are seconds of week (inclusive); ACTION is
//   no-l2   the block loses its L2 fields and its L2 tracking bits (0x01, 0x20)
//   lock    the block's loss-of-lock bits for L1 and L2 (0x02, 0x04) are set
//   drop    the block is removed
// Every other record is copied byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/test_paths.h"

namespace {

constexpr uint8_t frameByte = 0x74;
constexpr size_t epochHeader = 17;  // time, clock, count
constexpr size_t countAt = 16;      // within the epoch header
constexpr size_t blockSize = 48;
constexpr size_t l2Size = 24;
constexpr uint8_t l2Present = 0x01, l2Tracking = 0x20, lockBits = 0x06;

enum class Action { noL2, lock, drop };

struct Edit {
  int satellite;
  double fromMs, toMs;
  Action action;
};

bool parseAction(const char* text, Action* action) {
  if (!std::strcmp(text, "no-l2")) *action = Action::noL2;
  else if (!std::strcmp(text, "lock")) *action = Action::lock;
  else if (!std::strcmp(text, "drop")) *action = Action::drop;
  else return false;
  return true;
}

size_t blockLength(const std::string& payload, size_t at) {
  return blockSize + ((static_cast<uint8_t>(payload[at + 1]) & l2Present) ? l2Size : 0);
}

// The edited block, or an empty string when it is dropped.
std::string editBlock(std::string block, Action action) {
  if (action == Action::drop) return {};
  uint8_t flags = static_cast<uint8_t>(block[1]);
  if (action == Action::lock) flags |= lockBits;
  if (action == Action::noL2 && (flags & l2Present)) {
    flags &= static_cast<uint8_t>(~(l2Present | l2Tracking));
    block.resize(blockSize);
  }
  block[1] = static_cast<char>(flags);
  return block;
}

// The payload of an epoch record after the edit (the frame's four bytes excluded).
std::string editEpoch(const std::string& payload, const Edit& edit) {
  if (payload.size() < epochHeader) return payload;
  double timeMs;
  std::memcpy(&timeMs, payload.data(), 8);
  if (timeMs < edit.fromMs || timeMs > edit.toMs) return payload;
  std::string out = payload.substr(0, epochHeader);
  const int count = static_cast<uint8_t>(payload[countAt]);
  int kept = 0;
  size_t at = epochHeader;
  for (int k = 0; k < count && at + blockSize <= payload.size(); ++k) {
    const size_t length = blockLength(payload, at);
    std::string block = payload.substr(at, length);
    at += length;
    if (static_cast<uint8_t>(block[0]) == edit.satellite) block = editBlock(block, edit.action);
    if (block.empty()) continue;
    out += block;
    ++kept;
  }
  out[countAt] = static_cast<char>(kept);
  return out;
}

std::string frame17(const std::string& payload) {
  const size_t length = payload.size() + 4;
  std::string out = {static_cast<char>(frameByte), static_cast<char>(length & 0xFF),
                     static_cast<char>(length >> 8), 17};
  return out + payload;
}

}  // namespace

int main(int argc, char** argv) {
  Edit edit{};
  if (argc != 7 || !parseAction(argv[6], &edit.action)) {
    std::fprintf(stderr, "usage: edit_tracking IN OUT SATELLITE FROM TO no-l2|lock|drop\n");
    return 2;
  }
  edit.satellite = std::atoi(argv[3]);
  edit.fromMs = 1000.0 * std::atof(argv[4]);
  edit.toMs = 1000.0 * std::atof(argv[5]);
  const std::string bytes = readWholeFile(argv[1]);
  std::string out;
  size_t at = 0;
  while (at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at]) == frameByte) {
    const uint8_t type = static_cast<uint8_t>(bytes[at + 3]);
    size_t length = static_cast<uint8_t>(bytes[at + 1]);
    if (type == 17) length |= static_cast<size_t>(static_cast<uint8_t>(bytes[at + 2])) << 8;
    if (length < 4 || at + length > bytes.size()) break;
    if (type == 17) out += frame17(editEpoch(bytes.substr(at + 4, length - 4), edit));
    else out += bytes.substr(at, length);
    at += length;
  }
  out += bytes.substr(at);
  writeWholeFile(argv[2], out);
  return 0;
}
