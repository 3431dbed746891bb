// What KOVARN.COM, the door's DOS half, writes into a node's spool is outside input for the
// node runner: a fuzzed request, launch report and launcher hand-off, each read as the runner
// reads it. Input: the file's bytes.
//
// Checked: a request is taken only when its fields fill the file exactly, within the DOS
// limits (a tail of at most 127 bytes, values of at most 255, an unset variable empty), with
// the sequence number its header shows; its parameters are words without a separator.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tools/node_spool.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string problem;
  const std::optional<kovarn::node::Request> request = kovarn::node::ParseRequest(bytes, &problem);
  Require(request.has_value() == problem.empty());
  if (request) {
    Require(request->tail.size() <= 127);
    Require(request->bbs.value.size() <= 255 && request->kvcfg.value.size() <= 255);
    Require(request->bbs.set || request->bbs.value.empty());
    Require(request->kvcfg.set || request->kvcfg.value.empty());
    Require(size == 7 + 1 + request->tail.size() + 2 + request->bbs.value.size() + 2 +
                        request->kvcfg.value.size());
    Require(kovarn::node::RequestSequence(bytes) == request->sequence);
    for (const std::string& word : kovarn::node::ParameterWords(request->tail)) {
      Require(!word.empty());
      for (char c : word) Require(static_cast<unsigned char>(c) > 32);
    }
  }
  if (std::optional<kovarn::node::LaunchReport> report =
          kovarn::node::ParseLaunchReport(bytes, kovarn::node::RequestSequence(bytes).value_or(0))) {
    Require(size == 5 && report->code <= 255 && report->how <= 255);
  }
  if (std::optional<kovarn::node::HandOff> hand_off = kovarn::node::ParseHandOff(bytes)) {
    Require(!hand_off->host_program.empty());
    Require(kovarn::node::HandOffBytes(*hand_off) == bytes);
  }
  return 0;
}
