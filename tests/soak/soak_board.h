#pragma once

// A random board for the soak, made from a seed: the BBS's files under drive C: of a host
// directory, the caller's parameter line, and what the transfer program does while it runs.
// The same seed always gives the same board, so a failing seed is its own repro.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/memory/memory_platform.h"

namespace kovarn::soak {

// One entry of the board, by its path below drive C: ("BBS/DATA/general.dir"; any letter case).
struct BoardEntry {
  enum Kind { kFile, kDirectory, kSymlink, kFifo } kind = kFile;
  std::string path;
  std::string bytes;  // a file's contents; a link's target
};

// What one stand-in run does: empty BILOG.BIN (unless keep_log), wait, append log_bytes, wait.
struct TransferRun {
  bool keep_log = false;
  int sleep_before_ms = 0;
  std::string log_bytes;
  int sleep_after_ms = 0;
};

// A node of the board: its configuration directory and its caller.
struct Node {
  std::string config_dir;  // below C:, "BIM"
  std::vector<std::string> args;
  TransferRun transfer;
};

struct Board {
  std::uint64_t seed = 0;
  std::vector<BoardEntry> entries;  // directories before what they hold
  Node node;
  Node other_node;   // another node's directory and caller, for a second door on the board
  Node second_call;  // a second caller on the same node
};

Board MakeBoard(std::uint64_t seed);

// Lays the board below root/c (root/c is drive C:); the stand-in is linked as each node's
// BIMODEM.COM. False with the reason in *error when the host refused.
bool LayBoard(const Board& board, const std::string& root, const std::string& standin,
              std::string* error);

// The scenario file of a node's transfer run for the stand-in, written into dir with its log
// bytes; returns the scenario's host path.
std::string WriteScenario(const TransferRun& run, const std::string& dir, const std::string& name);

// The tree below root/c as the door sees it, in the host's listing order: directories and
// regular files; links and other kinds are left out (the door counts them as missing).
void LoadTree(const std::string& root, MemoryPlatform& host);

// Does on the in-memory host what the stand-in does in the same run.
void PlayTransfer(const TransferRun& run, std::string_view log_name, MemoryPlatform& host);

}  // namespace kovarn::soak
